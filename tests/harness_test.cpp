// The harness's own checks: a step that tells how a run went fails where
// the run did not go so, as a fault of the harness would otherwise pass
// every test that takes the step.
#include "steps.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
