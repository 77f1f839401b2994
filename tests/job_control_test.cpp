// The program under job control at a terminal: stopped and continued at its
// pause and its questions in every order a shell and a user can make, put in
// the background, and killed there.
#include "cases.hpp"
#include "side_by_side.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <termios.h>
#include <unistd.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

using namespace std::chrono_literals;

using JobControl = PosixTerminal;

// The job-control stress: Ctrl-Z at the first pause, then the shell's
// commands in one of these orders, many tries side by side. Whenever the
// program holds the terminal, the pause's modes follow within a moment and
// the next key ends the pause unseen. A shell that brings the job to the
// foreground just as the job stops in the background, before it has seen
// the stop, gives it the terminal without the SIGCONT that would continue
// it; it then tells of the stop as if it were new, and a second fg
// continues the job. That race is the shell's, and is counted apart, once
// bash and /proc tell it from a second stop of the program's own, which
// fails; so does any stop after the second fg, which bash sends knowing of
// the stop.
struct Order {
    const char* name;
    std::vector<std::string> lines;  // typed at the shell's prompt, a short random sleep apart
    bool ctrlZ;  // at once when the last line's fg has continued the program, then fg again
};

const std::vector<Order> orders{
    {"bg; fg", {"bg; fg"}, false},
    {"bg, a sleep, fg", {"bg", "fg"}, false},
    {"bg; kill -CONT %1; fg", {"bg; kill -CONT %1; fg"}, false},
    {"fg, Ctrl-Z, fg", {"fg"}, true},
};

// A key that the shell's lines cannot show, though they may reach the test
// only after the key is typed: they hold the program's command, and else
// only the shell's commands and the program's own texts, which have none.
std::string keyNotIn(const std::string& command)
{
    for (const char* key : {"x", "q", "z", "j"}) {
        if (command.find(key) == std::string::npos) {
            return key;
        }
    }
    return "#";
}

struct Attempt {
    const Order* order;
    std::chrono::milliseconds sleep;
};

testing::AssertionResult stressOnce(const Attempt& attempt, std::size_t& shellRaces)
{
    Terminal terminal("xterm", bash);
    if (auto stop = stopAtTheFirstPause(terminal); !stop) {
        return stop;
    }
    const pid_t program = jobOf(terminal);
    const Order& order = *attempt.order;
    // Each line typed at the shell's prompt but the last one running the job
    // brings another prompt.
    const std::size_t promptsBefore = countOf(terminal.output, shellPrompt);
    std::size_t lines = 0;
    const auto typeLine = [&](const std::string& line) {
        ++lines;
        return terminal.type(line + "\r");
    };
    // Running in the foreground, not stopping: under qemu-user the first
    // thread stops before the emulator's own.
    const auto holds = [&] {
        return terminal.foreground() == program && processState(program).state != 'T';
    };
    const auto shellHasTheStoppedJob = [&] {
        return countOf(terminal.output, shellPrompt) >= promptsBefore + lines &&
               terminal.foreground() == terminal.child && stopped(program);
    };
    for (const auto& line : order.lines) {
        if (&line != &order.lines.front()) {
            std::this_thread::sleep_for(attempt.sleep);
        }
        if (auto typed = typeLine(line); !typed) {
            return typed;
        }
    }
    if (order.ctrlZ) {
        // Once the program runs again, so that the continue cannot drop the
        // stop, and before it has taken the terminal.
        if (!terminal.pollUntil(holds)) {
            return testing::AssertionFailure() << "fg did not continue the program";
        }
        if (auto typed = terminal.type("\x1a"); !typed) {
            return typed;
        }
        if (!terminal.pollUntil(shellHasTheStoppedJob)) {
            return testing::AssertionFailure() << "Ctrl-Z did not stop the program:\n"
                                               << terminal.screen.text();
        }
        if (auto typed = typeLine("fg"); !typed) {
            return typed;
        }
    }
    for (bool raced = false;; raced = true) {
        if (!terminal.pollUntil([&] { return holds() || shellHasTheStoppedJob(); })) {
            return testing::AssertionFailure() << "neither the program nor the shell took the "
                                                  "terminal:\n"
                                               << terminal.screen.text();
        }
        if (!holds()) {
            const auto race = stoppedFromTheBackground(terminal, program);
            // Its jobs -l brought a prompt.
            ++lines;
            if (!race || raced) {
                return testing::AssertionFailure()
                       << (raced ? "stopped again after a second fg: " : "") << race.message()
                       << "\nafter " << order.name;
            }
            ++shellRaces;
            if (auto typed = typeLine("fg"); !typed) {
                return typed;
            }
            continue;
        }
        if (!terminal.pollUntil([&] { return pauseModesIn(terminal.modes()); }, 3s)) {
            return testing::AssertionFailure()
                   << "the program holds the terminal in the modes " << std::oct
                   << terminal.modes().c_lflag << " (lflag, octal) after " << order.name << ":\n"
                   << terminal.screen.text();
        }
        const auto typedAt = terminal.output.size();
        const std::string key = keyNotIn(quotedCommand());
        if (auto typed = terminal.type(key); !typed) {
            return typed;
        }
        if (auto ended = terminal.waitFor(balancePrompt); !ended) {
            return ended << "\nafter " << order.name;
        }
        const auto shown = terminal.output.substr(typedAt);
        if (shown.substr(0, shown.find(balancePrompt)).find(key) != std::string::npos) {
            return testing::AssertionFailure() << "the key was shown after " << order.name << ":\n"
                                               << terminal.screen.text();
        }
        return testing::AssertionSuccess();
    }
}

