// The program at a real terminal, as a person sees it and types at it.
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Each prompt keeps its trailing space, so a match means the whole prompt came out. The pause
// prompt's length, 32, is also used to work out how much of its row must stay blank.
const char pausePrompt[] = "Press any key to continue . . . ";
const char balancePrompt[] = "Please enter your current bank balance: ";
const char heading[] = "Welcome to your friendly Investment Planner.";

// The command line of the program under test, run by a shell.
std::vector<std::string> shellRunning(const std::string& script)
{
    // The last "bash" fills $0, so the words of programCommand start at $1 and "$@" in a script
    // gives back the exact command. Without it, the first word of the command would be lost to $0.
    // The two --no options keep startup files from changing what the shell does.
    std::vector<std::string> command{"bash", "--norc", "--noprofile", "-c", script, "bash"};
    command.insert(command.end(), programCommand.begin(), programCommand.end());
    return command;
}

// Types both entries of the sum screen and waits for its pause.
void reachFirstPause(Terminal& terminal, const char* secondEntry = "4\r")
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("Please enter the first number to add: "));
    terminal.settle();
    terminal.type("3\r");
    ASSERT_TRUE(terminal.waitFor("Please enter the second number to add: "))
        << terminal.screen.text();
    // Anything a caller puts after the "\r" goes out in the same write, so it is typed before the
    // pause prompt can show: "4\rz" sends a stray z ahead of it.
    terminal.type(secondEntry);
    ASSERT_TRUE(terminal.waitFor(pausePrompt)) << terminal.output;
}

