#pragma once

// The steps the terminal tests share: starting the program from a shell,
// reaching its first pause, stopping it there, finishing its balance screen.
// Each step that can fail returns what happened, to be checked with
// ASSERT_TRUE, so a test ends at its first failed step instead of waiting
// out every later one.

#include "proc.hpp"
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The command line of the program under test, run by a shell.
std::vector<std::string> shellRunning(const std::string& script);

// The program's command line as a shell reads it.
std::string quotedCommand();

// An interactive bash with job control, without the user's settings.
inline const std::vector<std::string> bash{"bash", "--norc", "--noprofile", "-i"};

// An interactive dash, which puts back no modes of its own when a job stops.
inline const std::vector<std::string> dash{"dash", "-i"};

// A file of the test's own under TMPDIR, removed at the end.
class TemporaryFile {
public:
    TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Its contents, with the Windows program's CR LF line ends read as LF.
    [[nodiscard]] std::string text() const;

    std::string path;
};

// The POSIX terminal's own modes and signals are not the Windows program's
// affair, nor the Windows console's the POSIX program's.
class PosixTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        if (windowsProgram) {
            GTEST_SKIP() << "the POSIX terminal's own modes and signals";
        }
    }
};

class WindowsConsole : public testing::Test {
protected:
    void SetUp() override
    {
        if (!windowsProgram) {
            GTEST_SKIP() << "the Windows console's own events";
        }
    }
};

// How often the first pause showed its prompt, up to the balance screen.
std::size_t firstPausePrompts(const Terminal& terminal);

// Types both entries of the sum screen and waits for its pause.
[[nodiscard]] testing::AssertionResult reachFirstPause(Terminal& terminal,
                                                       const char* secondEntry = "4\r");

// From the start past the first pause, by a key, to the balance question.
[[nodiscard]] testing::AssertionResult reachBalanceScreen(Terminal& terminal);

// Waits for the shell's prompt and types the command that starts the program.
[[nodiscard]] testing::AssertionResult startFromShell(Terminal& terminal,
                                                      const std::string& command = quotedCommand());

// Started from bash, the program is stopped by Ctrl-Z at its first pause.
[[nodiscard]] testing::AssertionResult
stopAtTheFirstPause(Terminal& terminal, const std::string& command = quotedCommand());

// The program that the shell started here, its one child; 0 while it has none.
pid_t jobOf(const Terminal& terminal);

// Whether the shell's job, found stopped again at once after an fg, is
// stopped by the terminal for what it did there from the background. That
// is bash's own race: its fg comes as the job stops in the background,
// before bash has seen the stop, and so gives the job the terminal without
// the SIGCONT that would continue it. Then bash's jobs -l, typed at its
// prompt, tells a stop by SIGTTOU or SIGTTIN, and /proc shows the job
// stopped in a read, a write or an ioctl on the terminal, which the kernel
// answers so. A stop of the program's own, such as a second stop that it
// raised itself, fails, with what the two tell of it. Taken at bash's
// prompt, the step leaves bash at the next one.
[[nodiscard]] testing::AssertionResult stoppedFromTheBackground(Terminal& terminal, pid_t job);

// Waits for the program's end, which must be an exit with this status.
[[nodiscard]] testing::AssertionResult exitsWith(Terminal& terminal, int status);

// Answers the balance screen with 100 and 25.5; whatever the pause left
// behind would have made the balance something else, or a refused entry.
[[nodiscard]] testing::AssertionResult finishBalanceScreen(Terminal& terminal);