// The seed of a stress test's random choices, told on standard output so
// that PLANNER_STRESS_SEED can make the same choices again.
std::uint32_t stressSeed()
{
    const char* given = std::getenv("PLANNER_STRESS_SEED");
    const auto seed =
        given != nullptr ? static_cast<std::uint32_t>(std::stoul(given)) : std::random_device{}();
    std::cout << "stress seed " << seed << " (PLANNER_STRESS_SEED=" << seed
              << " makes the same choices)\n";
    return seed;
}

// The stress tests' tries run on a thread for each core, from 4 to 16.
std::size_t stressThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 4U, 16U);
}

TEST_F(JobControl, StressOfStopsAndContinuesAtThePause)
{
    constexpr std::size_t triesOfEachOrder = 100;
    std::vector<Attempt> attempts;
    const auto seed = stressSeed();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sleeps(0, 30);
    for (std::size_t each = 0; each < triesOfEachOrder; ++each) {
        for (const auto& order : orders) {
            attempts.push_back({&order, std::chrono::milliseconds(sleeps(random))});
        }
    }
    struct Tally {
        std::size_t failures = 0;
        std::size_t shellRaces = 0;
    };
    std::map<const Order*, Tally> tallies;
    std::vector<std::string> failures;
    std::mutex results;
    sideBySide(attempts.size(), stressThreads(), [&](std::size_t index) {
        std::size_t races = 0;
        const auto outcome = stressOnce(attempts[index], races);
        const std::lock_guard<std::mutex> lock(results);
        auto& tally = tallies[attempts[index].order];
        tally.shellRaces += races;
        if (!outcome) {
            ++tally.failures;
            failures.emplace_back(outcome.message());
        }
    });
    std::size_t shellRaces = 0;
    std::ostringstream byOrder;
    for (const auto& order : orders) {
        const auto& tally = tallies[&order];
        shellRaces += tally.shellRaces;
        byOrder << "; " << order.name << ": " << tally.failures << " failures, " << tally.shellRaces
                << " shell races";
    }
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("tries", static_cast<int>(attempts.size()));
    RecordProperty("failures", static_cast<int>(failures.size()));
    RecordProperty("shellRaces", static_cast<int>(shellRaces));
    std::cout << "job-control stress: " << attempts.size() << " tries (" << triesOfEachOrder
              << " of each order), " << failures.size() << " failures, " << shellRaces
              << " shell races" << byOrder.str() << '\n';
    EXPECT_EQ(failures.size(), 0U)
        << "seed " << seed << "; the first failure: " << (failures.empty() ? "" : failures.front());
}