// What a person sees at a terminal, on every platform.
TEST(Console, PauseWaitsForOneKeyThenTheScreenIsCleared)
{
    Terminal terminal("xterm");
    reachFirstPause(terminal, "4\rz");

    // Half a second gives a program that wrongly took the z time to move on, so the missing
    // balance prompt below means something.
    terminal.collect(500ms);
    EXPECT_EQ(terminal.screen.text().find(balancePrompt), std::string::npos)
        << "did not wait, or took the key typed ahead of the prompt";

    terminal.type("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << "one key, no Enter, must continue";
    // Comparing the full 80 cells, 45 underscores and 35 blanks, also catches remains of the
    // earlier screen to the right of the line.
    EXPECT_EQ(terminal.screen.row(0), std::string(45, '_') + std::string(35, ' '));
    EXPECT_EQ(terminal.screen.row(1).find(heading), 0U);
    EXPECT_EQ(terminal.screen.text().find("Your Sum"), std::string::npos) << "not cleared";

    terminal.type("100\r");
    ASSERT_TRUE(terminal.waitFor("Please enter your deposit amount: "));
    terminal.type("25.5\r");
    ASSERT_TRUE(terminal.waitFor("Your new balance is now: $125.50"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    terminal.type("y");
    const int status = terminal.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto text = terminal.screen.text();
    // The key must leave no trace after the prompt: in a row of 80 cells, the 32 of the prompt are
    // followed by 48 blanks, and an echoed y would take the first of them.
    const auto afterPause = text.find(pausePrompt) + std::strlen(pausePrompt);
    EXPECT_EQ(text.substr(afterPause, text.find('\n', afterPause) - afterPause),
              std::string(Terminal::columns - std::strlen(pausePrompt), ' '))
        << "the key was echoed";
}

// A key press at the pause, its bytes typed 30 ms apart as over a slow link,
// then what is typed once the balance question shows.
struct KeyPress {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ within a suite.
    const char* name;
    // Each element is typed in one go, with the 30 ms pause after it: {"\x1b[A"} arrives whole,
    // {"\x1b", "[", "A"} in three pieces.
    std::vector<std::string> bytes;
    const char* typedAfter;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of KeyPress;
// otherwise failures show the struct as raw bytes.
void PrintTo(const KeyPress& key, std::ostream* out)
{
    *out << key.name;
}

void pressAtThePause(const KeyPress& key)
{
    Terminal terminal("xterm");
    reachFirstPause(terminal);
    for (const auto& byte : key.bytes) {
        terminal.type(byte);
        terminal.collect(30ms);
    }
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    terminal.type(key.typedAfter);
    // The deposit question comes only once the balance is accepted. A leftover "[A" from an arrow
    // key would make the entry "[A100".
    ASSERT_TRUE(terminal.waitFor("Please enter your deposit amount: ")) << terminal.screen.text();
    terminal.type("25.5\r");
    // 100 + 25.5 shows that nothing of the key press slipped into the balance. The dollar sign
    // matters: a balance of 100100 would give $100125.50, which does not contain "$125.50".
    ASSERT_TRUE(terminal.waitFor("$125.50")) << terminal.screen.text();
    EXPECT_EQ(terminal.screen.text().find("Please enter an amount"), std::string::npos);
}

class ConsoleKeyAtThePause : public testing::TestWithParam<KeyPress> {};

TEST_P(ConsoleKeyAtThePause, TakesOnlyThatKey)
{
    pressAtThePause(GetParam());
}

// In the first case "100" arrives together with x and must not be joined to the "100" typed later.
// In the last case nothing follows the Esc, so the program may not wait for the rest of a sequence
// without end.
INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKeyAtThePause,
                         testing::Values(KeyPress{"PlainKeyAndMoreAtOnce", {"x100"}, "100\r"},
                                         KeyPress{"ArrowKey", {"\x1b[A"}, "100\r"},
                                         KeyPress{"EscAlone", {"\x1b"}, "100\r"}),
                         [](const auto& info) { return info.param.name; });

// Wine's console takes bytes that arrive apart for separate keys.
class PosixTerminalKeyAtThePause : public testing::TestWithParam<KeyPress> {};

TEST_P(PosixTerminalKeyAtThePause, TakesOnlyThatKey)
{
    pressAtThePause(GetParam());
}

// Here a gap of 30 ms after Esc must still count as one arrow key, so a lone Esc can't be decided
// on sooner. The second case is one letter in UTF-8, whose second byte must go with the first.
INSTANTIATE_TEST_SUITE_P(BytesApart, PosixTerminalKeyAtThePause,
                         testing::Values(KeyPress{"ArrowKey", {"\x1b", "[", "A"}, "100\r"},
                                         KeyPress{"TwoByteLetter", {"\xc3", "\xa9"}, "100\r"}),
                         [](const auto& info) { return info.param.name; });

TEST(Console, InputFromAFileNeitherWaitsNorShowsThePause)
{
    char path[] = "/tmp/planner-input-XXXXXX";
    // mkstemp writes the real name over the X's, so path must be a writable array, and it holds
    // the name to redirect from afterwards.
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const std::string input = "3\n4\n100\n25.5\n";
    ASSERT_EQ(write(file, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(file);
    // Only the input is redirected; the output still goes to the terminal. With exec the program
    // replaces the shell, so the status is the program's own.
    Terminal terminal("xterm", shellRunning(std::string("exec \"$@\" <") + path));
    const int status = terminal.finish();
    // The shell opens the file by name, so it can go only after the run, and it goes before the
    // asserts so that a failure leaves nothing behind.
    unlink(path);
    ASSERT_NE(status, -1) << "waits with its input from a file";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(terminal.screen.text().find("$125.50"), std::string::npos) << terminal.screen.text();
    // Searches the raw output, not the screen, since a pause that was shown and then cleared would
    // be gone from the screen.
    EXPECT_EQ(terminal.output.find(pausePrompt), std::string::npos);
}

// Ctrl-C ends the Windows program with STATUS_CONTROL_C_EXIT, whose low byte
// a POSIX parent sees under Wine, and a line read that it cuts short is not
// taken for the end of the input.
struct Interrupt {
    const char* name;
    bool atThePause;
};

void PrintTo(const Interrupt& interrupt, std::ostream* out)
{
    *out << interrupt.name;
}

class WindowsConsoleCtrlC : public testing::TestWithParam<Interrupt> {};

TEST_P(WindowsConsoleCtrlC, EndsTheProgramAsWindowsDoes)
{
    Terminal terminal("xterm");
    if (GetParam().atThePause) {
        reachFirstPause(terminal);
    } else {
        ASSERT_TRUE(terminal.waitFor("Please enter the first number to add: "));
        terminal.settle();
    }
    terminal.collect(200ms);
    terminal.type("\x03");
    const int status = terminal.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The full code is 0xC000013A; an exit status carries just its low eight bits, 0x3A or 58.
    EXPECT_EQ(WEXITSTATUS(status), 0x3A);
    EXPECT_EQ(terminal.output.find("input ended"), std::string::npos) << terminal.screen.text();
}

INSTANTIATE_TEST_SUITE_P(Where, WindowsConsoleCtrlC,
                         testing::Values(Interrupt{"AtThePause", true},
                                         Interrupt{"AtAPrompt", false}),
                         [](const auto& info) { return info.param.name; });

// The command here is a driver that starts the Windows program in its own
// console and writes console events at its pause; it tells what went wrong.
TEST(WindowsConsoleEvents, EachEventAtThePauseEndsItOrNot)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(terminal.started());
    const int status = terminal.finish(std::chrono::minutes(5));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal.screen.text();
}

// How the POSIX program treats the terminal itself.
TEST(PosixTerminal, ClearEmptiesTheScrollbackUnlessTheTerminalIsDumb)
{
    for (const char* term : {"xterm", "dumb"}) {
        Terminal terminal(term);
        reachFirstPause(terminal);
        terminal.type("x");
        ASSERT_TRUE(terminal.waitFor(balancePrompt));
        // The screen can't tell these cases apart, so the raw bytes are checked: a dumb terminal
        // may get no escape at all, while xterm must get the sequence that erases the scrollback.
        if (std::string(term) == "dumb") {
            EXPECT_EQ(terminal.output.find('\x1b'), std::string::npos);
        } else {
            EXPECT_NE(terminal.output.find("\x1b[3J"), std::string::npos);
        }
    }
}

TEST(PosixTerminal, HangUpDuringPauseEndsTheProgram)
{
    // An ignored signal stays ignored across exec, so SIGHUP can't end the program. It has to
    // notice the lost terminal itself and exit with 1.
    Terminal terminal("xterm", shellRunning("trap '' HUP; exec \"$@\""));
    reachFirstPause(terminal);
    terminal.collect(200ms);  // the pause has taken the terminal by now
    terminal.hangUp();
    const int status = terminal.finish();
    ASSERT_NE(status, -1) << "still running after the hang-up";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(PosixTerminal, FailedOutputEndsTheProgramBeforeAnyEntry)
{
    // Every write to /dev/full fails for lack of space. Standard error stays on the terminal,
    // where the message is looked for below.
    Terminal terminal("xterm", shellRunning("exec \"$@\" >/dev/full"));
    ASSERT_TRUE(terminal.started());
    const int status = terminal.finish(5s);
    ASSERT_NE(status, -1) << "waits for an entry that cannot be asked for";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(terminal.waitFor("investment-planner: could not write to standard output"));
}

// The message that the input ended starts a line of its own only where it
// follows an open prompt on the terminal.
TEST(PosixTerminal, InputEndedMessageStartsALineOnlyAfterAnOpenPrompt)
{
    const std::string message =
        "investment-planner: the input ended before all four entries were read";
    Terminal atPrompt("xterm");
    ASSERT_TRUE(atPrompt.waitFor("Please enter the first number to add: "));
    // Ctrl-D on an empty line makes the read return nothing, which is the end of the input, and
    // leaves the cursor behind the open prompt.
    atPrompt.type("\x04");
    ASSERT_TRUE(atPrompt.waitFor(message));
    EXPECT_EQ(atPrompt.screen.row(5).find("Please enter the first number to add: "), 0U);
    EXPECT_EQ(atPrompt.screen.row(6).find(message), 0U) << atPrompt.screen.text();

    // The pipe gives one bad entry and then ends. With the prompts sent to /dev/null, only the
    // errors reach the terminal: the refusal of x on row 0 and the message right below it, with no
    // empty line between.
    Terminal outputElsewhere("xterm", shellRunning(R"(printf 'x\n' | "$@" >/dev/null)"));
    ASSERT_TRUE(outputElsewhere.waitFor(message));
    EXPECT_EQ(outputElsewhere.screen.row(0).find("Please enter a whole number"), 0U);
    EXPECT_EQ(outputElsewhere.screen.row(1).find(message), 0U) << outputElsewhere.screen.text();
}

TEST(PosixTerminal, CtrlZAndFgBringThePauseBack)
{
    // Job control needs an interactive shell; one started with -c would offer neither the stop
    // report nor fg as used here.
    Terminal terminal("xterm", {"bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(terminal.waitFor(shellPrompt));
    std::string commandLine;
    for (const auto& word : programCommand) {
        // The quotes keep each word whole in the shell, provided that it has no single quote in
        // it.
        commandLine += "'" + word + "' ";
    }
    terminal.type(commandLine + "\r");
    reachFirstPause(terminal);
    terminal.collect(200ms);
    terminal.type("\x1a");
    ASSERT_TRUE(terminal.waitFor("Stopped")) << terminal.screen.text();
    // One shell prompt and, below, one pause prompt were already shown before the stop, so both
    // waits ask for the second.
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 2));
    terminal.type("fg\r");
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2)) << terminal.screen.text();
    terminal.collect(200ms);
    terminal.type("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << terminal.screen.text();
}

struct Ending {
    const char* name;
    // Must be "" and not null when there are no keys, as the test reads its first character.
    const char* keys;  // typed at the pause, or nothing
    int signal;        // sent to the program, or what the keys raise
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class PosixTerminalEndedDuringPause : public testing::TestWithParam<Ending> {};

TEST_P(PosixTerminalEndedDuringPause, LeavesTheTerminalAsItFoundIt)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("Please enter the first number to add: "));
    // Taken at the first prompt, before any pause has changed the modes, as the measure for both
    // comparisons below.
    const termios before = terminal.modes();
    reachFirstPause(terminal);
    terminal.type("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    EXPECT_TRUE(sameModes(terminal.modes(), before)) << "after a key press";

    terminal.type("100\r");
    terminal.type("25.5\r");
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    terminal.collect(200ms);  // the pause has taken the terminal by now
    if (*GetParam().keys != '\0') {
        terminal.type(GetParam().keys);
    } else {
        kill(terminal.child, GetParam().signal);
    }
    const int status = terminal.finish();
    // The program must die of the signal itself, even if it catches it to restore the modes first;
    // an ordinary exit with a code such as 130 fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

// Ctrl-C goes through the terminal as a key, while the other two have empty keys and are sent
// straight to the process.
INSTANTIATE_TEST_SUITE_P(Signals, PosixTerminalEndedDuringPause,
                         testing::Values(Ending{"CtrlC", "\x03", SIGINT},
                                         Ending{"Terminate", "", SIGTERM},
                                         Ending{"HangUp", "", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
