// The program at a real terminal: run in a pseudo-terminal, typed at, and
// read back as the terminal receives it. Every wait is bounded, so a program
// that hangs fails the test instead of stalling the run.
#include "program.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const char pausePrompt[] = "Press any key to continue . . . ";
const char balancePrompt[] = "Please enter your current bank balance: ";
const char heading[] = "Welcome to your friendly Investment Planner.";
const char shellPrompt[] = "shell> ";

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The command line of the program under test, run by a shell.
std::vector<std::string> shellRunning(const std::string& script)
{
    std::vector<std::string> command{"bash", "--norc", "--noprofile", "-c", script, "bash"};
    command.insert(command.end(), programCommand.begin(), programCommand.end());
    return command;
}

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class Terminal {
public:
    explicit Terminal(const char* term, std::vector<std::string> command = programCommand)
    {
        winsize size{rows, columns, 0, 0};
        child = forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            setenv("TERM", term, 1);
            setenv("PS1", shellPrompt, 1);
            auto argv = argumentVector(command);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    ~Terminal()
    {
        if (child > 0 && !exited) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) {
            close(master);
        }
    }

    [[nodiscard]] bool started() const { return child > 0; }

    // Reads until the text stands on the screen, as often as asked.
    bool waitFor(const std::string& text, std::size_t times = 1,
                 std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (occurrences(screen.text(), text) < times) {
            if (!receive(deadline)) {
                return false;
            }
        }
        return true;
    }

    // Waits until the terminal's modes have held for a second. Wine's console
    // takes the terminal over only after the first prompt shows, and a key
    // typed before that arrives in the wrong mode. A person is never that quick.
    void settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        termios held = modes();
        auto heldSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - heldSince < 1s &&
               std::chrono::steady_clock::now() < deadline) {
            collect(50ms);
            const termios now = modes();
            if (!sameModes(now, held)) {
                held = now;
                heldSince = std::chrono::steady_clock::now();
            }
        }
    }

    // Gathers whatever arrives within the time, for checking what did not.
    void collect(std::chrono::milliseconds time)
    {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (receive(deadline)) {
        }
    }

    void type(const std::string& keys) const
    {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Closes the terminal, as when its window is closed.
    void hangUp()
    {
        close(master);
        master = -1;
    }

    [[nodiscard]] termios modes() const
    {
        termios current{};
        tcgetattr(master, &current);
        return current;
    }

    // The wait status, or -1 when the program is still running after the time.
    int finish(std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            collect(50ms);
        }
        exited = true;
        collect(100ms);
        return status;
    }

    static constexpr unsigned short rows = 24;
    static constexpr unsigned short columns = 80;

    pid_t child = -1;
    std::string output;  // every byte the terminal received
    Screen screen{rows, columns};

private:
    bool receive(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd from{master, POLLIN, 0};
        if (left.count() <= 0 || poll(&from, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char buffer[4096];
        const auto count = read(master, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        const std::string bytes(buffer, static_cast<std::size_t>(count));
        output += bytes;
        screen.feed(bytes);
        return true;
    }

    int master = -1;
    bool exited = false;
};

// Types both entries of the sum screen and waits for its pause.
void reachFirstPause(Terminal& terminal, const char* secondEntry = "4\r")
{
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("Please enter the first number to add: "));
    terminal.settle();
    terminal.type("3\r");
    ASSERT_TRUE(terminal.waitFor("Please enter the second number to add: "))
        << terminal.screen.text();
    terminal.type(secondEntry);
    ASSERT_TRUE(terminal.waitFor(pausePrompt)) << terminal.output;
}

// What a person sees at a terminal, on every platform.
TEST(Console, PauseWaitsForOneKeyThenTheScreenIsCleared)
{
    Terminal terminal("xterm");
    reachFirstPause(terminal, "4\rz");

    terminal.collect(500ms);
    EXPECT_EQ(terminal.screen.text().find(balancePrompt), std::string::npos)
        << "did not wait, or took the key typed ahead of the prompt";

    terminal.type("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << "one key, no Enter, must continue";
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
    const auto afterPause = text.find(pausePrompt) + std::strlen(pausePrompt);
    EXPECT_EQ(text.substr(afterPause, text.find('\n', afterPause) - afterPause),
              std::string(Terminal::columns - std::strlen(pausePrompt), ' '))
        << "the key was echoed";
}

TEST(Console, ArrowKeyAtThePauseLeavesNothingForTheNextEntry)
{
    Terminal terminal("xterm");
    reachFirstPause(terminal);
    terminal.type("\x1b[A");
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    terminal.type("100\r");
    ASSERT_TRUE(terminal.waitFor("Please enter your deposit amount: "));
    terminal.type("25.5\r");
    ASSERT_TRUE(terminal.waitFor("$125.50"));
    EXPECT_EQ(terminal.screen.text().find("Please enter an amount"), std::string::npos);
}

// How the POSIX program treats the terminal itself.
TEST(PosixTerminal, ClearEmptiesTheScrollbackUnlessTheTerminalIsDumb)
{
    for (const char* term : {"xterm", "dumb"}) {
        Terminal terminal(term);
        reachFirstPause(terminal);
        terminal.type("x");
        ASSERT_TRUE(terminal.waitFor(balancePrompt));
        if (std::string(term) == "dumb") {
            EXPECT_EQ(terminal.output.find('\x1b'), std::string::npos);
        } else {
            EXPECT_NE(terminal.output.find("\x1b[3J"), std::string::npos);
        }
    }
}

TEST(PosixTerminal, HangUpDuringPauseEndsTheProgram)
{
    Terminal terminal("xterm", shellRunning("trap '' HUP; exec \"$@\""));
    reachFirstPause(terminal);
    terminal.collect(200ms);  // the pause has taken the terminal by now
    terminal.hangUp();
    const int status = terminal.finish();
    ASSERT_NE(status, -1) << "still running after the hang-up";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(PosixTerminal, CtrlZAndFgBringThePauseBack)
{
    Terminal terminal("xterm", {"bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(terminal.waitFor(shellPrompt));
    std::string commandLine;
    for (const auto& word : programCommand) {
        commandLine += "'" + word + "' ";
    }
    terminal.type(commandLine + "\r");
    reachFirstPause(terminal);
    terminal.collect(200ms);
    terminal.type("\x1a");
    ASSERT_TRUE(terminal.waitFor("Stopped")) << terminal.screen.text();
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 2));
    terminal.type("fg\r");
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2)) << terminal.screen.text();
    terminal.collect(200ms);
    terminal.type("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << terminal.screen.text();
}

struct Ending {
    const char* name;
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
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixTerminalEndedDuringPause,
                         testing::Values(Ending{"CtrlC", "\x03", SIGINT},
                                         Ending{"Terminate", "", SIGTERM},
                                         Ending{"HangUp", "", SIGHUP}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
