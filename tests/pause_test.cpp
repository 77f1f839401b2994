// The pause and the clear at a terminal, as a person sees them and types at
// them: one key ends the pause, whatever came with it, then the screen and
// its scrollback are cleared; a run whose input or output is no terminal
// neither waits nor clears.
#include "cases.hpp"
#include "proc.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"
#include "tmux.hpp"
#include "waiting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

using namespace std::chrono_literals;

// What a person sees at a terminal, on every platform.
TEST(Console, PauseWaitsForOneKeyThenTheScreenIsCleared)
{
    Terminal terminal("xterm", shellRunning("\"$@\"; echo after"));
    // The z is typed before the pause shows, so it is not the key; were it
    // taken, the x would land in the balance entry.
    ASSERT_TRUE(reachFirstPause(terminal, "4\rz"));
    // No key, no end: the pause waits for its key with no time limit, as
    // /proc shows once it has taken all that was typed. Where Wine's console
    // waits, /proc cannot tell; there a second and a half without a key is no
    // key, a look that only a pause ending by itself can fail, however long
    // the program's steps take under load.
    if (windowsProgram) {
        terminal.collect(1500ms);
    } else {
        ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    }
    ASSERT_EQ(terminal.output.find(balancePrompt), std::string::npos) << "ended without a key";
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << "one key, no Enter, must continue";
    EXPECT_EQ(terminal.screen.row(0), std::string(45, '_') + std::string(35, ' '));
    EXPECT_EQ(terminal.screen.row(1).find(welcome), 0U);
    EXPECT_EQ(terminal.screen.text().find(sumText("7")), std::string::npos) << "not cleared";
    ASSERT_TRUE(finishBalanceScreen(terminal));

    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.type("y"));
    ASSERT_TRUE(exitsWith(terminal, 0));
    ASSERT_TRUE(terminal.waitFor("after"));
    // The key is not shown, and the pause ends its line: what follows the
    // program starts on a line of its own.
    const auto text = terminal.screen.text();
    const auto afterPause = text.find(pausePrompt) + pausePrompt.size();
    EXPECT_EQ(text.substr(afterPause, text.find('\n', afterPause) - afterPause),
              std::string(Terminal::columns - pausePrompt.size(), ' '))
        << text;
}

