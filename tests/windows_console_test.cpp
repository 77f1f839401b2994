// What only the Windows console has: Ctrl-C as Windows ends a program with
// it, and the console's own events at the pause, which a terminal cannot send.
#include "cases.hpp"
#include "program.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <sys/wait.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

// Ctrl-C ends the Windows program with STATUS_CONTROL_C_EXIT, whose low byte
// a shell sees under Wine, and a line read that it cuts short is not taken
// for the end of the input.
struct Interrupt {
    const char* name;
    bool atThePause;
};

class WindowsConsoleCtrlC : public WindowsConsole, public testing::WithParamInterface<Interrupt> {};

TEST_P(WindowsConsoleCtrlC, EndsTheProgramAsWindowsDoes)
{
    Terminal terminal("xterm", shellRunning(R"("$@"; echo "status $?"; sleep 60)"));
    if (GetParam().atThePause) {
        ASSERT_TRUE(reachFirstPause(terminal));
    } else {
        ASSERT_TRUE(terminal.waitFor(firstPrompt));
        terminal.settle();
    }
    ASSERT_TRUE(terminal.type("\x03"));
    // The shell's next line starts a line of its own.
    ASSERT_TRUE(terminal.waitFor("\nstatus 58 "));
    EXPECT_EQ(terminal.output.find(firstLine(inputEndedMessage)), std::string::npos)
        << terminal.screen.text();
}

INSTANTIATE_TEST_SUITE_P(Where, WindowsConsoleCtrlC,
                         testing::Values(Interrupt{"AtThePause", true},
                                         Interrupt{"AtAPrompt", false}),
                         cases::byName);

// A driver starts the Windows program in its own console and writes console
// events at its pause, or closes its console input there: the check named.
// It tells what went wrong.
void drive(const std::string& check)
{
    // The Windows build makes the driver beside the program.
    const auto program = std::filesystem::path(programCommand.back());
    const auto driver = program.parent_path() / "console-driver.exe";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver;
    std::vector<std::string> command = programCommand;
    command.insert(command.end() - 1, {driver.string(), check});
    Terminal terminal("xterm", command);
    ASSERT_TRUE(terminal.started());
    int status = 0;
    ASSERT_TRUE(terminal.finish(status, std::chrono::minutes(5)));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal.screen.text();
}

using WindowsConsoleEvents = WindowsConsole;

TEST_F(WindowsConsoleEvents, EachEventAtThePauseEndsItOrNot)
{
    drive("events");
}

using WindowsConsoleFailures = WindowsConsole;

TEST_F(WindowsConsoleFailures, AReadThatFailsAtThePauseEndsTheRun)
{
    drive("closed-input");
}

}  // namespace