// Ctrl-Z typed together with what the program is about to read: the answers
// at the first question, or a key at the pause. The terminal drops its queue
// as it sends SIGTSTP, which may come at any moment between the program's
// wait for the terminal and its read; wherever it comes, the program stops,
// and the shell has its terminal back. Ctrl-Z is written after the rest, a
// drawn number of microseconds later.
struct StopRace {
    const char* name;
    const std::vector<std::string>& shell;
    bool atThePause;  // or else at the first question
};

const std::vector<StopRace> stopRaces{
    {"the answers and Ctrl-Z under bash", bash, false},
    {"the answers and Ctrl-Z under dash", dash, false},
    {"a key and Ctrl-Z at the pause under bash", bash, true},
    {"a key and Ctrl-Z at the pause under dash", dash, true},
};

testing::AssertionResult stopRaceOnce(const StopRace& race, std::chrono::microseconds gap)
{
    Terminal terminal("xterm", race.shell);
    if (auto started = startFromShell(terminal); !started) {
        return started;
    }
    std::string typed = "3 4\r";
    if (race.atThePause) {
        if (auto paused = reachFirstPause(terminal); !paused) {
            return paused;
        }
        typed = keyNotIn(quotedCommand());
    } else if (auto asked = terminal.waitFor(firstPrompt); !asked) {
        return asked;
    }
    if (auto first = terminal.type(typed); !first) {
        return first;
    }
    // A sleep would last far longer than the gap.
    for (const auto until = std::chrono::steady_clock::now() + gap;
         std::chrono::steady_clock::now() < until;) {
    }
    if (auto stop = terminal.type("\x1a"); !stop) {
        return stop;
    }
    // The pause's key may come first, and the clear take the first prompt
    // off the screen.
    if (auto prompt = terminal.waitForOutput(shellPrompt, 2); !prompt) {
        return prompt << "\nafter " << race.name << ", " << gap.count() << " us apart";
    }
    return terminal.waitForJobStopped();
}

TEST_F(JobControl, StressOfCtrlZTogetherWithInput)
{
    constexpr std::size_t triesOfEach = 100;
    const auto seed = stressSeed();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gaps(0, 100);
    std::vector<std::pair<const StopRace*, std::chrono::microseconds>> attempts;
    for (std::size_t each = 0; each < triesOfEach; ++each) {
        for (const auto& race : stopRaces) {
            attempts.emplace_back(&race, std::chrono::microseconds(gaps(random)));
        }
    }
    std::map<const StopRace*, std::size_t> failed;
    std::vector<std::string> failures;
    std::mutex results;
    sideBySide(attempts.size(), stressThreads(), [&](std::size_t index) {
        const auto& [race, gap] = attempts[index];
        const auto outcome = stopRaceOnce(*race, gap);
        const std::lock_guard<std::mutex> lock(results);
        if (!outcome) {
            ++failed[race];
            failures.emplace_back(outcome.message());
        }
    });
    std::ostringstream byRace;
    for (const auto& race : stopRaces) {
        byRace << "; " << race.name << ": " << failed[&race];
    }
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("tries", static_cast<int>(attempts.size()));
    RecordProperty("failures", static_cast<int>(failures.size()));
    std::cout << "Ctrl-Z stress: " << attempts.size() << " tries (" << triesOfEach << " of each), "
              << failures.size() << " failures" << byRace.str() << '\n';
    EXPECT_EQ(failures.size(), 0U)
        << "seed " << seed << "; the first failure: " << (failures.empty() ? "" : failures.front());
}

// Under a job-control shell: Ctrl-Z and fg at the pause bring it back, and
// at a later prompt, once the pause has let the signals go, they are the
// shell's affair alone.
TEST_F(JobControl, CtrlZAndFgAtThePauseAndAfterIt)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(stopAtTheFirstPause(terminal));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));

    ASSERT_TRUE(terminal.type("\x1a"));
    ASSERT_TRUE(terminal.waitFor("Stopped", 1));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 1));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitForJobInForeground());
    ASSERT_TRUE(terminal.type("100\r25.5\r"));
    ASSERT_TRUE(terminal.waitFor("$125.50"));
    EXPECT_EQ(terminal.output.find(readErrorMessage), std::string::npos) << terminal.screen.text();
}

