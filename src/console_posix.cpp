#include "console.hpp"
#include "key.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool interactive()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

// The shell owns the terminal while the program is in the background, and a
// program there that changes the terminal's modes is stopped for it.
bool inForeground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// The terminal's own modes and the pause's modes, kept where the signal
// handlers can reach them: whatever ends or stops the program during the
// pause must leave the terminal as it found it.
termios savedModes;
termios pauseModes;

// Does nothing, so that the signal only cuts short the call the program
// waits in, which then sees what happened.
void interrupt(int /*signal*/)
{
}

// Sets the modes only where they are the program's to set. The shell may
// take the terminal between the check and the change, when another process
// of the job stopped first: SIGTTOU's own action would then stop the program
// and, once it runs again in the background, make the same change and stop
// it again. Caught, SIGTTOU makes the change fail instead, and the check is
// made again.
bool setModesInForeground(int when, const termios& modes)
{
    struct sigaction interrupting {};
    interrupting.sa_handler = interrupt;
    struct sigaction previous {};
    sigaction(SIGTTOU, &interrupting, &previous);
    bool set = false;
    while (inForeground()) {
        set = tcsetattr(STDIN_FILENO, when, &modes) == 0;
        if (set || errno != EINTR) {
            break;
        }
    }
    sigaction(SIGTTOU, &previous, nullptr);
    return set;
}

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction previousActions[std::size(caughtSignals)];

sigset_t caughtSet()
{
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : caughtSignals) {
        sigaddset(&caught, signal);
    }
    return caught;
}

// Every caught signal waits while any handler runs, so that no handler cuts
// into another: a Ctrl-Z never lands in the handler that ends the program.
// No handler restarts a wait, which then sees what happened.
void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = caughtSet();
    sigaction(signal, &action, nullptr);
}

// Gives the signal its own action and raises it at once. The handler that
// calls this has the signal blocked, so it is unblocked first.
void raiseUnblocked(int signal)
{
    setHandler(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    static_cast<void>(raise(signal));
}

// A signal that ends the program ends it at once, in the foreground, in the
// background and while stopped. Only in the foreground are the terminal's
// modes the program's to put back.
void restoreAndEnd(int signal)
{
    setModesInForeground(TCSANOW, savedModes);
    raiseUnblocked(signal);
    _exit(128 + signal);
}

// Ctrl-Z gives the shell its terminal back and stops. The pause takes up its
// modes again once it runs in the foreground. Without job control the
// system drops the stop, which no SIGCONT then follows, and the pause goes
// on at once, in its own modes.
void restoreAndStop(int signal)
{
    const int savedErrno = errno;
    setModesInForeground(TCSANOW, savedModes);
    raiseUnblocked(signal);
    setHandler(signal, restoreAndStop);
    sigset_t pending;
    const bool stopped = sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
    if (!stopped) {
        setModesInForeground(TCSANOW, pauseModes);
    }
    errno = savedErrno;
}

void (*handlerFor(int signal))(int)
{
    switch (signal) {
    case SIGTSTP:
        return restoreAndStop;
    case SIGCONT:
        return interrupt;
    default:
        return restoreAndEnd;
    }
}

// A signal the program was started with ignored stays ignored.
void catchSignals()
{
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
        sigaction(caughtSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) {
            setHandler(caughtSignals[i], handlerFor(caughtSignals[i]));
        }
    }
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Sets the pause's modes and keeps them as the terminal took them, for
// telling later whether someone else has changed them. TCSAFLUSH drops what
// was typed before: it is not the key press.
bool takeTerminal()
{
    return setModesInForeground(TCSAFLUSH, pauseModes) && tcgetattr(STDIN_FILENO, &pauseModes) == 0;
}

// Back in the foreground after a stop, by Ctrl-Z, SIGSTOP or a read from the
// background, the terminal is in the shell's modes: the pause takes it again
// and shows its prompt once more, on the line the shell left. A signal that
// stopped nothing finds the pause's modes in force, and changes nothing; in
// the background the terminal is not the pause's to take.
void takeUpThePause()
{
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) == 0 && !sameModes(now, pauseModes) && takeTerminal()) {
        std::cout << pausePrompt << std::flush;
    }
}

enum class Wait { forever, moment, longer };

// Waits until a byte can be read: 1 when it can, 0 when none came in the
// time, -1 with errno on a signal or a failure. The caught signals are let
// through only here, so that a handler never runs between a check and a
// wait. select, as poll has long failed on terminals on macOS.
int awaitInput(Wait wait, const sigset_t& waiting)
{
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    // A key's later bytes normally follow at once; over a slow link they may
    // take a while, but after Esc alone, only a moment.
    timespec moment{0, 50'000'000};
    timespec longer{1, 0};
    const timespec* limit = nullptr;
    if (wait == Wait::moment) {
        limit = &moment;
    } else if (wait == Wait::longer) {
        limit = &longer;
    }
    return pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, limit, &waiting);
}

