/*
 * Runs a command in a pseudo-terminal and lets a test type at it, watch it and wait on it. All the
 * waits come down to receive, which appends the bytes it reads to output and feeds them to screen,
 * so a test that waits for a stop or an exit still gathers what the program writes meanwhile.
 * pollUntil repeats a condition between short reads, while waitUntilShown also gives up early once
 * two quiet looks by awaitsInputNow agree. finish reaps the child and sets exited, on which the
 * destructor relies to leave that process number alone.
 */
#include "terminal.hpp"

#include "proc.hpp"
#include "spawn.hpp"
#include "texts.hpp"
#include "waiting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The processes of the session but its leader, the shell.
std::vector<Process> othersInSession(pid_t session)
{
    auto others = processesOfSession(session);
    // A session's number is the process number of its leader, so this comparison finds the shell.
    others.erase(
        std::remove_if(others.begin(), others.end(),
                       [session](const Process& process) { return process.pid == session; }),
        others.end());
    return others;
}

// Whether the processes of the session, the shell's aside, are all stopped.
bool jobStopped(pid_t session)
{
    const auto others = othersInSession(session);
    // all_of holds for an empty list, so without the first test a session with no job would count
    // as stopped.
    return !others.empty() && std::all_of(others.begin(), others.end(), [](const Process& process) {
        return stopped(process.pid);
    });
}

}  // namespace

Terminal::Terminal(const char* term, const std::vector<std::string>& command, bool nonBlocking)
{
    // If the pseudo-terminal did not open, child stays -1 and started() is false.
    if (terminal.opened()) {
        child = spawnCommand(command, -1, -1, -1,
                             {std::string("TERM=") + term, std::string("PS1=") + shellPrompt},
                             terminal.name.c_str(), nonBlocking);
    }
}

// A program that a failing test leaves behind in a job of its own, perhaps
// spinning, would take a core from the tests that follow.
Terminal::~Terminal()
{
    // The guard matters: kill with -1 would signal every process the user may signal.
    if (child > 0) {
        for (const auto& process : othersInSession(child)) {
            kill(process.pid, SIGKILL);
        }
        // Once finish has reaped the child, its number may belong to another process.
        if (!exited) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

testing::AssertionResult Terminal::waitFor(const std::string& text, std::size_t times,
                                           std::chrono::milliseconds timeout)
{
    return waitUntilShown([this] { return screen.text(); }, text, times, timeout);
}

testing::AssertionResult Terminal::waitForOutput(const std::string& text, std::size_t times)
{
    // These are the raw bytes, so an escape sequence in the middle of the text keeps it from
    // matching.
    return waitUntilShown([this] { return output; }, text, times, 20s);
}

testing::AssertionResult Terminal::waitUntilShown(const std::function<std::string()>& shown,
                                                  const std::string& text, std::size_t times,
                                                  std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::string> quiet;
    while (countOf(shown(), text) < times) {
        // The slice of 50 ms sets the pace of the quiet looks. Bytes that arrive show that the
        // program has run since the last look, so that look no longer counts.
        if (receive(std::min(deadline, std::chrono::steady_clock::now() + 50ms))) {
            quiet.reset();
            continue;
        }
        const bool ended = closed || std::chrono::steady_clock::now() >= deadline;
        // The first quiet look only fills quiet, and a second, equal one ends the wait, so giving
        // up early takes at least two silent slices.
        if (!ended && !awaitsInputNow(quiet)) {
            continue;
        }
        return testing::AssertionFailure()
               << (ended ? "waited " + std::to_string(timeout.count()) + " ms"
                         : std::string("the program waits for input"))
               << " for " << testing::PrintToString(text)
               << (times > 1 ? " to show " + std::to_string(times) + " times" : "")
               << "; the screen:\n"
               << screen.text();
    }
    return testing::AssertionSuccess();
}

bool Terminal::awaitsInputNow(std::optional<std::string>& before, bool timeLimitAllowed) const
{
    if (windowsProgram || !terminal.opened()) {
        before.reset();
        return false;
    }
    // No answer here is taken as not waiting, which keeps the caller polling until its deadline.
    const auto typed = typedInputWaits(terminal.name);
    if (!typed) {
        before.reset();
        return false;
    }
    const bool inputReady = *typed;
    const termios current = modes();
    // Outside canonical mode a nonzero VTIME puts a time limit on a read, so such a read may end
    // without a key.
    const Reads reads{(current.c_lflag & ICANON) == 0 && current.c_cc[VTIME] != 0,
                      timeLimitAllowed};
    // Typed bytes still unread mean the program has yet to act on them, so it is not idle,
    // whatever its processes show.
    auto now = inputReady ? std::nullopt : sessionAwaitingInput(child, terminal.name, reads);
    // Two empty optionals compare equal, so now must hold a value too, or two failed looks would
    // pass as agreement.
    const bool same = now && before == now;
    before = std::move(now);
    return same;
}

testing::AssertionResult Terminal::waitUntilWaitingForInput(bool timeLimitAllowed)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<std::string> quiet;
    while (!awaitsInputNow(quiet, timeLimitAllowed)) {
        // awaitsInputNow is always false for the Windows program, so this fails at once instead of
        // after 20 s.
        if (windowsProgram || std::chrono::steady_clock::now() >= deadline) {
            return testing::AssertionFailure()
                   << "the program does not wait for input; the screen:\n"
                   << screen.text();
        }
        if (receive(std::min(deadline, std::chrono::steady_clock::now() + 10ms))) {
            quiet.reset();
        }
    }
    return testing::AssertionSuccess();
}

void Terminal::settle()
{
    if (!windowsProgram) {
        return;
    }
    static_cast<void>(pollUntil([this] { return (modes().c_lflag & ICANON) == 0; }, 20s));
}

bool Terminal::pollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the time, so it is asked at least once even with a timeout of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Besides pacing the loop, this drains the terminal, so the program does not block on a
        // full buffer while a test waits.
        collect(2ms);
    }
    return true;
}