// Brought back to the foreground after a stop at the pause, the program has
// the pause's modes and its prompt again, once, and the next key ends the
// pause unseen.
void resumeThePause(Terminal& terminal, const std::string& key)
{
    // In the background the program stops again, as it reads its terminal.
    ASSERT_TRUE(terminal.waitForJobStopped());
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    const termios modes = terminal.modes();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(modes.c_iflag & IXON, 0U);
    ASSERT_TRUE(terminal.type(key));
    ASSERT_TRUE(finishBalanceScreen(terminal));
    EXPECT_EQ(firstPausePrompts(terminal), 2U) << terminal.screen.text();
}

// Stopped at the pause by Ctrl-Z, and then put in the background, or at a
// terminal that had no flow control to begin with, or started with SIGCONT
// blocked, which the pause lets through to learn that the stop is over.
struct Stop {
    const char* name;
    const char* setUp;        // run by the shell before the program
    const char* command;      // typed at the shell's prompt before fg, or nothing
    const char* runner = "";  // the command that runs the program, with its blank
};

class JobControlStop : public JobControl, public testing::WithParamInterface<Stop> {};

TEST_P(JobControlStop, KeepsThePause)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(stopAtTheFirstPause(terminal, std::string(GetParam().setUp) + "; " +
                                                  GetParam().runner + quotedCommand()));
    if (*GetParam().command != '\0') {
        ASSERT_TRUE(terminal.type(std::string(GetParam().command) + "\r"));
        ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    }
    ASSERT_NO_FATAL_FAILURE(resumeThePause(terminal, "x"));
}

INSTANTIATE_TEST_SUITE_P(Stops, JobControlStop,
                         testing::Values(Stop{"CtrlZBgThenFg", "true", "bg"},
                                         Stop{"CtrlZFgWithoutFlowControl", "stty -ixon", ""},
                                         Stop{"CtrlZFgStartedWithContinueBlocked", "true", "",
                                              "env --block-signal=CONT "}),
                         cases::byName);

// SIGSTOP cannot be caught, so the pause learns of the stop only once it is
// continued; the key that follows may be Esc alone, which the pause tells by
// a wait.
TEST_F(JobControl, StopSignalThenFgKeepsThePause)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal));
    ASSERT_TRUE(reachFirstPause(terminal));
    ASSERT_TRUE(terminal.waitForJobInForeground());
    ASSERT_EQ(kill(-terminal.foreground(), SIGSTOP), 0);
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 2));
    ASSERT_NO_FATAL_FAILURE(resumeThePause(terminal, "\x1b"));
}

