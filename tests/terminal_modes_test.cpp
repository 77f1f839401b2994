// The terminal's modes and settings: terminals an earlier program left in
// odd modes, modes changed while the program is stopped, and standard input
// from another terminal than the session's, whose modes alone are the
// program's to change.
#include "cases.hpp"
#include "pseudo_terminal.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

using namespace std::chrono_literals;

// Terminals an earlier program left as they should not be for the program:
// waiting for more than one byte or for none, not waiting at all, or without
// canonical mode, their reads returning nothing after a while or at once, or
// waiting for more bytes than an entry has, also non-blocking, where select
// tells of nothing until they have come.
struct TerminalSetting {
    const char* name;
    const char* setting;  // for stty, or nothing
    bool nonBlocking;
    std::chrono::milliseconds time{0};  // after which a read returns nothing, as set
    bool looksAgain = false;  // the program looks again every so often, for what select hides
};

class PosixTerminalLeftTerminal : public PosixTerminal,
                                  public testing::WithParamInterface<TerminalSetting> {
protected:
    // What the shell runs first, to leave the terminal so.
    [[nodiscard]] static std::string leftSo()
    {
        return *GetParam().setting != '\0' ? std::string("stty ") + GetParam().setting : "true";
    }
};

// A read that returns nothing there is no end of the input, each question
// takes its entry as typed, and the dialogue goes on as usual, its pause
// waiting for one key. Each question is left waiting well past the
// terminal's time first, if it has one, and until the program is seen
// waiting for its entry. The terminal is left as it was.
TEST_P(PosixTerminalLeftTerminal, QuestionsWaitForTheirEntries)
{
    // The modes before and after the program, as stty tells them: the
    // program may change them as soon as it starts.
    const TemporaryFile before;
    const TemporaryFile after;
    Terminal terminal("xterm",
                      shellRunning(leftSo() + "; stty -g >'" + before.path + R"('; "$@"; s=$?; )" +
                                   "stty -g >'" + after.path + R"('; echo "status $s.")"),
                      GetParam().nonBlocking);
    ASSERT_TRUE(terminal.started());
    const auto leftWaiting = [&terminal] {
        terminal.collect(GetParam().time * 3);
        // Each look again is a run, so two looks never find the same wait.
        if (GetParam().looksAgain) {
            return testing::AssertionSuccess();
        }
        return terminal.waitUntilWaitingForInput(GetParam().time.count() > 0);
    };
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    ASSERT_TRUE(leftWaiting());
    ASSERT_TRUE(terminal.type("3\r"));
    ASSERT_TRUE(terminal.waitFor(secondPrompt));
    ASSERT_TRUE(terminal.type("4\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    ASSERT_TRUE(leftWaiting());
    ASSERT_TRUE(finishBalanceScreen(terminal));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.type("y"));
    ASSERT_TRUE(terminal.waitFor("status 0."));
    EXPECT_EQ(terminal.output.find(readErrorMessage), std::string::npos) << terminal.output;
    EXPECT_EQ(terminal.output.find(firstLine(inputEndedMessage)), std::string::npos)
        << terminal.output;
    EXPECT_FALSE(before.text().empty());
    EXPECT_EQ(after.text(), before.text());
}

// The terminal closes at a question, with SIGHUP ignored: the terminal's
// reads return nothing from then on, which is the end of the input, however
// the terminal was left; the program must end, not wait or spin.
TEST_P(PosixTerminalLeftTerminal, HangUpAtAQuestionEndsTheInput)
{
    Terminal terminal("xterm", shellRunning(leftSo() + "; trap '' HUP; exec \"$@\""),
                      GetParam().nonBlocking);
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    terminal.hangUp();
    EXPECT_TRUE(exitsWith(terminal, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PosixTerminalLeftTerminal,
    testing::Values(TerminalSetting{"Canonical", "sane", false},
                    TerminalSetting{"NoMinimum", "min 0", false},
                    TerminalSetting{"MinimumOfFour", "min 4", false},
                    TerminalSetting{"NonBlocking", "", true},
                    TerminalSetting{"HalfSecondTime", "-icanon min 0 time 5", false, 500ms},
                    TerminalSetting{"NoTime", "-icanon min 0 time 0", false},
                    TerminalSetting{"MinimumOfTwo", "-icanon min 2", false},
                    TerminalSetting{"MinimumOfFive", "-icanon min 5", false},
                    // Enter comes as CR, which ends a line as LF does.
                    TerminalSetting{"CarriageReturns", "-icanon -icrnl", false},
                    TerminalSetting{"NonBlockingMinimumOfFive", "-icanon min 5 time 0", true,
                                    std::chrono::milliseconds(0), true}),
    cases::byName);

// dash, unlike bash, leaves the terminal as a stopped program left it: it
// must be as it was before the pause, at the second stop in one pause too.
TEST_F(PosixTerminal, StoppedDuringThePauseLeavesTheTerminalAsItWas)
{
    Terminal terminal("xterm", {"dash", "-i"});
    ASSERT_TRUE(startFromShell(terminal));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    const termios before = terminal.modes();
    ASSERT_TRUE(reachFirstPause(terminal));
    for (std::size_t stop = 1; stop <= 2; ++stop) {
        ASSERT_TRUE(terminal.type("\x1a"));
        ASSERT_TRUE(terminal.waitFor(shellPrompt, 1 + stop));
        EXPECT_TRUE(sameModes(terminal.modes(), before)) << "at stop " << stop;
        ASSERT_TRUE(terminal.type("fg\r"));
        ASSERT_TRUE(terminal.waitFor(pausePrompt, 1 + stop));
    }
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// Under dash, modes set at the shell's prompt while the program is stopped at
// the pause are the shell's from then on: the pause takes them up when fg
// brings it back, and leaves them so once it ends.
TEST_F(PosixTerminal, ModesSetWhileStoppedAtThePauseStay)
{
    Terminal terminal("xterm", dash);
    ASSERT_TRUE(stopAtTheFirstPause(terminal));
    ASSERT_TRUE(terminal.type("stty intr ^G -ixon\r"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    const termios set = terminal.modes();
    ASSERT_EQ(set.c_cc[VINTR], '\a');
    ASSERT_EQ(set.c_iflag & IXON, 0U);
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    const termios after = terminal.modes();
    EXPECT_TRUE(sameModes(after, set)) << "intr " << static_cast<int>(after.c_cc[VINTR])
                                       << ", iflag " << std::oct << after.c_iflag << " (octal)";
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// Under dash, modes set at the shell's prompt while the program is stopped at
// the pause stay once a signal sent there ends it: dash sends no SIGCONT with
// it, and fg continues the program only for it to end, which takes the
// terminal neither again for the pause nor back to the modes of before.
TEST_F(PosixTerminal, ModesSetWhileStoppedStayWhenTheStoppedProgramIsKilled)
{
    Terminal terminal("xterm", dash);
    ASSERT_TRUE(stopAtTheFirstPause(terminal));
    const pid_t program = jobOf(terminal);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(terminal.type("stty -echo\r"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 3));
    const termios set = terminal.modes();
    ASSERT_EQ(set.c_lflag & ECHO, 0U);
    ASSERT_TRUE(terminal.type("kill -TERM %1\r"));
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 4));
    ASSERT_TRUE(signalPending(program, SIGTERM));
    ASSERT_TRUE(terminal.type("fg\r"));
    ASSERT_TRUE(terminal.pollUntil([&] {
        const char state = processState(program).state;
        return state == 0 || state == 'Z';
    })) << "the program's state: "
        << processState(program).state;
    ASSERT_TRUE(terminal.waitFor(shellPrompt, 5));
    EXPECT_TRUE(sameModes(terminal.modes(), set))
        << "lflag " << std::oct << terminal.modes().c_lflag;
}

// The terminal's modes changed from outside while the program is stopped at
// the pause by SIGSTOP, which it cannot see: back in the foreground it finds
// them changed, however little, shows its prompt again and takes the pause's
// modes again. Each case changes one field, so that the modes differ from the
// pause's in that field alone; or the shell's modes are set again, where the
// program was started with SIGCONT blocked, which the pause lets through.
struct ModeChange {
    const char* name;
    const char* setUp;  // run by the shell before the program
    void (*change)(termios&);
    const char* runner = "";  // the command that runs the program, with its blank
};

class PosixTerminalModeChange : public PosixTerminal,
                                public testing::WithParamInterface<ModeChange> {};

TEST_P(PosixTerminalModeChange, TakesThePauseUpAgain)
{
    Terminal terminal("xterm", shellRunning(std::string(GetParam().setUp) + "; exec " +
                                            GetParam().runner + "\"$@\""));
    ASSERT_TRUE(reachFirstPause(terminal));
    const termios pause = terminal.modes();
    ASSERT_TRUE(pauseModesIn(pause));
    ASSERT_EQ(kill(terminal.child, SIGSTOP), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return stopped(terminal.child); }));
    termios changed = pause;
    GetParam().change(changed);
    ASSERT_TRUE(setModes(terminal.child, changed));
    ASSERT_FALSE(sameModes(terminal.modes(), pause)) << "the terminal kept no change";
    ASSERT_EQ(kill(terminal.child, SIGCONT), 0);
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    EXPECT_TRUE(sameModes(terminal.modes(), pause));
    const auto typedAt = terminal.output.size();
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
    const auto shown = terminal.output.substr(typedAt);
    EXPECT_EQ(shown.substr(0, shown.find(balancePrompt)).find('x'), std::string::npos) << "echoed";
    EXPECT_EQ(firstPausePrompts(terminal), 2U) << terminal.screen.text();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PosixTerminalModeChange,
    testing::Values(
        ModeChange{"InputBitAdded", "true", [](termios& modes) { modes.c_iflag |= IXANY; }},
        ModeChange{"InputBitRemoved", "true", [](termios& modes) { modes.c_iflag &= ~ICRNL; }},
        ModeChange{"OutputBitAdded", "true", [](termios& modes) { modes.c_oflag |= OFILL; }},
        ModeChange{"OutputBitRemoved", "true", [](termios& modes) { modes.c_oflag &= ~ONLCR; }},
        ModeChange{"ControlBitAdded", "stty -hupcl",
                   [](termios& modes) { modes.c_cflag |= HUPCL; }},
        ModeChange{"ControlBitRemoved", "stty hupcl",
                   [](termios& modes) { modes.c_cflag &= ~HUPCL; }},
        ModeChange{"LocalBitAdded", "true", [](termios& modes) { modes.c_lflag |= ECHOPRT; }},
        ModeChange{"LocalBitRemoved", "true", [](termios& modes) { modes.c_lflag &= ~ECHOCTL; }},
        ModeChange{"CharacterRaised", "true", [](termios& modes) { modes.c_cc[VTIME] = 5; }},
        ModeChange{"CharacterLowered", "true", [](termios& modes) { modes.c_cc[VMIN] = 0; }},
        ModeChange{"ShellsModesStartedWithContinueBlocked", "true",
                   [](termios& modes) {
                       modes.c_iflag |= IXON;
                       modes.c_lflag |= ICANON | ECHO | IEXTEN;
                   },
                   "env --block-signal=CONT "}),
    cases::byName);

// On a terminal left without canonical mode, its reads returning nothing at
// once, with standard output a file: the program neither pauses nor clears,
// but still reads the terminal as one, and waits for each entry.
TEST_F(PosixTerminal, LeftTerminalWithOutputToAFileWaitsForTheEntries)
{
    Terminal terminal("xterm", shellRunning(R"(stty -icanon min 0 time 0; "$@" >/dev/null;)"
                                            R"( echo "status $?.")"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    ASSERT_TRUE(terminal.type("3\r4\r100\r25.5\r"));
    EXPECT_TRUE(terminal.waitFor("status 0."));
}

// A second pseudo-terminal, for standard input. Both its sides are held
// here alone, so that closing them hangs it up; its echo is read as it
// comes, so that it never fills.
class OtherTerminal {
public:
    OtherTerminal()
    {
        path = terminal.name;
        if (terminal.opened()) {
            slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            fcntl(master(), F_SETFL, fcntl(master(), F_GETFL) | O_NONBLOCK);
        }
    }
    OtherTerminal(const OtherTerminal&) = delete;
    OtherTerminal& operator=(const OtherTerminal&) = delete;
    ~OtherTerminal() { hangUp(); }

    [[nodiscard]] bool opened() const { return slave >= 0; }

    [[nodiscard]] termios modes() const
    {
        termios modes{};
        tcgetattr(slave, &modes);
        return modes;
    }

    [[nodiscard]] bool setModes(const termios& modes) const
    {
        return tcsetattr(slave, TCSANOW, &modes) == 0;
    }

    [[nodiscard]] bool type(const std::string& keys)
    {
        char bytes[256];
        for (ssize_t count = 0; (count = read(master(), bytes, sizeof bytes)) > 0;) {
            echoed.append(bytes, static_cast<std::size_t>(count));
        }
        return write(master(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    void hangUp()
    {
        if (slave >= 0) {
            close(slave);
            slave = -1;
        }
        terminal.close();
    }

    std::string path;
    std::string echoed;

private:
    [[nodiscard]] int master() const { return terminal.master; }

    PseudoTerminal terminal;
    int slave = -1;
};

// Standard input from a second terminal, which an earlier program left
// without canonical mode and with IXANY, and standard output on the
// session's own terminal, left without canonical mode too: the program
// looks at, changes and puts back the modes of standard input's terminal
// alone, through a dropped stop, a continue at the pause and a hang-up.
TEST_F(PosixTerminal, InputFromAnotherTerminalKeepsToItsModes)
{
    OtherTerminal other;
    ASSERT_TRUE(other.opened());
    termios left = other.modes();
    left.c_iflag |= IXANY;
    left.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    left.c_cc[VMIN] = 0;
    left.c_cc[VTIME] = 0;
    ASSERT_TRUE(other.setModes(left));
    left = other.modes();

    Terminal terminal("xterm", shellRunning("stty -icanon; exec \"$@\" <" + other.path));
    ASSERT_TRUE(terminal.waitFor(firstPrompt));
    const termios shownOn = terminal.modes();
    // Without job control, a stop is dropped.
    ASSERT_EQ(kill(terminal.child, SIGTSTP), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return !signalPending(terminal.child, SIGTSTP); }));
    ASSERT_TRUE(other.type("3\r4\r"));
    ASSERT_TRUE(terminal.waitFor(pausePrompt));
    ASSERT_TRUE(terminal.pollUntil([&] { return pauseModesIn(other.modes()); }))
        << "not the pause's modes on standard input's terminal";
    EXPECT_NE(other.modes().c_iflag & IXANY, 0U) << "the pause's modes are not made of its own";
    EXPECT_TRUE(sameModes(terminal.modes(), shownOn));
    ASSERT_EQ(kill(terminal.child, SIGCONT), 0);
    ASSERT_TRUE(terminal.pollUntil([&] { return !signalPending(terminal.child, SIGCONT); }));
    ASSERT_TRUE(other.type("x"));
    ASSERT_TRUE(terminal.waitFor(balancePrompt));
    EXPECT_EQ(firstPausePrompts(terminal), 1U) << terminal.screen.text();
    EXPECT_TRUE(sameModes(other.modes(), left));
    EXPECT_TRUE(sameModes(terminal.modes(), shownOn));
    ASSERT_TRUE(other.type("100\r"));
    ASSERT_TRUE(terminal.waitFor(depositQuestion));
    other.hangUp();
    EXPECT_TRUE(exitsWith(terminal, 1));
    EXPECT_EQ(other.echoed.find('x'), std::string::npos) << "the key was shown";
}

// A job in the background of the session's terminal, with standard input
// from another one: whichever job has the session's terminal, the pause
// puts back the modes of standard input's terminal, which no job owns.
TEST_F(PosixTerminal, InTheBackgroundWithInputFromAnotherTerminal)
{
    OtherTerminal other;
    ASSERT_TRUE(other.opened());
    const termios before = other.modes();
    Terminal terminal("xterm", bash);
    ASSERT_TRUE(startFromShell(terminal, quotedCommand() + " <" + other.path + " &"));
    ASSERT_TRUE(terminal.waitForOutput(firstPrompt));
    const pid_t program = jobOf(terminal);
    ASSERT_TRUE(other.type("3\r4\r"));
    ASSERT_TRUE(terminal.waitForOutput(pausePrompt));
    ASSERT_TRUE(terminal.pollUntil([&] { return pauseModesIn(other.modes()); }));
    ASSERT_TRUE(other.type("x"));
    ASSERT_TRUE(terminal.waitForOutput(balancePrompt));
    EXPECT_TRUE(sameModes(other.modes(), before));
    ASSERT_TRUE(other.type("100\r25.5\r"));
    ASSERT_TRUE(terminal.waitForOutput(pausePrompt, 2));
    ASSERT_TRUE(terminal.pollUntil([&] { return pauseModesIn(other.modes()); }));
    ASSERT_TRUE(other.type("y"));
    ASSERT_TRUE(terminal.pollUntil([&] {
        const char state = processState(program).state;
        return state == 0 || state == 'Z';
    }));
    EXPECT_TRUE(sameModes(other.modes(), before));
}

}  // namespace