TEST(Console, TypedAheadOnTheLineOfTheLastEntryIsDropped)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    terminal.settle();
    // The second entry ends at an odd byte, so that a program that read the
    // terminal two bytes at a time would hold the 1 past the pause.
    ASSERT_TRUE(terminal.type("33 4 100\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.type("x"));
    // No part of the 100 is on the new screen, so it is not in the balance.
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// Only the pause drops what was typed ahead: an answer typed before the
// program starts, as at a shell that is still busy, is the first question's.
// The shell waits until the test has seen the terminal echo it. Under Wine,
// a key typed before the program's first output arrives in another mode.
TEST_F(PosixTerminal, TypedBeforeTheFirstQuestionIsItsAnswer)
{
    TemporaryFile go;
    Terminal terminal("xterm", shellRunning("while [ ! -s '" + go.path +
                                            "' ]; do sleep 0.01; done; exec \"$@\""));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.type("5\r"));
    ASSERT_TRUE(terminal.waitForOutput("5\r\n"));
    std::ofstream(go.path) << "go\n";
    ASSERT_TRUE(terminal.waitFor(firstPrompt + secondPrompt));
    ASSERT_TRUE(terminal.type("4\r"));
    EXPECT_TRUE(terminal.waitFor(sumText("9")));
}

// The README's sample screen is what the program shows, with the entries
// it shows typed.
TEST(Console, ReadmeSampleScreenIsTheProgramsOwn)
{
    std::ifstream readme(std::string(PLANNER_SOURCE_DIR) + "/README.md");
    std::vector<std::string> sample;
    bool inSample = false;
    for (std::string line; std::getline(readme, line) && !(inSample && line == "```");) {
        if (inSample) {
            sample.push_back(line);
        }
        inSample = inSample || line == "```";
    }
    const auto entryAfter = [&sample](const std::string& prompt) {
        const auto line = std::find_if(sample.begin(), sample.end(), [&prompt](const auto& each) {
            return each.rfind(prompt, 0) == 0;
        });
        return line == sample.end() ? std::string() : line->substr(prompt.size());
    };
    Terminal terminal("xterm");
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    terminal.settle();
    ASSERT_TRUE(terminal.type(entryAfter(firstPrompt) + "\r"));
    ASSERT_TRUE(terminal.waitFor(secondPrompt));
    ASSERT_TRUE(terminal.type(entryAfter(secondPrompt) + "\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    for (int row = 0; row < Terminal::rows; ++row) {
        auto shown = terminal.screen.row(row);
        shown.erase(shown.find_last_not_of(' ') + 1);
        const auto index = static_cast<std::size_t>(row);
        EXPECT_EQ(shown, index < sample.size() ? sample[index] : "")
            << "row " << row << " of the README's sample screen: " << whereTextsLive;
    }
}

// A key alone ends the pause at once: nothing came with it to make a paste,
// so no wait follows it, and what is typed next is the balance's. The
// pause's waits for more, with a time limit, are looked for until the
// balance question shows.
TEST_F(PosixTerminal, LoneKeyEndsThePauseAtOnce)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    ASSERT_TRUE(terminal.type("x"));
    std::string waitedForMore;
    ASSERT_TRUE(terminal.pollUntil([&] {
        const auto wait = inputWait(terminal.child);
        const auto call = systemCall(terminal.child);
        if (!wait.empty() && call && call->number == SYS_pselect6 && call->arguments[4] != 0) {
            waitedForMore = wait;
        }
        return terminal.output.find(balancePrompt) != std::string::npos;
    }));
    EXPECT_EQ(waitedForMore, "") << "a wait for more after the key";
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// A key press at the pause, its bytes sent at once, and whatever arrived with
// it; then the balance screen answered as a person would.
struct KeyPress {
    const char* name;
    std::vector<std::string> bytes;
};

class ConsoleKeyAtThePause : public testing::TestWithParam<KeyPress> {};

TEST_P(ConsoleKeyAtThePause, DropsWhatCameWithIt)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.type(GetParam().bytes.front()));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKeyAtThePause,
                         testing::Values(KeyPress{"PlainKey", {"x"}}, KeyPress{"Enter", {"\r"}},
                                         KeyPress{"PlainKeyAndMoreAtOnce", {"x100"}},
                                         KeyPress{"EscAndDigitsAtOnce",
                                                  {"\x1b"
                                                   "250"}},
                                         KeyPress{"EscAlone", {"\x1b"}},
                                         KeyPress{"ArrowKey", {"\x1b[A"}},
                                         KeyPress{"FunctionKeyAfterEscO", {"\x1bOP"}},
                                         KeyPress{"FunctionKeyWithParameters", {"\x1b[15~"}},
                                         KeyPress{"ThreeByteCharacter", {"\xe2\x82\xac"}},
                                         KeyPress{"FourByteCharacter", {"\xf0\x9f\x98\x80"}},
                                         KeyPress{"AltWithATwoByteLetter", {"\x1b\xc3\xa9"}},
                                         KeyPress{"CtrlS", {"\x13"}}, KeyPress{"CtrlV", {"\x16"}}),
                         cases::byName);

// The bytes of one key arriving apart, as over a slow link: each part is
// typed once the program has read the one before and waits for the rest,
// well within the pause's second for each. A later byte taken for the start
// of the next entry would be echoed there and refused. A run that the
// machine's load held up past the second proves nothing, and is skipped.
class PosixTerminalKeyAtThePause : public PosixTerminal,
                                   public testing::WithParamInterface<KeyPress> {};

TEST_P(PosixTerminalKeyAtThePause, IsOneKey)
{
    constexpr auto pauseWait = 1s;
    Terminal terminal("xterm");
    ASSERT_TRUE(reachFirstPause(terminal));
    auto longest = std::chrono::steady_clock::duration::zero();
    auto last = std::chrono::steady_clock::now();
    for (const auto& part : GetParam().bytes) {
        if (&part != &GetParam().bytes.front()) {
            ASSERT_TRUE(terminal.waitUntilWaitingForInput(true));
            longest = std::max(longest, std::chrono::steady_clock::now() - last);
        }
        ASSERT_TRUE(terminal.type(part));
        last = std::chrono::steady_clock::now();
    }
    if (longest >= pauseWait) {
        GTEST_SKIP() << "a part waited longer than the pause's wait";
    }
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

INSTANTIATE_TEST_SUITE_P(
    PartsApart, PosixTerminalKeyAtThePause,
    testing::Values(KeyPress{"ArrowKey", {"\x1b[", "A"}},
                    KeyPress{"FunctionKeyWithParameters", {"\x1b[", "1", "5", "~"}},
                    KeyPress{"LinuxConsoleF1", {"\x1b[", "[", "A"}},
                    KeyPress{"FunctionKeyAfterEscO", {"\x1bO", "P"}},
                    KeyPress{"TwoByteLetter", {"\xc3", "\xa9"}},
                    KeyPress{"ThreeByteCharacter", {"\xe2", "\x82", "\xac"}},
                    KeyPress{"FourByteCharacter", {"\xf0", "\x9f", "\x98", "\x80"}},
                    KeyPress{"AltWithATwoByteLetter", {"\x1b\xc3", "\xa9"}},
                    // Begun keys whose rest never comes end the pause after the wait.
                    KeyPress{"UnfinishedCharacter", {"\xe2\x82"}},
                    KeyPress{"UnfinishedSequence", {"\x1b[1"}}),
    cases::byName);

// Runs at a terminal that are scripted all the same, with the entries from
// a file: the program neither waits nor clears.
struct ScriptedRun {
    const char* name;
    const char* redirection;  // for the shell, with FILE for the file of entries
};

class ConsoleScriptedRun : public testing::TestWithParam<ScriptedRun> {};

TEST_P(ConsoleScriptedRun, NeitherWaitsNorClears)
{
    TemporaryFile entries;
    std::ofstream(entries.path, std::ios::binary) << "3\n4\n100\n25.5\n";
    std::string script = std::string("\"$@\" ") + GetParam().redirection;
    script.replace(script.find("FILE"), 4, "'" + entries.path + "'");
    Terminal terminal("xterm", shellRunning(script));
    ASSERT_TRUE(exitsWith(terminal, 0));
    const auto screen = terminal.screen.text();
    EXPECT_EQ(screen.find(pausePrompt), std::string::npos) << screen;
    EXPECT_NE(screen.find("$125.50"), std::string::npos) << screen;
    EXPECT_NE(screen.find(sumText("7")), std::string::npos) << "cleared";
}

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleScriptedRun,
                         testing::Values(ScriptedRun{"InputFromAFile", "<FILE"},
                                         ScriptedRun{"InputFromAPipe", "< <(cat FILE)"}),
                         cases::byName);