// In the background the read itself stops the program, as for any program
// that reads its terminal there, until it is in the foreground again; with
// SIGTTIN ignored it fails instead. The caught signals are let through, so
// that the SIGCONT that ends the stop ends the read too.
ssize_t readInBackground(char& byte, const sigset_t& waiting)
{
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &waiting, &blocked);
    const auto count = read(STDIN_FILENO, &byte, 1);
    const int readError = errno;
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    errno = readError;
    return count;
}

// Reads the next byte of the key; false when none came in the time, the
// terminal hung up, or it cannot be read.
bool readByte(std::string& bytes, Wait wait, const sigset_t& waiting)
{
    for (;;) {
        char byte = 0;
        ssize_t count = 0;
        if (inForeground()) {
            const int ready = awaitInput(wait, waiting);
            if (ready < 0 && errno == EINTR) {
                takeUpThePause();
                continue;
            }
            if (ready != 1) {
                return false;
            }
            count = read(STDIN_FILENO, &byte, 1);
        } else {
            count = readInBackground(byte, waiting);
        }
        if (count == 1) {
            bytes += byte;
            return true;
        }
        if (count == 0 || errno != EINTR) {
            return false;
        }
        takeUpThePause();
    }
}

// Takes the bytes of exactly one key press; what is typed after it belongs
// to the next entry. A hang-up or a read error ends the wait as well.
void readKey(const sigset_t& waiting)
{
    std::string bytes;
    for (auto form = KeyForm::needsMore; form != KeyForm::complete; form = keyForm(bytes)) {
        const Wait wait = bytes.empty()                  ? Wait::forever
                          : form == KeyForm::escapeAlone ? Wait::moment
                                                         : Wait::longer;
        if (!readByte(bytes, wait, waiting)) {
            return;
        }
    }
}

// Puts back the terminal's own modes, drops whatever arrived with the key,
// as it was never shown, and gives the signals back their own actions.
void restoreTerminal()
{
    setModesInForeground(TCSAFLUSH, savedModes);
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
        sigaction(caughtSignals[i], &previousActions[i], nullptr);
    }
}

}  // namespace

// SIGINT's own action ends the program, and the pause restores the terminal
// first. A read that a signal cuts short fails with EINTR, never looking like
// the end of the input. A terminal is read a byte at a time, so that what
// the program has not taken stays in the terminal's queue, for the pause to
// drop as typed ahead. A terminal that an earlier program left non-blocking
// is made blocking again, as shells do before they read, so that every read
// waits for its entry.
void prepareConsole()
{
    if (isatty(STDIN_FILENO) == 1) {
        const int flags = fcntl(STDIN_FILENO, F_GETFL);
        if (flags != -1) {
            fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
        }
        // Should it fail, stdin stays buffered, as it was: nothing to report.
        static_cast<void>(std::setvbuf(stdin, nullptr, _IONBF, 0));
    }
}

void awaitPendingInterrupt()
{
}

void pauseConsole()
{
    std::cout.flush();
    if (!interactive() || tcgetattr(STDIN_FILENO, &savedModes) != 0) {
        return;
    }
    // One key, unseen, with Ctrl-S and Ctrl-V as keys like any other; Ctrl-C,
    // Ctrl-\ and Ctrl-Z keep their signals. The pause waits for its key,
    // whatever VMIN and VTIME the terminal had.
    pauseModes = savedModes;
    pauseModes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    pauseModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    pauseModes.c_cc[VMIN] = 1;
    pauseModes.c_cc[VTIME] = 0;
    // A pause begun in the background waits to be in the foreground, as
    // setting the terminal's modes stops the program there until then, with
    // every signal still in its own hands.
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);

    // The handlers run only while the pause waits; until the modes are back,
    // a signal waits for them.
    const sigset_t caught = caughtSet();
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, &caught, &waiting);
    catchSignals();
    // The prompt only once the modes are set: a key pressed as soon as it
    // shows must count.
    if (takeTerminal()) {
        std::cout << pausePrompt << std::flush;
        readKey(waiting);
    }
    restoreTerminal();
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
    std::cout << '\n' << std::flush;
}

void clearConsole()
{
    std::cout.flush();
    if (!interactive()) {
        return;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        return;
    }
    // Home, erase the screen, erase the scrollback.
    std::cout << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

bool errorsShareConsole()
{
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}