// In the background the pause waits to be in the foreground, stopped, as
// taking the terminal stops it there; also when it was started with SIGTTOU
// ignored, which would let it take the shell's terminal instead.
TEST_F(JobControl, PauseInTheBackgroundStopsStartedWithTtouIgnored)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(stopAtTheFirstPause(terminal, "trap '' TTOU; " + quotedCommand()));
    const termios atThePrompt = terminal.modes();
    ASSERT_TRUE(terminal.type("bg\r"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    ASSERT_TRUE(terminal.waitForJobStopped());
    EXPECT_TRUE(sameModes(terminal.modes(), atThePrompt));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// A question shown again once the program is back in the foreground after
// Ctrl-Z, its last line alone, on the line the shell left; what was typed of
// the answer before the stop is gone, and the answer typed after fg is
// taken. So also where the question waits on after an empty line, or after
// an entry that ended with a blank, the rest of its line read since, and on
// a terminal left without line mode, where the program has read what was
// typed before the stop, under bash and under dash. A SIGCONT that stopped
// nothing shows nothing, and takes nothing.
struct Typed {
    std::string awaited;  // or nothing, to type at once
    std::string keys;
};

struct QuestionStop {
    const char* name;
    std::vector<Typed> reaching;  // from the start up to the question
    const std::string& question;
    std::string typedThen;  // at the question, before Ctrl-Z
    bool ctrlZ;             // or else SIGCONT alone
    std::vector<Typed> answers;
    std::string taken;  // what shows once the answers are taken
    const std::vector<std::string>* shell = &bash;
    const char* setUp = "true";  // run by the shell before the program
};

class JobControlQuestion : public JobControl, public testing::WithParamInterface<QuestionStop> {};

// The last row of the screen that holds the text.
int lastRowWith(const Screen& screen, const std::string& text)
{
    for (int row = Terminal::rows - 1; row >= 0; --row) {
        if (screen.row(row).find(text) != std::string::npos) {
            return row;
        }
    }
    return -1;
}

void typeInTurn(Terminal& terminal, const std::vector<Typed>& steps)
{
    for (const auto& step : steps) {
        if (!step.awaited.empty()) {
            ASSERT_TRUE(terminal.waitFor(step.awaited));
        }
        ASSERT_TRUE(terminal.type(step.keys));
    }
}

TEST_P(JobControlQuestion, IsShownAgain)
{
    Terminal terminal("xterm", *GetParam().shell);
    ASSERT_TRUE(startFromShell(terminal, std::string(GetParam().setUp) + "; " + quotedCommand()));
    ASSERT_NO_FATAL_FAILURE(typeInTurn(terminal, GetParam().reaching));
    const std::string& question = GetParam().question;
    ASSERT_TRUE(terminal.waitFor(question));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    if (GetParam().ctrlZ) {
        const std::string& typed = GetParam().typedThen;
        ASSERT_TRUE(terminal.type(typed));
        // A line end shows as a move to the next line.
        ASSERT_TRUE(terminal.waitFor(question + typed.substr(0, typed.find('\r'))));
        // Long after the question, when a program whose wait had a time
        // limit would be in a read that no stop cuts short.
        ASSERT_TRUE(terminal.waitUntilWaitingForInput());
        ASSERT_TRUE(terminal.type("\x1a"));
        ASSERT_TRUE(terminal.waitFor("Stopped"));
        ASSERT_TRUE(terminal.waitForJobStopped());
        ASSERT_TRUE(terminal.type("fg\r"));
        ASSERT_TRUE(terminal.waitFor(question, 2));
        // The question alone, and nothing of what the program wrote before.
        const int row = lastRowWith(terminal.screen, question);
        EXPECT_EQ(terminal.screen.row(row),
                  question + std::string(Terminal::columns - question.size(), ' '))
            << terminal.screen.text();
        EXPECT_NE(terminal.screen.row(row - 1), std::string(Terminal::columns, ' '))
            << "a blank line before the question:\n"
            << terminal.screen.text();
    } else {
        ASSERT_EQ(kill(program, SIGCONT), 0);
        // Once the signal is no longer pending, the program has it: whatever
        // it shows for it comes before what it shows for the answer.
        ASSERT_TRUE(terminal.pollUntil([&] { return !signalPending(program, SIGCONT); }));
    }
    ASSERT_NO_FATAL_FAILURE(typeInTurn(terminal, GetParam().answers));
    ASSERT_TRUE(terminal.waitFor(GetParam().taken));
    EXPECT_EQ(countOf(terminal.screen.text(), question), GetParam().ctrlZ ? 2U : 1U)
        << terminal.screen.text();
    EXPECT_EQ(terminal.output.find(noticeStart), std::string::npos) << "an entry was refused:\n"
                                                                    << terminal.screen.text();
}

const std::vector<Typed> toTheDeposit = {
    {firstPrompt, "3\r"}, {secondPrompt, "4\r"}, {pausePrompt, "x"}, {balancePrompt, "100\r"}};
const std::vector<Typed> bothNumbers = {{"", "3\r"}, {secondPrompt, "4\r"}};
const std::vector<Typed> secondNumber = {{"", "4\r"}};
const std::vector<Typed> deposit = {{"", "25.5\r"}};

INSTANTIATE_TEST_SUITE_P(
    Questions, JobControlQuestion,
    testing::Values(
        QuestionStop{"FirstAfterCtrlZ", {}, firstPrompt, "9", true, bothNumbers, sumText("7")},
        QuestionStop{"SecondAfterCtrlZ",
                     {{firstPrompt, "3\r"}},
                     secondPrompt,
                     "9",
                     true,
                     secondNumber,
                     sumText("7")},
        QuestionStop{"DepositAfterCtrlZ", toTheDeposit, depositQuestion, "9", true, deposit,
                     "$125.50"},
        QuestionStop{
            "FirstAfterContinueAlone", {}, firstPrompt, "", false, bothNumbers, sumText("7")},
        QuestionStop{"DepositAfterContinueAlone", toTheDeposit, depositQuestion, "", false, deposit,
                     "$125.50"},
        QuestionStop{
            "FirstAfterAnEmptyLine", {}, firstPrompt, "\r", true, bothNumbers, sumText("7")},
        QuestionStop{"DepositAfterAnEmptyLine", toTheDeposit, depositQuestion, "\r", true, deposit,
                     "$125.50"},
        QuestionStop{"SecondAfterAnEntryWithATrailingBlank",
                     {{firstPrompt, "3 \r"}},
                     secondPrompt,
                     "",
                     true,
                     secondNumber,
                     sumText("7")},
        QuestionStop{"FirstLeftWithoutLineMode",
                     {},
                     firstPrompt,
                     "12",
                     true,
                     bothNumbers,
                     sumText("7"),
                     &bash,
                     "stty -icanon"},
        QuestionStop{"DepositLeftWithoutLineMode", toTheDeposit, depositQuestion, "99", true,
                     deposit, "$125.50", &bash, "stty -icanon"},
        QuestionStop{"FirstLeftWithoutLineModeUnderDash",
                     {},
                     firstPrompt,
                     "12",
                     true,
                     bothNumbers,
                     sumText("7"),
                     &dash,
                     "stty -icanon"},
        QuestionStop{"DepositLeftWithoutLineModeUnderDash", toTheDeposit, depositQuestion, "99",
                     true, deposit, "$125.50", &dash, "stty -icanon"}),
    cases::byName);

// Started from bash, stopped by Ctrl-Z at its first pause and put in the
// background, where it stops again as it takes the terminal. bash has seen
// that second stop, as it tells at the prompt that an empty line brings:
// until it has, its kill %1 sends no SIGCONT after the signal. Not set -b:
// bash then tells from its SIGCHLD handler, which may hang it in a lock
// that the handler interrupted.
testing::AssertionResult stopInTheBackground(Terminal& terminal)
{
    if (auto stop = stopAtTheFirstPause(terminal); !stop) {
        return stop;
    }
    if (auto typed = terminal.type("bg\r"); !typed) {
        return typed;
    }
    if (auto prompt = terminal.waitForOutput(shellPrompt, 3); !prompt) {
        return prompt;
    }
    if (auto stopped = terminal.waitForJobStopped(); !stopped) {
        return stopped;
    }
    if (auto typed = terminal.type("\r"); !typed) {
        return typed;
    }
    if (auto told = terminal.waitForOutput("Stopped", 2); !told) {
        return told;
    }
    return terminal.waitForOutput(shellPrompt, 4);
}

// Ctrl-Z at the pause, bg, and another job in the foreground when the
// program is continued: the terminal is not the program's, and it stops
// again at once, spending no CPU time, until fg brings its pause back.
TEST_F(JobControl, ContinuedBehindAnotherJobStopsAgain)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(stopInTheBackground(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(terminal.type("cat\r"));
    ASSERT_TRUE(terminal.pollUntil([&] {
        const pid_t job = terminal.foreground();
        return job != terminal.child && job != program;
    }));
    const long ticksBefore = processState(program).ticks;
    ASSERT_EQ(kill(program, SIGCONT), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return stopped(program); }, 5s))
        << "not stopped again, state " << processState(program).state;
    EXPECT_LE(processState(program).ticks - ticksBefore, sysconf(_SC_CLK_TCK) / 10)
        << "clock ticks of CPU time";
    // Ctrl-D ends cat.
    ASSERT_TRUE(terminal.type("\x04"));
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, 5));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// A stopped job ends when it is killed, as bash sends the signal and then
// SIGCONT: it must not stop again to put the terminal's modes back from the
// background, where the shell owns them. It is stopped by Ctrl-Z at the
// pause, or then put in the background too, where it stops again as it
// takes the terminal. Either the shell kills it, holding the terminal
// itself, its process group numbered below the program's; or the test
// does, while a later job, numbered above it, holds the terminal.
struct Kill {
    const char* name;
    const char* command;   // typed at the shell's prompt
    bool inTheBackground;  // put there after Ctrl-Z
    bool behindLaterJob;   // the command is that job, which Ctrl-D ends afterwards
    const char* report;    // what bash says of the job's end
    const char* status;    // what bash's wait gives of it
};

