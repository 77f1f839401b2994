// The signals at a terminal: a stop, a continue, and every signal whose own
// action ends the program.
//
// The handlers keep these rules:
//   - A handler runs alone: while it runs, every other signal waits. Only
//     the stop handler lets a signal through, SIGTSTP for its own stop, and
//     SIGTTOU while it takes the terminal again, for the kernel's stop in
//     the background.
//   - A handler acts itself, so that a signal acts at once wherever the
//     program waits: in a read, in a wait, or in a change of the modes that
//     the kernel holds up in the background. It calls only what is safe in
//     a handler: the terminal's calls (tcgetattr, tcsetattr, tcdrain,
//     tcflush, tcgetpgrp), write, pselect, clock_gettime, getpgrp,
//     getppid, sigaction, sigprocmask, sigpending and raise, and getpgid
//     and getsid, which POSIX does not list but which are system calls
//     alone.
//   - What it shares with the program's flow is the terminal's state and
//     the shell's modes (see terminal_posix.cpp), the open line and the
//     entry in progress (stream_posix.cpp) and the failure's record, each
//     safe for it; and errno, which it keeps.
#include "signals_posix.hpp"

#include "terminal_posix.hpp"

#include <cerrno>
#include <csignal>

namespace {

// sigaction and sigprocmask fail only on arguments that are wrong, which
// these are not.
void setAction(int signal, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);
    static_cast<void>(sigaction(signal, &action, nullptr));
}

void changeMask(int how, int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    static_cast<void>(sigprocmask(how, &set, nullptr));
}

// A signal the program was started with ignored stays ignored: its action
// is asked for first, so that it is never caught for a moment. True where
// it is caught.
bool catchUnlessIgnored(int signal, void (*handler)(int), int flags)
{
    struct sigaction before {};
    static_cast<void>(sigaction(signal, nullptr, &before));
    if (before.sa_handler == SIG_IGN) {
        return false;
    }
    setAction(signal, handler, flags);
    return true;
}

// Every signal whose own action ends the program ends it so, once the
// terminal has its modes back. The handler is reset on entry, so the
// signal, let through, takes its own action here, also for a fault of the
// program's own.
void endAsOwn(int signal)
{
    leaveForTheEnd();
    changeMask(SIG_UNBLOCK, signal);
    static_cast<void>(raise(signal));
}

void stopAsAsked(int signal);

// Stops by SIGTSTP's own action, once: the one raised, held until the
// signal is let through, is one with any SIGTSTP that came while the
// handler ran, or comes meanwhile, as a signal held is pending once. The
// system drops a stop without job control; a SIGCONT, held here until the
// handler ends, tells that the program did stop.
bool stopAsOwn()
{
    setAction(SIGTSTP, SIG_DFL, 0);
    static_cast<void>(raise(SIGTSTP));
    changeMask(SIG_UNBLOCK, SIGTSTP);
    changeMask(SIG_BLOCK, SIGTSTP);
    setAction(SIGTSTP, stopAsAsked, 0);
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// The signals that end the program, caught, and let through where it runs.
sigset_t endingSignals;

// A signal that came during the stop and ends the program acts first, as
// the handler returns, with the terminal left as the stop left it: in the
// background, taking it again would stop the program anew.
bool endingWaits()
{
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&pending, signal) == 1 && sigismember(&endingSignals, signal) == 1) {
            return true;
        }
    }
    return false;
}

// Ctrl-Z gives the shell its terminal back as it was, and stops.
void stopAsAsked(int /*signal*/)
{
    const int error = errno;
    const auto was = enterStop();
    const bool continued = stopAsOwn();
    if (endingWaits()) {
        leaveStopForTheEnd();
    } else {
        leaveStop(was, continued);
    }
    errno = error;
}

void resumeAfterStop(int /*signal*/)
{
    const int error = errno;
    continueAfterStop();
    errno = error;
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
    sigset_t held;
    static_cast<void>(sigprocmask(SIG_BLOCK, nullptr, &held));
    sigemptyset(&endingSignals);
    const auto catchEnding = [&held](int signal) {
        if (catchUnlessIgnored(signal, endAsOwn, SA_RESETHAND | SA_RESTART) &&
            sigismember(&held, signal) == 0) {
            sigaddset(&endingSignals, signal);
        }
    };
    for (const int signal : signals) {
        catchEnding(signal);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        catchEnding(signal);
    }
#endif
}

}  // namespace

// The stop's handler last, as it reads the ending signals' set.
void catchTerminalSignals()
{
    catchEndingSignals();
    setAction(SIGCONT, resumeAfterStop, 0);
    static_cast<void>(catchUnlessIgnored(SIGTSTP, stopAsAsked, 0));
}