void Terminal::collect(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    // Ends at the deadline even if output keeps coming, and earlier once the terminal is closed.
    while (receive(deadline)) {
    }
}

testing::AssertionResult Terminal::type(const std::string& keys) const
{
    // A short write fails too, so no test goes on with half its keys typed.
    if (write(terminal.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        return testing::AssertionFailure()
               << "could not type " << testing::PrintToString(keys) << ": " << std::strerror(errno);
    }
    return testing::AssertionSuccess();
}

pid_t Terminal::foreground() const
{
    return tcgetpgrp(terminal.master);
}

testing::AssertionResult Terminal::waitForJobInForeground(std::chrono::milliseconds timeout)
{
    if (pollUntil(
            [this] {
                // A failed tcgetpgrp gives -1, and the shell, as session leader, has its own
                // number as its group, so neither counts as a job.
                const pid_t job = foreground();
                return job > 0 && job != child;
            },
            timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no job in the foreground; the screen:\n"
                                       << screen.text();
}

testing::AssertionResult Terminal::waitForJobStopped(std::chrono::milliseconds timeout)
{
    if (pollUntil([this] { return jobStopped(child); }, timeout)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the job did not stop; the screen:\n" << screen.text();
}

void Terminal::hangUp()
{
    terminal.close();
}

termios Terminal::modes() const
{
    // Zeroed first, so a failed tcgetattr gives no flags instead of stray memory.
    termios current{};
    tcgetattr(terminal.master, &current);
    return current;
}

testing::AssertionResult Terminal::finish(int& status, std::chrono::milliseconds timeout)
{
    // Any other number would wait for another child of the test.
    if (child <= 0) {
        return testing::AssertionFailure() << "no program was started to wait for";
    }
    pid_t waited = 0;
    int error = 0;
    // waitpid gives 0 while the child runs and -1 with EINTR when a signal interrupts it, and both
    // mean asking again. errno is kept at once, before later calls can change it.
    const auto ended = [&] {
        waited = waitpid(child, &status, WNOHANG);
        error = errno;
        return waited != 0 && !(waited == -1 && error == EINTR);
    };
    if (!pollUntil(ended, timeout)) {
        return testing::AssertionFailure()
               << "still running after " << timeout.count() << " ms; the screen:\n"
               << screen.text();
    }
    if (waited == -1) {
        // Nothing of the test's is left there to end.
        exited = true;
        return testing::AssertionFailure()
               << "could not wait for the program: " << std::strerror(error);
    }
    exited = true;
    // The last output may still be in the terminal after the process has ended.
    collect(100ms);
    return testing::AssertionSuccess();
}

bool Terminal::receive(std::chrono::steady_clock::time_point deadline)
{
    // The cast drops fractions, so with 0.9 ms left the time counts as over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd from{terminal.master, POLLIN, 0};
    // poll also gives 1 for a hang-up without data, and the read below then tells of the closing.
    if (left.count() <= 0 || poll(&from, 1, static_cast<int>(left.count())) != 1) {
        return false;
    }
    char buffer[4096];
    // Linux fails this read with EIO once the last descriptor of the other side is closed.
    const auto count = read(terminal.master, buffer, sizeof buffer);
    if (count <= 0) {
        closed = true;
        return false;
    }
    const std::string bytes(buffer, static_cast<std::size_t>(count));
    output += bytes;
    // A read can end anywhere, so an escape sequence may reach the screen in two pieces.
    screen.feed(bytes);
    return true;
}