// With its output to a file and the entries typed at the terminal, the
// program neither waits nor clears, and the file holds exactly the dialogue.
TEST(Console, OutputToAFileIsExactlyTheDialogue)
{
    TemporaryFile output;
    Terminal terminal("xterm", shellRunning("\"$@\" >'" + output.path + "'"));
    ASSERT_TRUE(terminal.started());
    terminal.settle();
    ASSERT_TRUE(terminal.type("3\r4\r100\r25.5\r"));
    ASSERT_TRUE(exitsWith(terminal, 0));
    EXPECT_EQ(output.text(), dialogue("7", "125.50"));
}

// The clear leaves nothing of the sum screen in the terminal, nor of what was
// there before the program started, as the Windows console's own clear does.
TEST(Console, ClearEmptiesTheScrollback)
{
    Tmux terminal("seq 1001 1060; " + quotedCommand());
    ASSERT_TRUE(terminal.waitFor(firstPrompt)) << terminal.history();
    ASSERT_TRUE(terminal.waitFor("1001"));
    terminal.keys("3\r");
    ASSERT_TRUE(terminal.waitFor(secondPrompt)) << terminal.history();
    terminal.keys("4\r");
    ASSERT_TRUE(terminal.waitFor(pausePrompt)) << terminal.history();
    terminal.keys("x");
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << terminal.history();
    const auto history = terminal.history();
    EXPECT_EQ(history.find("1001"), std::string::npos) << history;
    EXPECT_EQ(history.find(sumText("7")), std::string::npos) << history;
}

// A paste at the pause, however long: whatever arrives with the key, in one
// burst, is dropped, and the balance question takes what is typed once it
// shows. Under dash, what the program left unread would be run as commands
// once it ended.
struct Paste {
    const char* name;
    std::size_t bytes;
};

class PosixTerminalPaste : public PosixTerminal, public testing::WithParamInterface<Paste> {};

TEST_P(PosixTerminalPaste, AtThePauseIsDropped)
{
    std::string lines;
    while (lines.size() < GetParam().bytes) {
        lines += "7\n";
    }
    Tmux terminal(std::string("env PS1='") + shellPrompt + "' dash -i");
    ASSERT_TRUE(terminal.waitFor(shellPrompt)) << terminal.screen();
    terminal.keys(quotedCommand() + "\r");
    ASSERT_TRUE(terminal.waitFor(firstPrompt)) << terminal.screen();
    terminal.keys("3 4\r");
    ASSERT_TRUE(terminal.waitFor(pausePrompt)) << terminal.screen();
    terminal.paste(lines);
    ASSERT_TRUE(terminal.waitFor(balancePrompt)) << terminal.screen();
    terminal.keys("100\r");
    ASSERT_TRUE(terminal.waitFor(depositQuestion)) << terminal.screen();
    terminal.keys("25.5\r");
    ASSERT_TRUE(terminal.waitFor("$125.50")) << terminal.screen();
    ASSERT_TRUE(terminal.waitFor(pausePrompt)) << terminal.screen();
    EXPECT_NE(terminal.foreground(), "dash") << terminal.screen();
    terminal.keys("y");
    ASSERT_TRUE(terminal.waitFor(shellPrompt)) << terminal.screen();
    EXPECT_EQ(terminal.history().find("not found"), std::string::npos) << terminal.screen();
}

