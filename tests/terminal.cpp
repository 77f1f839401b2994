/*
 * Runs a command on a pseudo-terminal and plays the user at it. The constructor forks the child
 * onto the terminal, and the test keeps the master side: type writes keys there, and receive reads
 * what comes back into both output and screen. waitFor, settle and finish read through receive,
 * directly or by collect, so output and screen move on as they wait.
 */
#include "terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Overlapping matches count too: "aa" is in "aaa" twice.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

bool sameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Terminal::Terminal(const char* term, std::vector<std::string> command)
{
    winsize size{rows, columns, 0, 0};
    child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        setenv("TERM", term, 1);
        setenv("PS1", shellPrompt, 1);
        auto argv = argumentVector(command);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails; _exit keeps the forked copy of the test from running its
        // exit handlers.
        _exit(127);
    }
}

Terminal::~Terminal()
{
    // Once finish has reaped the child, its process ID may belong to another process.
    if (child > 0 && !exited) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) {
        close(master);
    }
}

// Text already on the screen counts, so a prompt's second showing needs times = 2.
bool Terminal::waitFor(const std::string& text, std::size_t times,
                       std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (occurrences(screen.text(), text) < times) {
        if (!receive(deadline)) {
            return false;
        }
    }
    return true;
}

// Returns once the modes have held for a second, each change starting that second anew, or after
// about 20 seconds.
void Terminal::settle()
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

void Terminal::collect(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (receive(deadline)) {
    }
}

void Terminal::type(const std::string& keys) const
{
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void Terminal::hangUp()
{
    close(master);
    master = -1;
}

termios Terminal::modes() const
{
    termios current{};
    tcgetattr(master, &current);
    return current;
}

int Terminal::finish(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        // Reading lets a child blocked on a full terminal write on and exit.
        collect(50ms);
    }
    exited = true;
    collect(100ms);
    return status;
}

bool Terminal::receive(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd from{master, POLLIN, 0};
    // Less than a millisecond left rounds to 0 and ends the wait; a negative timeout would make
    // poll wait without limit.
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
