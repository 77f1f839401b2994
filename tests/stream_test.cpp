// Standard input and output as non-blocking pipes, as a parent process may
// leave them: the program waits for a writer slower than itself and for a
// reader that lets a full pipe drain, and leaves the pipes' flag as it found
// it, for the parent shares their descriptions.
#include "cases.hpp"
#include "piped_run.hpp"
#include "program.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>

namespace {

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in the table's order
struct Case {
    std::string name;
    bool nonBlockingInput;
    bool fullOutput;
};

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

// Each entry written once its question shows, and only then.
const std::vector<Entry> slowEntries = {{firstPrompt, "3\n"},
                                        {secondPrompt, "4\n"},
                                        {balancePrompt, "100\n"},
                                        {depositPrompt, "25.5\n"}};

// Every entry at once, so that the program never waits to read, only to write.
const std::vector<Entry> allEntries = {{"", "3\n4\n100\n25.5\n"}};

class NonBlockingPipes : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); }
};

TEST_P(NonBlockingPipes, WaitedFor)
{
    if (windowsProgram) {
        GTEST_SKIP() << "Wine reads and writes the pipes for the Windows program";
    }
    const Case& run = GetParam();
    PipeOptions options;
    options.nonBlockingInput = run.nonBlockingInput;
    options.nonBlockingOutput = run.fullOutput;
    options.fullOutput = run.fullOutput;
    const auto outcome =
        runPiped(programCommand, run.nonBlockingInput ? slowEntries : allEntries, options);
    EXPECT_EQ(describe(outcome.status, outcome.hung, outcome.spun, outcome.waitedUnasked,
                       outcome.cpuSeconds),
              "exit status 0");
    EXPECT_EQ(outcome.out, dialogue("7", "125.50"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.inputNonBlocking, run.nonBlockingInput);
    EXPECT_EQ(outcome.outputNonBlocking, run.fullOutput);
}

const Case cases[] = {
    {"SlowWriterToNonBlockingInput", true, false},
    {"FullNonBlockingOutput", false, true},
    {"SlowWriterAndFullOutputBothNonBlocking", true, true},
};

INSTANTIATE_TEST_SUITE_P(Pipes, NonBlockingPipes, testing::ValuesIn(cases), cases::byName);

}  // namespace