INSTANTIATE_TEST_SUITE_P(Sizes, PosixTerminalPaste,
                         testing::Values(Paste{"FiveThousandBytes", 5'000},
                                         Paste{"TwentyThousandBytes", 20'000}),
                         cases::byName);

TEST_F(PosixTerminal, DumbTerminalIsNotCleared)
{
    Terminal terminal("dumb");
    ASSERT_TRUE(reachBalanceScreen(terminal));
    EXPECT_EQ(terminal.output.find('\x1b'), std::string::npos);
}

// The CPU time of the command that bash's time reported as "cpu USER
// SYSTEM" last before the mark, in seconds, or -1 where there is none.
double reportedCpu(const std::string& output, const std::string& mark)
{
    const auto cpu = output.rfind("cpu ", output.find(mark));
    double user = -1.0;
    double system = 0.0;
    if (cpu != std::string::npos) {
        std::istringstream(output.substr(cpu + 4)) >> user >> system;
    }
    return user + system;
}

// A flood at the pause: a control sequence whose parameter bytes go on and
// on. A key is a few dozen bytes at the most, so the pause ends soon, and
// the rest costs no more than reading it.
TEST_F(PosixTerminal, FloodAtThePauseCostsLittle)
{
    Terminal terminal("xterm",
                      shellRunning(R"(TIMEFORMAT='cpu %U %S'; time "$@"; echo "status $?.")"));
    ASSERT_TRUE(reachFirstPause(terminal));
    // A pseudo-terminal holds a few kilobytes of what is typed, and typing
    // more waits for a reader: the test holds the terminal open itself, to
    // take what the program leaves once it is gone.
    const int terminalEnd =
        open(descriptorPath(terminal.child, 0).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(terminalEnd, 0);
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    std::atomic<bool> typed{false};
    std::thread typing([&] {
        static_cast<void>(terminal.type("\x1b[" + std::string(200'000, '1') + "~"));
        typed = true;
    });
    // What the terminal echoes of the rest once the program is gone may
    // scroll the status off the screen.
    const bool ended = terminal.pollUntil(
        [&] { return terminal.output.find("status 0.") != std::string::npos; }, 60s);
    termios taking = terminal.modes();
    taking.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(terminalEnd, TCSANOW, &taking);
    while (!typed) {
        pollfd input{terminalEnd, POLLIN, 0};
        char rest[4096];
        if (poll(&input, 1, 10) == 1) {
            static_cast<void>(read(terminalEnd, rest, sizeof rest));
        }
    }
    typing.join();
    close(terminalEnd);
    ASSERT_TRUE(ended) << terminal.screen.text();
    const double cpu = reportedCpu(terminal.output, "status 0.");
    ASSERT_GE(cpu, 0.0) << terminal.output;
    EXPECT_LT(cpu, 0.5) << "seconds of CPU time";
}

// Esc alone at the pause is told from the start of a key's sequence by a
// wait of 50 ms from its coming, which signals that come meanwhile do not
// put off: with a SIGCONT every 10 ms, the pause still ends well within a
// second.
TEST_F(PosixTerminal, EscAloneEndsThePauseWhileContinuesCome)
{
    Terminal terminal("xterm");
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.type("\x1b"));
    const auto typed = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    std::size_t sent = 0;
    std::thread continuing([&] {
        for (; !ended; ++sent) {
            kill(terminal.child, SIGCONT);
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto shown = terminal.waitFor(balancePrompt, 1, 5s);
    const auto took = std::chrono::steady_clock::now() - typed;
    ended = true;
    continuing.join();
    ASSERT_TRUE(shown) << sent << " continues sent";
    EXPECT_LT(took, 1s) << sent << " continues sent";
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// The pause is followed by the clear on every terminal but a dumb one,
// whatever the name's place beside "dumb".
struct TerminalName {
    const char* name;
    const char* term;
};

class PosixTerminalClear : public PosixTerminal,
                           public testing::WithParamInterface<TerminalName> {};

TEST_P(PosixTerminalClear, FollowsThePause)
{
    Terminal terminal(GetParam().term);
    ASSERT_TRUE(reachBalanceScreen(terminal));
    EXPECT_NE(terminal.output.find("\x1b[H\x1b[2J\x1b[3J", terminal.output.find(pausePrompt)),
              std::string::npos);
    EXPECT_EQ(terminal.screen.text().find(sumText("")), std::string::npos) << "not cleared";
}

INSTANTIATE_TEST_SUITE_P(Terms, PosixTerminalClear,
                         testing::Values(TerminalName{"Ansi", "ansi"},
                                         TerminalName{"Xterm", "xterm"}),
                         cases::byName);

}  // namespace