class JobControlKill : public JobControl, public testing::WithParamInterface<Kill> {};

TEST_P(JobControlKill, EndsTheStoppedJob)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(GetParam().inTheBackground ? stopInTheBackground(terminal)
                                           : stopAtTheFirstPause(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    const termios atThePrompt = terminal.modes();
    const auto prompts = countOf(terminal.output, shellPrompt);
    ASSERT_TRUE(terminal.type(std::string(GetParam().command) + "\r"));
    if (GetParam().behindLaterJob) {
        ASSERT_TRUE(terminal.waitForJobInForeground());
        ASSERT_EQ(kill(program, SIGTERM), 0);
        ASSERT_EQ(kill(program, SIGCONT), 0);
    }
    EXPECT_TRUE(terminal.pollUntil([&] {
        const char state = processState(program).state;
        return state == 0 || state == 'Z';
    })) << "the program's state: "
        << processState(program).state;
    if (GetParam().behindLaterJob) {
        ASSERT_TRUE(terminal.type("\x04"));
    }
    // The program's long command line, under qemu, can scroll the first
    // prompt off the screen. A failure tells where bash waits, as it told
    // of bash hung in a lock when set -b had it tell of jobs from a handler.
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, prompts + 1))
        << "bash: state " << processState(terminal.child).state << ", system call "
        << systemCall(terminal.child).value_or(SystemCall{}).number
        << "; the terminal's foreground " << terminal.foreground();
    // bash may show its prompt a moment before it sets its modes again.
    EXPECT_TRUE(terminal.pollUntil(
        [&] { return static_cast<bool>(sameModes(terminal.modes(), atThePrompt)); }));
    // Until bash has seen the job run again, its wait says the job is
    // stopped, by SIGTSTP (148) or, in the background, SIGTTOU (150), so it
    // waits again, up to the job's end. Should bash have told of the end
    // already, the job is gone for wait (127); bash tells of it on standard
    // error, which is the terminal's.
    ASSERT_TRUE(
        terminal.type("while wait %1; s=$?; [ $s -eq 148 ] || [ $s -eq 150 ]; do sleep 0.1; "
                      "done; echo \"status $s.\"\r"));
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, prompts + 2));
    const auto& text = terminal.output;
    const bool toldByWait = text.find(GetParam().status) != std::string::npos;
    const bool toldBefore = text.find("status 127.") != std::string::npos &&
                            text.find(GetParam().report) != std::string::npos;
    EXPECT_TRUE(toldByWait || toldBefore) << terminal.screen.text();
}

