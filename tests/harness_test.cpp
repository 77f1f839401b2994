// The harness's own checks: a step that tells how a run went fails where
// the run did not go so, as a fault of the harness would otherwise pass
// every test that takes the step.
#include "cases.hpp"
#include "steps.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

// A wait that fails is no exit: where no program was started, or where its
// end was taken already, there is no status to pass.
TEST(Harness, NoExitWhereThereIsNothingToWaitFor)
{
    Terminal none("xterm", {"/nonexistent/program"});
    ASSERT_FALSE(none.started());
    EXPECT_FALSE(exitsWith(none, 0));

    Terminal ended("xterm", {"sh", "-c", "exit 0"});
    ASSERT_TRUE(exitsWith(ended, 0));
    EXPECT_FALSE(exitsWith(ended, 0)) << "its end was taken already";
}

// A job that bash has stopped, and whether the terminal stopped it for
// what it did there from the background, as in bash's race at fg, or it
// stopped itself, as a program whose second stop would be taken for the
// race.
struct StoppedJob {
    const char* name;
    const char* command;  // typed at bash's prompt
    bool fromTheBackground;
};

class HarnessStoppedJob : public testing::TestWithParam<StoppedJob> {};

TEST_P(HarnessStoppedJob, IsToldFromTheBackgroundOrNot)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal, GetParam().command));
    ASSERT_TRUE(terminal.waitForJobStopped());
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, 2));
    const auto told = stoppedFromTheBackground(terminal, jobOf(terminal));
    EXPECT_EQ(static_cast<bool>(told), GetParam().fromTheBackground) << told.message();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HarnessStoppedJob,
    testing::Values(StoppedJob{"ChangingTheModesInTheBackground", "stty -echo &", true},
                    StoppedJob{"ReadingInTheBackground", "cat &", true},
                    StoppedJob{"ByItsOwnSigtstp", "sh -c 'kill -TSTP $$'", false},
                    // bash tells this stop as the terminal's, /proc does not.
                    StoppedJob{"ByItsOwnSigttou", "sh -c 'kill -TTOU $$'", false},
                    StoppedJob{"ByItsOwnSigstop", "sh -c 'kill -STOP $$'", false}),
    cases::byName);

}  // namespace
