// The terminal's modes for the pause, and what each signal does to them.
//
// The state is what the terminal is held for. The pause's own steps hold
// the stop (SIGTSTP) and the continue (SIGCONT) while they change it, so
// that those handlers only ever find a question or the pause waiting for
// its key; the signals that end the program are never held, and may come
// in any state:
//
//   held for  stop                        continue alone      ending signal
//   question  drop the entry typed, stop, nothing             end
//             show the question again
//   taking    (held)                      (held)              put back, end
//   pausing   put back, stop, take again  take again where    put back, end
//             with the shell's modes as   the pause's modes
//             found then, prompt again    are gone, prompt
//                                         again
//   leaving   (held)                      (held)              put back, end
//
// A signal that ends the program and came during a stop ends it as the stop
// left the terminal: held for a question, with the shell's modes.
//
// The shell's modes are written by the pause with every signal held, or by
// a handler, which runs alone, in pausing; they are read by the handlers
// that end the program, and by the pause in taking and leaving.
#include "terminal_posix.hpp"

#include "failure.hpp"
#include "stream_posix.hpp"

#include <cerrno>
#include <cstring>

#include <termios.h>
#include <unistd.h>

volatile std::sig_atomic_t hold = question;
volatile std::sig_atomic_t takings = 0;

namespace {

termios shellModes{};
// The pause's modes as the terminal took them, for telling later whether
// they changed: after SIGSTOP, which no handler sees, the shell or another
// program may have set modes of its own.
termios pauseModes{};

const char* const takingWhat = "set the terminal's modes for the pause";

// One key, unseen, with Ctrl-S and Ctrl-V as keys like any other; Ctrl-C,
// Ctrl-\ and Ctrl-Z keep their signals. The pause waits for its key,
// whatever VMIN and VTIME the terminal had.
termios pauseModesOf(termios modes)
{
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whether what the pause sets is set: the pause's change would change nothing.
bool holdsPauseModes(const termios& modes)
{
    return sameModes(pauseModesOf(modes), modes);
}

// sigprocmask fails only on arguments that are wrong, which these are not.
void changeMask(int how, const sigset_t& set, sigset_t* before = nullptr)
{
    static_cast<void>(sigprocmask(how, &set, before));
}

// In the background the kernel stops the program in a change of the modes,
// or in this wait for the output to drain, until it is in the foreground.
// The shell's modes are found there, as the shell left them.
bool findShellModes()
{
    termios found{};
    while (tcdrain(STDIN_FILENO) != 0 || tcgetattr(STDIN_FILENO, &found) != 0) {
        if (errno != EINTR) {
            recordFailure(takingWhat, errno);
            return false;
        }
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    changeMask(SIG_BLOCK, all, &before);
    shellModes = found;
    changeMask(SIG_SETMASK, before);
    return true;
}

// The pause drops what was typed before its prompt. A change that waits for
// the output to drain may be cut short by a signal.
bool setModes(int when, const termios& modes)
{
    while (tcsetattr(STDIN_FILENO, when, &modes) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// What is let through while the terminal is taken, by a handler too: what
// the pause lets through, but the stop and the continue, which wait for the
// change; and SIGTTOU. In the background the taking is a stop until the
// program is in the foreground, which a signal must be able to end.
sigset_t takingMask;

// The one way the terminal is taken for the pause, by the pause and by a
// handler alike. Until the modes change, the terminal is held as it was.
bool take(bool findShell)
{
    sigset_t before;
    changeMask(SIG_SETMASK, takingMask, &before);
    bool taken = !findShell || findShellModes();
    if (taken) {
        hold = taking;
        // Read back as the terminal took them. Modes that are no longer the
        // pause's were set by another, after a stop from outside: the pause
        // sets its own again.
        do {
            taken = setModes(TCSAFLUSH, pauseModesOf(shellModes));
        } while (taken && tcgetattr(STDIN_FILENO, &pauseModes) == 0 &&
                 !holdsPauseModes(pauseModes));
        if (!taken) {
            recordFailure(takingWhat, errno);
        }
    }
    if (taken) {
        hold = pausing;
        takings = takings + 1;
    }
    changeMask(SIG_SETMASK, before);
    return taken;
}

// Only in the foreground: in the background the terminal is the shell's,
// which may have set modes of its own, and where the terminal cannot tell,
// the modes are put back all the same. The modes matter more than dropping
// what came with the key: should the change with the flush fail, the
// modes alone are put back.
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

// The system drops the stop of a process group that no shell watches: one
// with no member whose parent is in another group of the session. The
// parent is the one member asked for; where it is of the same group, the
// stop is taken for dropped.
bool jobControlStops()
{
    const pid_t parent = getppid();
    return getpgid(parent) != getpgrp() && getsid(parent) == getsid(0);
}

sigset_t stopAndContinue()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

}  // namespace

// One word of the modes, which a handler's change cannot leave half written.
bool utf8Terminal()
{
#ifdef IUTF8
    return (shellModes.c_iflag & IUTF8) != 0;
#else
    return true;
#endif
}

void startPause()
{
    sigset_t before;
    changeMask(SIG_BLOCK, stopAndContinue(), &before);
    takingMask = before;
    sigaddset(&takingMask, SIGTSTP);
    sigaddset(&takingMask, SIGCONT);
    if (!take(true)) {
        hold = question;
    }
    changeMask(SIG_SETMASK, before);
}

void endPause(bool putModesBack)
{
    sigset_t before;
    changeMask(SIG_BLOCK, stopAndContinue(), &before);
    // Where a handler failed to take the terminal again, the modes may be
    // another's: the shell's are put back all the same.
    if (hold != question) {
        hold = leaving;
        if (putModesBack) {
            putBack();
        }
    }
    hold = question;
    changeMask(SIG_SETMASK, before);
}

Hold enterStop()
{
    const auto was = static_cast<Hold>(hold);
    if (was == pausing) {
        putBack();
    } else {
        dropEntryInProgress();
        // What the terminal holds of it goes too: Ctrl-Z drops it, but a
        // SIGTSTP sent with kill leaves it for the shell to read. Only where
        // the program has the terminal and job control lets it stop, so
        // that a stop the system drops drops nothing typed.
        if (jobControlStops() && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            static_cast<void>(tcflush(STDIN_FILENO, TCIFLUSH));
        }
    }
    return was;
}

void leaveStop(Hold was, bool continued)
{
    if (was == pausing && !take(true)) {
        return;
    }
    if (continued) {
        showOpenLineAgain();
    }
}

void continueAfterStop()
{
    termios now{};
    if (hold == pausing && tcgetattr(STDIN_FILENO, &now) == 0 && !sameModes(now, pauseModes) &&
        take(false)) {
        showOpenLineAgain();
    }
}

void leaveStopForTheEnd()
{
    hold = question;
}

void leaveForTheEnd()
{
    if (hold != question) {
        putBack();
    }
}
