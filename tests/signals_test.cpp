// Signals sent to the program at a terminal that are no stop: those whose
// own action ends it, at the pause and past it, those that change nothing,
// and those it was started with ignored or blocked.
#include "cases.hpp"
#include "proc.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/syscall.h>
#include <sys/wait.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

using namespace std::chrono_literals;

// A signal whose own action ends the program, typed at the pause or sent to
// it there: the terminal is as it was before the program, and the program
// ends by that signal. So also for the signals that a fault of the
// program's own would raise, when they come from outside. SIGQUIT's own
// action and theirs dump a core, which would be left in the test's folder.
struct Ending {
    const char* name;
    const char* keys;  // typed at the pause, or nothing
    int signal;        // sent to the program, or what the keys raise
};

class PosixTerminalEndingSignal : public PosixTerminal, public testing::WithParamInterface<Ending> {
protected:
    void SetUp() override
    {
        PosixTerminal::SetUp();
        if (!IsSkipped() && GetParam().signal >= SIGRTMIN && programCommand.size() > 1) {
            GTEST_SKIP() << "an emulator maps the real-time signals to its own";
        }
    }

    // Types the keys, or sends the signal to the program.
    [[nodiscard]] static testing::AssertionResult endAtThePause(const Terminal& terminal,
                                                                pid_t program)
    {
        if (*GetParam().keys != '\0') {
            return terminal.type(GetParam().keys);
        }
        if (kill(program, GetParam().signal) != 0) {
            return testing::AssertionFailure() << "could not send the signal";
        }
        return testing::AssertionSuccess();
    }
};

