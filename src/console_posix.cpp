// The pause and the clear at a POSIX terminal, and what a stop or a signal
// does there.
//
// The program never blocks a signal. Its handlers act themselves, with only
// calls that are safe in a handler (tcsetattr, write, raise), so that a
// signal acts at once wherever the program waits: in a read, in a wait, or
// in a change of the modes that the kernel holds up in the background. What
// they act on is one state, what the terminal is held for:
//   - a question: the shell's modes. Ctrl-Z stops the program, which then
//     shows again the question that waits.
//   - the pause: its own modes, while the program runs in the foreground.
//     A stop, and every signal that ends the program, puts the shell's modes
//     back first; once continued, the pause takes the terminal again, with
//     the shell's modes as it finds them then, and shows its prompt again.
//     A stop from outside, by SIGSTOP, is seen only in the continue that
//     ends it: the pause takes the terminal again where its modes changed.
// Taking the terminal in the background stops the program there, as the
// kernel holds up the change until it is in the foreground; for that, during
// the pause SIGTTOU has its own action and is let through, whatever the
// program was started with.
#include "console.hpp"
#include "failure.hpp"
#include "key.hpp"
#include "stream_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

bool interactive()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

enum Hold : std::sig_atomic_t {
    question,  // the shell's modes
    taking,    // the pause's modes, or the shell's until the change is made
    pausing,   // the pause's modes
    leaving,   // the shell's modes, or the pause's until they are put back
    stopped,   // the shell's modes, put back for a stop
};
volatile std::sig_atomic_t hold = question;
volatile std::sig_atomic_t continued = 0;

// The shell's modes as the pause last found them, and the pause's own.
termios shellModes;
termios pauseModes;

const char* const takingWhat = "set the terminal's modes for the pause";

// sigaction and sigprocmask fail only on arguments that are wrong, which
// these are not.
void setAction(int signal, void (*handler)(int), int flags, struct sigaction* before = nullptr)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // A stop waits for the pause to have taken the terminal again.
    if (signal == SIGCONT) {
        sigaddset(&action.sa_mask, SIGTSTP);
    }
    static_cast<void>(sigaction(signal, &action, before));
}

// A signal the program was started with ignored stays ignored.
void catchUnlessIgnored(int signal, void (*handler)(int), int flags)
{
    struct sigaction before {};
    setAction(signal, handler, flags, &before);
    if (before.sa_handler == SIG_IGN) {
        static_cast<void>(sigaction(signal, &before, nullptr));
    }
}

void changeMask(int how, int signal, sigset_t* before = nullptr)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    static_cast<void>(sigprocmask(how, &set, before));
}

// A change that waits for the output to drain may be cut short by a signal.
bool setModes(int when, const termios& modes)
{
    while (tcsetattr(STDIN_FILENO, when, &modes) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The pause drops what was typed before its prompt. In the background the
// kernel stops the program in the change until it is in the foreground,
// where the shell's modes are found again: they may have changed meanwhile.
void take(bool findShellModes)
{
    do {
        if (findShellModes && tcgetattr(STDIN_FILENO, &shellModes) != 0) {
            recordFailure(takingWhat, errno);
            return;
        }
        // One key, unseen, with Ctrl-S and Ctrl-V as keys like any other;
        // Ctrl-C, Ctrl-\ and Ctrl-Z keep their signals. The pause waits for
        // its key, whatever VMIN and VTIME the terminal had.
        pauseModes = shellModes;
        pauseModes.c_iflag &= ~static_cast<tcflag_t>(IXON);
        pauseModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        pauseModes.c_cc[VMIN] = 1;
        pauseModes.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &pauseModes) == 0) {
            // As the terminal took them, for telling later whether they changed.
            static_cast<void>(tcgetattr(STDIN_FILENO, &pauseModes));
            return;
        }
    } while (errno == EINTR);
    recordFailure(takingWhat, errno);
}

// In the background the modes are the shell's already, as the pause takes
// the terminal only in the foreground, and the terminal is the shell's;
// where the terminal cannot tell, they are put back all the same. The modes
// matter more than dropping what came with the key: should the change with
// the flush fail, the modes alone are put back.
void putBack()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp()) {
        return;
    }
    if (!setModes(TCSAFLUSH, shellModes) && !setModes(TCSANOW, shellModes)) {
        recordFailure("put back the terminal's modes, which may be left changed", errno);
    }
}

// Every signal whose own action ends the program ends it so, once the
// terminal has its modes back. The handler is reset on entry, so the raise
// takes the signal's own action, also for a fault of the program's own.
void endAsOwn(int signal)
{
    if (hold == taking || hold == pausing || hold == leaving) {
        putBack();
    }
    static_cast<void>(raise(signal));
}

void stopAsAsked(int signal);

// Stops by SIGTSTP's own action, which the system drops without job
// control; a SIGCONT then tells that the program did stop.
void stopAsOwn()
{
    continued = 0;
    setAction(SIGTSTP, SIG_DFL, 0);
    changeMask(SIG_UNBLOCK, SIGTSTP);
    static_cast<void>(raise(SIGTSTP));
    changeMask(SIG_BLOCK, SIGTSTP);
    setAction(SIGTSTP, stopAsAsked, 0);
}

