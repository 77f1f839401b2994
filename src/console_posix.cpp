#include "console.hpp"
#include "key.hpp"
#include "posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool interactive()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

// The handlers only record what came. The loop of actOnSignals acts on it,
// in the program's own flow, where it may change the terminal and stop.
volatile std::sig_atomic_t endingSignal = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;

void record(int signal)
{
    if (signal == SIGTSTP) {
        stopAsked = 1;
    } else if (signal == SIGCONT) {
        continued = 1;
    } else {
        endingSignal = signal;
    }
}

// The signals whose own action ends the program, but for those that a fault
// of its own raises, from which no handler could return.
std::vector<int> endingSignals()
{
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                             SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
#ifdef __linux__
    signals.insert(signals.end(), {SIGPOLL, SIGPWR, SIGSTKFLT});
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        signals.push_back(signal);
    }
#endif
    return signals;
}

// The mask the program started with. It is in force only in the waits, the
// mode changes and the raises, where the program may wait or stop; elsewhere
// the caught signals are blocked, so that none comes between a look at what
// was recorded and a wait.
sigset_t waitingMask;
struct sigaction previousActions[NSIG];

sigset_t setOf(const std::vector<int>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Blocks the signals and records each when a wait lets it through, but for
// those the program was started with ignored, which stay ignored.
void catchSignals(const std::vector<int>& signals, sigset_t& blockedBefore)
{
    const sigset_t set = setOf(signals);
    sigprocmask(SIG_BLOCK, &set, &blockedBefore);
    struct sigaction recording {};
    recording.sa_handler = record;
    for (const int signal : signals) {
        auto& previous = previousActions[signal];
        if (sigaction(signal, &recording, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal, &previous, nullptr);
        }
    }
}

void giveBackSignals(const std::vector<int>& signals, const sigset_t& blockedBefore)
{
    for (const int signal : signals) {
        sigaction(signal, &previousActions[signal], nullptr);
    }
    sigprocmask(SIG_SETMASK, &blockedBefore, nullptr);
}

// The terminal's own modes, to put back after the pause, and the modes the
// pause or a question holds it in.
termios savedModes;
termios heldModes;
bool pausing = false;
// The held modes are to be set again, and then the line the program left
// open shown again.
bool mustTake = false;
bool showAgain = false;

// Where the terminal cannot tell, the modes are put back all the same.
bool inBackground()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground != getpgrp();
}

// In the background the kernel stops the program until it is in the
// foreground, and then makes the change. The caught signals are let through
// meanwhile: one that ends the program ends it there, and the SIGCONT that
// ends the stop cuts the change short, for the loop to look again.
bool setModes(int when, const termios& modes)
{
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &waitingMask, &blocked);
    const bool set = tcsetattr(STDIN_FILENO, when, &modes) == 0;
    const int error = errno;
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    errno = error;
    return set;
}

// In the background the modes are the shell's, and the terminal its own.
// The modes matter more than dropping what was typed: should the change with
// the flush fail, the modes alone are put back. A terminal whose modes cannot
// be put back cannot be read as it should be.
void putBack()
{
    while (pausing && !inBackground()) {
        if (setModes(TCSAFLUSH, savedModes)) {
            return;
        }
        if (errno != EINTR) {
            if (!setModes(TCSANOW, savedModes)) {
                failInput(errno);
            }
            return;
        }
    }
}

// Gives the signal its own action, which ends or stops the program, and
// catches it again once the program goes on. True when a SIGCONT came.
bool raiseOwn(int signal)
{
    struct sigaction own {};
    own.sa_handler = SIG_DFL;
    struct sigaction recording {};
    sigaction(signal, &own, &recording);
    continued = 0;
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, &waitingMask, &blocked);
    static_cast<void>(raise(signal));
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    sigaction(signal, &recording, nullptr);
    return continued != 0;
}

// Ctrl-Z gives the shell its terminal back as it was, and stops; once
// continued, the pause or the question takes it again. Without job control
// the system drops the stop, which no SIGCONT then follows, and nothing is
// shown again.
void stop()
{
    mustTake = pausing || tcgetattr(STDIN_FILENO, &heldModes) == 0;
    putBack();
    showAgain = raiseOwn(SIGTSTP);
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// After a stop that the program did not make itself, by SIGSTOP or by the
// kernel, the shell has left its own modes. A SIGCONT that stopped nothing
// finds the pause's modes, and changes nothing.
void resume()
{
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0 || !sameModes(now, heldModes)) {
        mustTake = true;
        showAgain = true;
    }
}