INSTANTIATE_TEST_SUITE_P(
    Kills, JobControlKill,
    testing::Values(
        Kill{"Terminate", "kill %1", false, false, "Terminated", "status 143."},
        Kill{"InterruptAndContinue", "kill -INT %1; kill -CONT %1", false, false, "Interrupt",
             "status 130."},
        Kill{"TerminateInTheBackground", "kill %1", true, false, "Terminated", "status 143."},
        Kill{"InterruptAndContinueInTheBackground", "kill -INT %1; kill -CONT %1", true, false,
             "Interrupt", "status 130."},
        Kill{"TerminateBehindALaterJob", "cat", true, true, "Terminated", "status 143."}),
    cases::byName);

// Past the pause, SIGTTOU has its own action again: sent at the balance
// question it stops the job, which fg brings back to finish.
TEST_F(JobControl, StopOnOutputAtTheBalanceQuestion)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal));
    ASSERT_TRUE(reachFirstPause(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    ASSERT_EQ(kill(program, SIGTTOU), 0);
    ASSERT_TRUE(terminal.waitForJobStopped(5s));
    // The screen was cleared after the pause: this prompt is its first.
    ASSERT_TRUE(terminal.waitFor(shellPrompt));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitForJobInForeground());
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// What is typed right after fg, before the program is back, is the
// answer to the question shown again: unlike the pause, which drops what was
// typed before its prompt, the question takes what waits for it.
struct TypeAhead {
    const char* name;
    std::vector<Typed> toTheQuestion;
    const std::string& question;
    const char* answer;        // typed with fg
    const std::string& taken;  // what shows once the answer is taken
};

class JobControlTypeAhead : public JobControl, public testing::WithParamInterface<TypeAhead> {};

TEST_P(JobControlTypeAhead, AfterFgAnswersTheQuestion)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal));
    ASSERT_NO_FATAL_FAILURE(typeInTurn(terminal, GetParam().toTheQuestion));
    ASSERT_TRUE(terminal.waitFor(GetParam().question));
    ASSERT_TRUE(terminal.type("\x1a"));
    ASSERT_TRUE(terminal.waitForOutput("Stopped"));
    ASSERT_TRUE(terminal.waitForJobStopped());
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, 2));
    ASSERT_TRUE(terminal.type(std::string("fg\r") + GetParam().answer));
    EXPECT_TRUE(terminal.waitFor(GetParam().taken));
    EXPECT_EQ(terminal.output.find(noticeStart), std::string::npos) << terminal.screen.text();
}