// Ctrl-Z gives the shell its terminal back as it was, and stops.
void stopAsAsked(int /*signal*/)
{
    const auto was = hold;
    const bool paused = was == taking || was == pausing;
    if (paused || was == leaving) {
        putBack();
    }
    hold = stopped;
    stopAsOwn();
    if (paused) {
        hold = taking;
        take(true);
    }
    hold = was;
    if (continued != 0 && was != leaving) {
        showOpenLineAgain();
    }
}

// A continue that stopped nothing finds the pause's modes, and changes
// nothing; after SIGSTOP, which no handler sees, the shell or another
// program may have set modes of its own.
void resumeAfterStop(int /*signal*/)
{
    continued = 1;
    termios now{};
    if (hold != pausing || (tcgetattr(STDIN_FILENO, &now) == 0 && sameModes(now, pauseModes))) {
        return;
    }
    hold = taking;
    take(false);
    hold = pausing;
    showOpenLineAgain();
}

// The signals whose own action ends the program.
void catchEndingSignals()
{
    static const int signals[] = {
        SIGHUP,    SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
        SIGFPE,    SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
        SIGXCPU,   SIGVTALRM, SIGPROF, SIGXFSZ, SIGSYS,
#ifdef SIGPOLL
        SIGPOLL,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGEMT
        SIGEMT,
#endif
    };
    constexpr int ending = SA_RESETHAND | SA_NODEFER | SA_RESTART;
    for (const int signal : signals) {
        catchUnlessIgnored(signal, endAsOwn, ending);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catchUnlessIgnored(signal, endAsOwn, ending);
    }
#endif
}

// What the terminal has, up to the size, once it has anything, for at most
// the milliseconds where they are not -1: 0 when the time is up, -1 once it
// hung up, failed, or a signal's handler recorded a failure.
ssize_t readTerminal(char* bytes, std::size_t size, long milliseconds)
{
    while (!failed()) {
        const int ready = awaitDescriptor(STDIN_FILENO, false, milliseconds);
        if (ready <= 0) {
            if (ready < 0) {
                recordFailure(readingInput, errno);
            }
            return ready;
        }
        const auto count = read(STDIN_FILENO, bytes, size);
        if (count > 0) {
            return count;
        }
        // Only a terminal that hung up reads nothing here. The program ends
        // as that hang-up's SIGHUP ends it, whether the system sends it here
        // or to the shell, which may pass it on too late; ignored, it goes on
        // to its end.
        if (count == 0) {
            static_cast<void>(raise(SIGHUP));
            return -1;
        }
        // A terminal left non-blocking fails when another process took the bytes.
        if (errno != EINTR && errno != EAGAIN) {
            recordFailure(readingInput, errno);
        }
    }
    return -1;
}

// Takes one key press, and drops what comes with it: a key alone ends the
// pause at once, but a paste goes on until it has been quiet for a moment.
// False when the terminal hung up or failed.
bool readKey()
{
    std::string key;
    char bytes[4096];
    auto form = KeyForm::needsMore;
    bool more = false;
    while (form != KeyForm::complete) {
        // A key's later bytes normally follow at once; over a slow link they
        // may take a while, but after Esc alone, only a moment.
        const long limit = key.empty() ? -1 : form == KeyForm::escapeAlone ? 50 : 1000;
        const auto count = readTerminal(bytes, sizeof bytes, limit);
        if (count <= 0) {
            return count == 0;
        }
        ssize_t at = 0;
        while (at < count && form != KeyForm::complete) {
            key += bytes[at++];
            form = keyForm(key);
        }
        more = at < count;
    }
    // A first look takes no time: what came with the key makes a paste, which
    // is read to its end.
    for (long quiet = more ? 200 : 0;; quiet = 200) {
        const auto count = readTerminal(bytes, sizeof bytes, quiet);
        if (count <= 0) {
            return count == 0;
        }
    }
}

}  // namespace

// At a terminal, a stop and every signal that ends the program are the
// program's to handle, for the pause's modes and the question that waits.
void prepareConsole()
{
    useDescriptorStreams();
    if (!interactive()) {
        return;
    }
    catchUnlessIgnored(SIGTSTP, stopAsAsked, 0);
    setAction(SIGCONT, resumeAfterStop, 0);
    catchEndingSignals();
}

// A pause whose prompt cannot be shown waits for nothing.
bool pauseConsole()
{
    if (!std::cout.flush()) {
        return false;
    }
    if (!interactive() || tcgetattr(STDIN_FILENO, &shellModes) != 0) {
        return true;
    }
    struct sigaction ttouBefore {};
    sigset_t maskBefore;
    setAction(SIGTTOU, SIG_DFL, 0, &ttouBefore);
    changeMask(SIG_UNBLOCK, SIGTTOU, &maskBefore);
    hold = taking;
    take(false);
    hold = pausing;
    // The prompt only once the modes are set: a key pressed as soon as it
    // shows must count.
    const bool keyRead = !failed() && std::cout << pausePrompt << std::flush && readKey();
    hold = leaving;
    if (keyRead || failed()) {
        putBack();
    }
    hold = question;
    static_cast<void>(sigprocmask(SIG_SETMASK, &maskBefore, nullptr));
    static_cast<void>(sigaction(SIGTTOU, &ttouBefore, nullptr));
    std::cout << '\n' << std::flush;
    return keyRead && !failed();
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

void startMessage()
{
    if (isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1) {
        std::cerr << '\n';
    }
}