// False when the terminal cannot be held, with errno.
bool actOnSignals()
{
    for (;;) {
        if (const int signal = endingSignal; signal != 0) {
            endingSignal = 0;
            putBack();
            raiseOwn(signal);
        }
        if (stopAsked != 0) {
            stopAsked = 0;
            stop();
            continue;
        }
        if (continued != 0) {
            continued = 0;
            if (pausing) {
                resume();
            }
        }
        if (!mustTake) {
            return true;
        }
        // The pause drops what was typed before its prompt; a question takes
        // what waits for it.
        if (setModes(pausing ? TCSAFLUSH : TCSANOW, heldModes)) {
            mustTake = false;
            // As the terminal took them, for telling later whether they changed.
            tcgetattr(STDIN_FILENO, &heldModes);
            if (showAgain) {
                showAgain = false;
                showOpenLineAgain();
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Reads the next byte of the key; false when none came in the time, the
// terminal hung up, or it cannot be read.
bool readByte(std::string& bytes, Wait wait)
{
    for (;;) {
        const int ready = awaitTerminal(wait);
        if (ready <= 0) {
            if (ready < 0) {
                failInput(errno);
            }
            return false;
        }
        char byte = 0;
        const auto count = read(STDIN_FILENO, &byte, 1);
        if (count >= 0) {
            bytes.append(static_cast<std::size_t>(count), byte);
            return count == 1;
        }
        // A terminal left non-blocking fails when another process took the byte.
        if (errno != EAGAIN && errno != EINTR) {
            failInput(errno);
            return false;
        }
    }
}

// Takes the bytes of exactly one key press; what is typed after it belongs
// to the next entry.
void readKey()
{
    std::string bytes;
    for (auto form = KeyForm::needsMore; form != KeyForm::complete; form = keyForm(bytes)) {
        const Wait wait = bytes.empty()                  ? Wait::forever
                          : form == KeyForm::escapeAlone ? Wait::moment
                                                         : Wait::longer;
        if (!readByte(bytes, wait)) {
            return;
        }
    }
}

}  // namespace

int awaitTerminal(Wait wait)
{
    for (;;) {
        if (!actOnSignals()) {
            return -1;
        }
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        // A key's later bytes normally follow at once; over a slow link they
        // may take a while, but after Esc alone, only a moment.
        timespec moment{0, 50'000'000};
        timespec longer{1, 0};
        const timespec* limit = wait == Wait::moment   ? &moment
                                : wait == Wait::longer ? &longer
                                                       : nullptr;
        // select, as poll has long failed on terminals on macOS.
        const int ready = pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, limit, &waitingMask);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

bool endOfTerminalInput()
{
    termios modes{};
    return tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ICANON) != 0;
}

// At a terminal, Ctrl-Z at a question stops the program as ever, and once
// it is back the question is shown again.
void prepareConsole()
{
    useDescriptorStreams();
    sigprocmask(SIG_BLOCK, nullptr, &waitingMask);
    if (interactive()) {
        sigset_t blockedBefore;
        catchSignals({SIGTSTP, SIGCONT}, blockedBefore);
    }
}

void awaitPendingInterrupt()
{
}

// A pause whose prompt cannot be shown waits for nothing.
void pauseConsole()
{
    if (!std::cout.flush() || !interactive() || tcgetattr(STDIN_FILENO, &savedModes) != 0) {
        return;
    }
    // One key, unseen, with Ctrl-S and Ctrl-V as keys like any other; Ctrl-C,
    // Ctrl-\ and Ctrl-Z keep their signals. The pause waits for its key,
    // whatever VMIN and VTIME the terminal had.
    heldModes = savedModes;
    heldModes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    heldModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    heldModes.c_cc[VMIN] = 1;
    heldModes.c_cc[VTIME] = 0;
    mustTake = true;
    pausing = true;

    // Every signal that ends the program puts the terminal's modes back
    // first, and SIGTTOU, whatever the program was started with, lets the
    // kernel stop the pause in the background.
    const auto signals = endingSignals();
    sigset_t blockedBefore;
    catchSignals(signals, blockedBefore);
    struct sigaction own {};
    own.sa_handler = SIG_DFL;
    struct sigaction ttouBefore {};
    sigaction(SIGTTOU, &own, &ttouBefore);

    // The prompt only once the modes are set: a key pressed as soon as it
    // shows must count.
    if (!actOnSignals()) {
        failInput(errno);
    } else if (std::cout << pausePrompt << std::flush) {
        readKey();
    }
    // What arrived with the key is dropped, as it was never shown.
    putBack();
    if (const int signal = endingSignal; signal != 0) {
        raiseOwn(signal);
    }
    sigaction(SIGTTOU, &ttouBefore, nullptr);
    giveBackSignals(signals, blockedBefore);
    pausing = false;
    mustTake = false;
    showAgain = false;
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
