#pragma once

#include "modes.hpp"
#include "program.hpp"
#include "pseudo_terminal.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

// The prompt of a shell started in the terminal.
inline constexpr char shellPrompt[] = "shell> ";

// A command run in a pseudo-terminal, typed at, and read back as the
// terminal receives it. Every wait is bounded, so a program that hangs fails
// instead of stalling the run.
class Terminal {
public:
    // A non-blocking terminal is one that an earlier program left so.
    explicit Terminal(const char* term, const std::vector<std::string>& command = programCommand,
                      bool nonBlocking = false);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    [[nodiscard]] bool started() const { return child > 0; }

    // Reads until the text stands on the screen, as often as asked; a
    // failure shows the screen. The wait ends early once the text cannot
    // come: the program waits for input, and all it wrote has been read,
    // as a second look a moment later, with nothing run in between, tells.
    testing::AssertionResult waitFor(const std::string& text, std::size_t times = 1,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Waits until the program has taken what was typed and the signals sent
    // to it, and waits for input again, as /proc tells of the native
    // program; with the time limit allowed, also where it waits for the rest
    // of a key. Not for the Windows program.
    testing::AssertionResult waitUntilWaitingForInput(bool timeLimitAllowed = false);

    // As waitFor, but counts in every byte received, where nothing scrolls away.
    testing::AssertionResult waitForOutput(const std::string& text, std::size_t times = 1);

    // Under Wine, waits until Wine's console has taken the terminal over,
    // which it does once, after the program's first output, by leaving
    // canonical mode: a key typed before then arrives in the wrong mode. A
    // person is never that quick. The native program needs no such wait.
    void settle();

    // Gathers whatever arrives within the time, for checking what did not.
    void collect(std::chrono::milliseconds time);

    // Checks again every few milliseconds, gathering what arrives meanwhile;
    // false if it is still not so after the time.
    [[nodiscard]] bool pollUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

    [[nodiscard]] testing::AssertionResult type(const std::string& keys) const;

    // The process group that has the terminal: a job, or the shell.
    [[nodiscard]] pid_t foreground() const;

    // Waits until a job of the shell started here has the terminal, as after fg.
    testing::AssertionResult
    waitForJobInForeground(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Waits until every process of the terminal's session but the shell is
    // stopped. The shell tells of a stop once the job's first process
    // stopped, and a program that stops later, or reads in the background
    // as a job is brought back, may miss the SIGCONT that comes too soon.
    testing::AssertionResult
    waitForJobStopped(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Closes the terminal, as when its window is closed.
    void hangUp();

    [[nodiscard]] termios modes() const;

    // Waits for the program's end and gives its wait status. Fails where
    // there is none to give: the program still runs after the time, or the
    // wait itself fails, as where no program was started or its end was
    // taken already.
    [[nodiscard]] testing::AssertionResult
    finish(int& status, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    static constexpr unsigned short rows = PseudoTerminal::rows;
    static constexpr unsigned short columns = PseudoTerminal::columns;

    pid_t child = -1;
    std::string output;  // every byte the terminal received
    Screen screen{rows, columns};

private:
    bool receive(std::chrono::steady_clock::time_point deadline);

    testing::AssertionResult waitUntilShown(const std::function<std::string()>& shown,
                                            const std::string& text, std::size_t times,
                                            std::chrono::milliseconds timeout);

    // Whether every process of the session waits for input, the same as
    // when last asked, and remembers this answer for the next question.
    bool awaitsInputNow(std::optional<std::string>& before, bool timeLimitAllowed = false) const;

    PseudoTerminal terminal;
    bool closed = false;  // every process holding the terminal has closed it
    bool exited = false;
};