INSTANTIATE_TEST_SUITE_P(
    Questions, JobControlTypeAhead,
    testing::Values(TypeAhead{"First", {}, firstPrompt, "3\r", secondPrompt},
                    TypeAhead{"Balance",
                              {{firstPrompt, "3\r"}, {secondPrompt, "4\r"}, {pausePrompt, "x"}},
                              balancePrompt,
                              "100\r",
                              depositQuestion}),
    cases::byName);

// Started with SIGTTOU blocked, Ctrl-Z at the pause, and bg under dash, which
// puts back no modes of its own: the pause stops in the background, as it
// would take the terminal there, leaving the shell's modes and prompt alone,
// until fg brings it back. dash starts its jobs with no signal blocked, so
// GNU env blocks it for the program.
TEST_F(JobControl, PauseInTheBackgroundStopsStartedWithTtouBlocked)
{
    Terminal terminal("xterm", dash);
    ASSERT_TRUE(startFromShell(terminal, "env --block-signal=TTOU " + quotedCommand()));
    ASSERT_TRUE(reachFirstPause(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_TRUE(terminal.type("\x1a"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 2));
    ASSERT_TRUE(terminal.waitForJobStopped());
    const termios atThePrompt = terminal.modes();
    ASSERT_TRUE(terminal.type("bg\r"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    // Once the program has taken its continue.
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    EXPECT_TRUE(stopped(program)) << "the program's state: " << processState(program).state;
    EXPECT_TRUE(sameModes(terminal.modes(), atThePrompt))
        << std::oct << terminal.modes().c_lflag << " (lflag, octal)";
    EXPECT_EQ(firstPausePrompts(terminal), 1U) << terminal.screen.text();
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// Started with SIGTTIN ignored, a question read from the background fails
// instead of stopping the program: the run ends with the read's error.
TEST_F(JobControl, ReadErrorInTheBackgroundEndsTheRun)
{
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal, "trap '' TTIN; " + quotedCommand() + "&"));
    ASSERT_TRUE(terminal.waitForOutput(firstPrompt));
    ASSERT_TRUE(terminal.waitForOutput(shellPrompt, 2));
    // A foreground job that does not read leaves the entry to the program.
    ASSERT_TRUE(terminal.type("sleep 60\r"));
    ASSERT_TRUE(terminal.waitForJobInForeground());
    ASSERT_TRUE(terminal.type("3\r"));
    EXPECT_TRUE(terminal.waitForOutput(readErrorMessage));
    ASSERT_TRUE(terminal.type("\x03"));
}

}  // namespace
