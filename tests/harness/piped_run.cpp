/*
 * Runs a command on three pipes and watches it from one loop until it ends or has to be stopped.
 * Each round looks for the process's end, reads what it wrote, writes the entries that have become
 * due, and then judges from its CPU time, its state and its wait for input whether it is stuck.
 * The judgement comes last because a wait for input counts as unasked once the output is read and
 * no entry is due.
 */
#include "piped_run.hpp"

#include "program.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void addFlag(int file, int flag)
{
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) | flag);
}

bool hasFlag(int file, int flag)
{
    return (fcntl(file, F_GETFL) & flag) != 0;
}

int unread(int pipe)
{
    int count = 0;
    return ioctl(pipe, FIONREAD, &count) == 0 ? count : 0;
}

// Fills the pipe to the brim, from its smallest size; returns how much it took.
std::size_t fill(int pipe)
{
    fcntl(pipe, F_SETPIPE_SZ, 4096);
    const std::string block(4096, '#');
    std::size_t filled = 0;
    // The write end must be non-blocking already, or the write to a full pipe would wait here for
    // good.
    for (ssize_t written = 0; (written = write(pipe, block.data(), block.size())) > 0;) {
        filled += static_cast<std::size_t>(written);
    }
    return filled;
}

// Where the output shows the entry's awaited text, past where the entry
// before found its own; npos while it does not, or while the program has
// not read all written before.
std::size_t due(const Entry& entry, const std::string& out, std::size_t from, int input)
{
    // An empty awaited text is found at from itself, so such an entry is due as soon as the pipe
    // is empty.
    return unread(input) != 0 ? std::string::npos : out.find(entry.awaited, from);
}

}  // namespace

pid_t programOf(pid_t started, bool traced)
{
    if (!traced) {
        return started;
    }
    return onlyChild(started);
}

// The descriptor must be non-blocking, or the last read would wait for more.
bool readAvailable(int file, std::string& into)
{
    char buffer[4096];
    for (;;) {
        const auto count = read(file, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
        } else {
            // Linux reports EIO on a terminal's master side once the other side is closed, so it
            // counts as the end, like a read of 0 bytes. EAGAIN means there is nothing now.
            return count < 0 && errno != EIO;
        }
    }
}

bool writeAll(int file, const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto written = write(file, text.data() + at, text.size() - at);
        if (written <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(written);
    }
    return true;
}

std::string describe(int status, bool hung, bool spun, bool waitedUnasked, double cpuSeconds)
{
    std::ostringstream text;
    // The reasons for stopping a run come before its status: a stopped run was killed, and would
    // otherwise be told as ended by SIGKILL.
    if (hung) {
        text << "hung (still running after " << runSeconds << " s, " << cpuSeconds << " s of CPU)";
    } else if (spun) {
        text << "spun (" << cpuSeconds << " s of CPU)";
    } else if (waitedUnasked) {
        text << "waited for input that no prompt had asked for";
    } else if (WIFSIGNALED(status)) {
        text << "ended by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
             << ")";
    } else {
        text << "exit status " << WEXITSTATUS(status);
    }
    return text.str();
}

PipedOutcome runPiped(const std::vector<std::string>& command, const std::vector<Entry>& entries,
                      const PipeOptions& options)
{
    PipedOutcome outcome;
    int in[2];
    int out[2];
    int err[2];
    // Without O_CLOEXEC the program would inherit the write end of its own input, and closing it
    // here would not end that input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return outcome;
    }
    if (options.nonBlockingInput) {
        addFlag(in[0], O_NONBLOCK);
    }
    if (options.nonBlockingOutput || options.fullOutput) {
        addFlag(out[1], O_NONBLOCK);
    }
    const std::size_t filler = options.fullOutput ? fill(out[1]) : 0;
    addFlag(out[0], O_NONBLOCK);
    addFlag(err[0], O_NONBLOCK);
    const pid_t started = spawnCommand(command, in[0], out[1], err[1], options.environment);
    // This process keeps the program's ends of the pipes, to tell their
    // flags afterwards: the program shares their descriptions.
    close(err[1]);

    const auto start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    std::size_t shown = 0;
    bool inputOpen = true;
    bool released = !options.fullOutput;
    rusage usage{};
    while (started > 0) {
        // Asked before the reads, so that once the process has ended, the reads after it find all
        // it wrote.
        const bool ended = wait4(started, &outcome.status, WNOHANG, &usage) == started;
        if (released) {
            readAvailable(out[0], outcome.out);
        }
        readAvailable(err[0], outcome.err);
        if (ended) {
            readAvailable(out[0], outcome.out);
            break;
        }
        const pid_t program = programOf(started, options.traced);
        // Asleep: on a full pipe, that is waiting to write.
        released = released || (program > 0 && processState(program).state == 'S');
        for (std::size_t at = 0;
             inputOpen && next < entries.size() &&
             (at = due(entries[next], outcome.out, shown, in[1])) != std::string::npos;
             ++next) {
            // The next search starts past this match: 7 characters found at 10 set it to 17, so
            // the same prompt must show again to count twice.
            shown = at + entries[next].awaited.size();
            // The pipe is empty here, and its read end is also open in this process, so a program
            // that has ended causes no SIGPIPE.
            writeAll(in[1], entries[next].text);
        }
        if (inputOpen && next == entries.size()) {
            close(in[1]);
            inputOpen = false;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        outcome.hung = elapsed.count() > runSeconds;
        // A tracer may not have started its child yet; then there is no CPU time to judge.
        outcome.spun = program > 0 && cpuSecondsSoFar(program) > spinSeconds;
        const auto stillDue = [&] {
            return due(entries[next], outcome.out, shown, in[1]) != std::string::npos;
        };
        // An open input means that entries are left, as it is closed above after the last one;
        // stillDue relies on this to index entries.
        if (program > 0 && released && inputOpen && unread(in[1]) == 0 && !stillDue()) {
            // Stuck when it waits for input, none is due, and it wrote
            // nothing more in the meantime: its writes to a pipe are
            // readable at once.
            const auto wait = inputWait(program);
            const auto written = outcome.out.size() + outcome.err.size();
            readAvailable(out[0], outcome.out);
            readAvailable(err[0], outcome.err);
            outcome.waitedUnasked = !wait.empty() &&
                                    written == outcome.out.size() + outcome.err.size() &&
                                    !stillDue() && inputWait(program) == wait;
        }
        if (outcome.hung || outcome.spun || outcome.waitedUnasked) {
            // The negative number signals the whole process group, so a tracer's child in it ends
            // too.
            kill(-started, SIGKILL);
            wait4(started, &outcome.status, 0, &usage);
            readAvailable(out[0], outcome.out);
            readAvailable(err[0], outcome.err);
            break;
        }
        pollfd ready[] = {{err[0], POLLIN, 0}, {out[0], POLLIN, 0}};
        // Until the release, standard output is left out: its filler is readable and would end
        // each poll at once. The 10 ms limit lets the loop notice changes that no pipe tells, such
        // as the program falling asleep.
        poll(ready, released ? 2 : 1, 10);
    }
    // Takes the filler off the front: of 4200 bytes read after 4096 of filler, the program's own
    // 104 remain.
    outcome.out.erase(0, std::min(filler, outcome.out.size()));
    outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome.inputNonBlocking = hasFlag(in[0], O_NONBLOCK);
    outcome.outputNonBlocking = hasFlag(out[1], O_NONBLOCK);
    if (inputOpen) {
        close(in[1]);
    }
    for (const int end : {in[0], out[0], out[1], err[0]}) {
        close(end);
    }
    return outcome;
}