// Without job control, at the second pause, once a key has ended the first.
TEST_P(PosixTerminalEndingSignal, RestoresTheTerminal)
{
    Terminal terminal("xterm", shellRunning("ulimit -c 0; exec \"$@\""));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    const termios before = terminal.modes();
    ASSERT_TRUE(reachBalanceScreen(terminal));
    EXPECT_TRUE(sameModes(terminal.modes(), before)) << "after a key press";

    ASSERT_TRUE(terminal.type("100\r"));
    ASSERT_TRUE(terminal.type("25.5\r"));
    // The pause takes the terminal before it shows its prompt.
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(endAtThePause(terminal, terminal.child));
    int status = 0;
    ASSERT_TRUE(terminal.finish(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

// Under dash, which puts no modes of its own back, at the first pause.
TEST_P(PosixTerminalEndingSignal, LeavesTheTerminalUnderDash)
{
    Terminal terminal("xterm", dash);
    ASSERT_TRUE(startFromShell(terminal, "ulimit -c 0"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 2));
    ASSERT_TRUE(terminal.type(quotedCommand() + "\r"));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    const termios before = terminal.modes();
    ASSERT_TRUE(reachFirstPause(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(endAtThePause(terminal, program));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    EXPECT_TRUE(sameModes(terminal.modes(), before)) << std::oct << terminal.modes().c_lflag;
    // A signal that ends a job ends the rest of its command line too, so the
    // status is asked for on a line of its own.
    ASSERT_TRUE(terminal.type("echo \"status $?.\"\r"));
    EXPECT_TRUE(terminal.waitFor("status " + std::to_string(128 + GetParam().signal) + "."));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PosixTerminalEndingSignal,
    testing::Values(Ending{"CtrlC", "\x03", SIGINT}, Ending{"CtrlBackslash", "\x1c", SIGQUIT},
                    Ending{"Interrupt", "", SIGINT}, Ending{"Quit", "", SIGQUIT},
                    Ending{"Terminate", "", SIGTERM}, Ending{"HangUp", "", SIGHUP},
                    Ending{"User1", "", SIGUSR1}, Ending{"User2", "", SIGUSR2},
                    Ending{"Alarm", "", SIGALRM}, Ending{"BrokenPipe", "", SIGPIPE},
                    Ending{"VirtualAlarm", "", SIGVTALRM}, Ending{"Profiling", "", SIGPROF},
                    Ending{"CpuLimit", "", SIGXCPU}, Ending{"PowerFailure", "", SIGPWR},
                    Ending{"FirstRealTime", "", SIGRTMIN}, Ending{"LastRealTime", "", SIGRTMAX},
                    Ending{"Abort", "", SIGABRT}, Ending{"SegmentationFault", "", SIGSEGV},
                    Ending{"BusError", "", SIGBUS}, Ending{"FloatingPointException", "", SIGFPE},
                    Ending{"IllegalInstruction", "", SIGILL}, Ending{"Trap", "", SIGTRAP},
                    Ending{"BadSystemCall", "", SIGSYS}),
    cases::byName);

// Signals at the pause that do not stop the program: Ctrl-Z without job
// control, as the terminal's own command, and SIGCONT without a stop. The
// pause has nothing to show again, and its modes stay: the key that follows
// at once ends it, unseen.
struct NoStop {
    const char* name;
    const char* keys;   // typed at the pause, or nothing
    int signal;         // sent to the program, or nothing
    const char* setUp;  // run by the shell before the program
};

class PosixTerminalNoStop : public PosixTerminal, public testing::WithParamInterface<NoStop> {};

TEST_P(PosixTerminalNoStop, ChangesNothing)
{
    Terminal terminal("xterm", shellRunning(std::string(GetParam().setUp) + "; exec \"$@\""));
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.type(GetParam().keys));
    if (GetParam().signal != 0) {
        ASSERT_EQ(kill(terminal.child, GetParam().signal), 0);
    }
    // A key that came with the signal could end the pause first, so the
    // key waits until the program has handled the signal and waits again.
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
    EXPECT_EQ(firstPausePrompts(terminal), 1U) << terminal.screen.text();
    EXPECT_EQ(terminal.output.find('x'), std::string::npos) << "echoed";
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixTerminalNoStop,
                         testing::Values(NoStop{"CtrlZWithoutJobControl", "\x1a", 0, "true"},
                                         NoStop{"ContinueWithoutAStop", "", SIGCONT, "true"},
                                         NoStop{"CtrlCStartedIgnored", "\x03", 0, "trap '' INT"}),
                         cases::byName);

// A signal the program was started with ignored stays ignored, as
// /proc/PID/status tells: during the pause, but for SIGTTOU, which the
// pause leaves to its own action so that the kernel stops a pause in the
// background whatever the program was started with; past the pause, every
// one of them.
struct Ignored {
    const char* name;
    int signal;
    const char* trap;  // the signal's name for the shell
    bool duringThePause;
};

class PosixTerminalIgnoredSignal : public PosixTerminal,
                                   public testing::WithParamInterface<Ignored> {};

bool ignores(pid_t pid, int signal)
{
    const auto status = processStatus(pid);
    return status && hasSignal(status->ignored, signal);
}

TEST_P(PosixTerminalIgnoredSignal, StaysIgnored)
{
    if (programCommand.size() > 1) {
        GTEST_SKIP() << "an emulator's own signal actions hide the program's";
    }
    Terminal terminal("xterm",
                      shellRunning(std::string("trap '' ") + GetParam().trap + "; exec \"$@\""));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    ASSERT_TRUE(ignores(terminal.child, GetParam().signal)) << "at the start";
    ASSERT_TRUE(reachFirstPause(terminal));
    if (GetParam().duringThePause) {
        EXPECT_TRUE(ignores(terminal.child, GetParam().signal)) << "during the pause";
    }
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    EXPECT_TRUE(ignores(terminal.child, GetParam().signal)) << "past the pause";
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixTerminalIgnoredSignal,
                         testing::Values(Ignored{"StopOnOutput", SIGTTOU, "TTOU", false},
                                         Ignored{"StopOnInput", SIGTTIN, "TTIN", true},
                                         Ignored{"TerminalStop", SIGTSTP, "TSTP", true},
                                         Ignored{"HangUp", SIGHUP, "HUP", true},
                                         Ignored{"Terminate", SIGTERM, "TERM", true},
                                         Ignored{"User1", SIGUSR1, "USR1", true},
                                         Ignored{"BrokenPipe", SIGPIPE, "PIPE", true}),
                         cases::byName);

// Past the pause, the handler of SIGINT puts nothing back: a Ctrl-C at the
// balance question ends the program with the terminal's modes as they are
// then, not as they were at the pause.
TEST_F(PosixTerminal, CtrlCAtTheBalanceQuestionLeavesTheModesAsTheyAre)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(reachBalanceScreen(terminal));
    termios changed = terminal.modes();
    changed.c_iflag |= IXANY;
    ASSERT_TRUE(setModes(terminal.child, changed));
    ASSERT_TRUE(terminal.type("\x03"));
    int status = 0;
    ASSERT_TRUE(terminal.finish(status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(sameModes(terminal.modes(), changed)) << std::oct << terminal.modes().c_iflag;
}

// Past the pause, a signal that ends the program ends it wherever it waits,
// not only where it waits for input: with output stopped by Ctrl-S, the
// deposit question cannot be written, and SIGINT ends the program there.
TEST_F(PosixTerminal, InterruptWhileOutputIsStoppedEndsTheProgram)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(reachBalanceScreen(terminal));
    ASSERT_TRUE(terminal.type("\x13"
                              "100\r"));
    const auto writing = [&] {
        const auto call = systemCall(terminal.child);
        return call && call->number == SYS_write;
    };
    ASSERT_TRUE(terminal.pollUntil(writing)) << "the program does not wait to write";
    ASSERT_EQ(kill(terminal.child, SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(terminal.finish(status, 5s));
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A signal the program was started with blocked stays blocked: sent at the
// first question, it waits through every later wait, the pause's among them,
// and the dialogue runs to its end. GNU env blocks it for the program.
TEST_F(PosixTerminal, SignalBlockedAtTheStartStaysBlocked)
{
    Terminal terminal("xterm", shellRunning("exec env --block-signal=TERM \"$@\""));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    ASSERT_EQ(kill(terminal.child, SIGTERM), 0);
    ASSERT_TRUE(signalPending(terminal.child, SIGTERM));
    ASSERT_TRUE(reachFirstPause(terminal, "3\r4\r"));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.type("y"));
    EXPECT_TRUE(exitsWith(terminal, 0));
}

}  // namespace
