// The terminal hung up while the program waits at its pause, as when the
// terminal's window is closed: the run ends, neither waiting nor spinning.
// (A hang-up at a question, on each terminal setting, is in
// terminal_modes_test.cpp, with the settings' table.)
#include "cases.hpp"
#include "proc.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

// The terminal closes during the pause, also in the middle of a key's bytes:
// the pause must end, not wait or spin.
// The bytes of a key begun at the pause, or none.
struct Begun {
    const char* name;
    const char* bytes;
};

class PosixTerminalHangUp : public PosixTerminal, public testing::WithParamInterface<Begun> {};

TEST_P(PosixTerminalHangUp, EndsThePause)
{
    Terminal terminal("xterm", shellRunning("trap '' HUP; exec \"$@\""));
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.type(GetParam().bytes));
    // Within the pause's wait for the key's next byte, once it has read the first.
    ASSERT_TRUE(terminal.waitUntilWaitingForInput(true));
    terminal.hangUp();
    EXPECT_TRUE(exitsWith(terminal, 1));
}

INSTANTIATE_TEST_SUITE_P(During, PosixTerminalHangUp,
                         testing::Values(Begun{"TheWait", ""}, Begun{"AnEscapeSequence", "\x1b[1"},
                                         Begun{"AThreeByteCharacter", "\xe2\x82"}),
                         cases::byName);

// A read that returns nothing at the pause is the terminal's hang-up, even
// where an earlier wait was cut short by a signal and left its error behind:
// the run ends, neither waiting nor spinning.
TEST_F(PosixTerminal, HangUpAtThePauseAfterAContinueEndsTheRun)
{
    Terminal terminal("xterm", shellRunning("trap '' HUP; exec \"$@\""));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    ASSERT_EQ(kill(terminal.child, SIGSTOP), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return stopped(terminal.child); }));
    ASSERT_EQ(kill(terminal.child, SIGCONT), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return !signalPending(terminal.child, SIGCONT); }));
    ASSERT_TRUE(reachFirstPause(terminal, "3\r4\r"));
    terminal.hangUp();
    EXPECT_TRUE(exitsWith(terminal, 1));
}

// The terminal hung up at the pause where the program is not the session
// leader, the one process that the system sends SIGHUP: that is no key, and
// the run ends at once: with SIGHUP at its own action, by SIGHUP, as the
// hang-up would have ended it; with SIGHUP ignored, by the failed write
// that ends the pause's line, told on standard error, and status 1. Its
// shell ignores SIGHUP, and exits as the program ended.
struct ChildHangUp {
    const char* name;
    const char* runner;   // the command that runs the program, with its blank
    int status;           // the shell's exit status
    std::string message;  // what standard error holds at the end
};

class PosixTerminalChildHangUp : public PosixTerminal,
                                 public testing::WithParamInterface<ChildHangUp> {};

TEST_P(PosixTerminalChildHangUp, EndsTheRun)
{
    TemporaryFile errors;
    Terminal terminal("xterm", shellRunning(std::string("trap '' HUP; ") + GetParam().runner +
                                            "\"$@\" 2>'" + errors.path + "'; exit $?"));
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    terminal.hangUp();
    EXPECT_TRUE(exitsWith(terminal, GetParam().status));
    EXPECT_EQ(errors.text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PosixTerminalChildHangUp,
    testing::Values(ChildHangUp{"HangUpIgnored", "", 1, writeErrorMessage + "Input/output error\n"},
                    ChildHangUp{"HangUpAtItsOwnAction", "env --default-signal=HUP ", 128 + SIGHUP,
                                ""}),
    cases::byName);

}  // namespace
