// The run's messages at a terminal: a failure that ends the run before its
// first entry or at a notice, and where the message that the input ended
// starts its line.
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

namespace {

TEST_F(PosixTerminal, FailedOutputEndsTheProgramBeforeAnyEntry)
{
    Terminal terminal("xterm", shellRunning("exec \"$@\" >/dev/full"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(exitsWith(terminal, 1));
    EXPECT_TRUE(terminal.waitFor(writeErrorMessage + "No space left on device"));
}

// A notice that standard error cannot take ends the run at once, with
// status 1: the question is not asked again, and no entry is waited for.
TEST_F(PosixTerminal, FailedNoticeEndsTheProgram)
{
    Terminal terminal("xterm", shellRunning(R"("$@" 2>/dev/full; echo "status $?.")"));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    ASSERT_TRUE(terminal.type("abc\r"));
    EXPECT_TRUE(terminal.waitFor("status 1."));
    EXPECT_EQ(countOf(terminal.output, firstPrompt), 1U) << terminal.screen.text();
}

// The message that the input ended starts a line of its own only where it
// follows an open prompt on the terminal: with the entries from a file that
// ends early, or typed up to the end of the input where the terminal has one.
TEST(Console, InputEndedMessageStartsALineOnlyAfterAnOpenPrompt)
{
    const std::string message = firstLine(inputEndedMessage);
    const auto startsTheLineAfterThePrompt = [&message](Terminal& terminal, const char* keys) {
        ASSERT_TRUE(terminal.waitFor(firstPrompt));
        ASSERT_TRUE(terminal.type(keys));
        ASSERT_TRUE(terminal.waitFor(message));
        EXPECT_EQ(terminal.screen.row(5).find(firstPrompt), 0U) << terminal.screen.text();
        EXPECT_EQ(terminal.screen.row(6).find(message), 0U) << terminal.screen.text();
    };
    Terminal fromAFile("xterm", shellRunning(R"("$@" </dev/null)"));
    ASSERT_NO_FATAL_FAILURE(startsTheLineAfterThePrompt(fromAFile, ""));
    if (!windowsProgram) {
        Terminal typed("xterm");
        ASSERT_NO_FATAL_FAILURE(startsTheLineAfterThePrompt(typed, "\x04"));
    }

    Terminal outputElsewhere("xterm", shellRunning(R"(printf 'x\n' | "$@" >/dev/null)"));
    ASSERT_TRUE(outputElsewhere.waitFor(message));
    EXPECT_EQ(outputElsewhere.screen.row(0).find(firstLine(wholeNumberNotice)), 0U)
        << outputElsewhere.screen.text();
    EXPECT_EQ(outputElsewhere.screen.row(1).find(message), 0U) << outputElsewhere.screen.text();

    TemporaryFile errors;
    Terminal errorsElsewhere("xterm", shellRunning("\"$@\" </dev/null 2>'" + errors.path + "'"));
    int status = 0;
    ASSERT_TRUE(errorsElsewhere.finish(status));
    EXPECT_EQ(errors.text(), inputEndedMessage);
}

}  // namespace
