// The standard streams on their descriptors, below the console.
//
// The C++ library's own streams neither wait for a descriptor that a parent
// left non-blocking nor tell why a read or a write failed. These do both: a
// read or write that would block waits in select, which leaves the flag,
// shared with every process that holds the description, as it is; and the
// first failure is recorded for the run's one message, after which
// standard input reads nothing and a stream whose write failed writes
// nothing more. The calls are made as they are, with no signal held back,
// so that a signal the console catches acts within them.
//
// A terminal is handed to the entries a line at a time, once its line end
// has come, as a terminal in line mode hands it; so a stop can drop an
// entry that is typed only in part, also on a terminal that an earlier
// program left without line editing. What lies beyond the line stays in the
// terminal's queue, for the pause to drop as typed ahead. Standard output
// keeps the line the program left open, the question that waits, for the
// console to show again after a stop.
#include "stream_posix.hpp"

#include "failure.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <streambuf>

#include <poll.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::int64_t nanosecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Waits until the descriptor can be read, or written, until the deadline
// where it is not -1: 1 when it can, 0 at the deadline, interrupted when a
// signal's handler ran, -1 with errno on a failure.
int awaitDescriptor(int descriptor, bool output, std::int64_t deadline)
{
    const auto left = std::max<std::int64_t>(deadline - nanosecondsNow(), 0);
    const timespec limit{static_cast<time_t>(left / 1'000'000'000),
                         static_cast<long>(left % 1'000'000'000)};
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(descriptor, &ready);
    const int count = pselect(descriptor + 1, output ? nullptr : &ready, output ? &ready : nullptr,
                              nullptr, deadline >= 0 ? &limit : nullptr, nullptr);
    return count < 0 && errno == EINTR ? static_cast<int>(interrupted) : count;
}

// What the program wrote on its last line, the question that waits for its
// answer. The first write after a read starts it anew, as the answer ended
// that line on the terminal; a read alone, of a blank line, leaves the
// question waiting. A write fills the line that is not shown and then
// makes it the one shown, so that a handler shows one whole line or the
// other.
struct OpenLine {
    char text[256];
    std::size_t length;
};
OpenLine openLines[2];
volatile std::sig_atomic_t shownLine = 0;
bool answered = false;

void recordWritten(const char* data, std::size_t size)
{
    const OpenLine& shown = openLines[shownLine];
    OpenLine& next = openLines[1 - shownLine];
    next.length = answered ? 0 : shown.length;
    std::memcpy(next.text, shown.text, next.length);
    answered = false;
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == '\n') {
            next.length = 0;
        } else if (next.length < sizeof next.text) {
            next.text[next.length++] = data[at];
        }
    }
    shownLine = 1 - shownLine;
}

bool terminalInput = false;
bool inputEnded = false;
// Lock-free, for the handler of a stop to set it whatever it interrupted.
std::atomic<bool> entryDropped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A terminal that an earlier program left waiting for no byte (VMIN 0) reads
// nothing when nothing was typed; any other ends its input so, with Ctrl-D
// in line mode, or once it is gone.
bool endsOnEmptyRead()
{
    termios modes{};
    return !terminalInput || tcgetattr(STDIN_FILENO, &modes) != 0 ||
           (modes.c_lflag & ICANON) != 0 || modes.c_cc[VMIN] != 0;
}

// Where a terminal left non-blocking and without line editing waits for
// VMIN bytes with no time limit, select tells of none until VMIN have come,
// though a read takes one: the wait then looks again every so often.
std::int64_t nextLook()
{
    termios modes{};
    if (!terminalInput || tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ICANON) != 0 ||
        modes.c_cc[VMIN] <= 1 || modes.c_cc[VTIME] != 0) {
        return -1;
    }
    constexpr std::int64_t every = 50'000'000;
    return nanosecondsNow() + every;
}

// The wait for standard input, whose failure is recorded.
int awaitInput(std::int64_t deadline)
{
    const int ready = awaitDescriptor(STDIN_FILENO, false, deadline);
    if (ready == -1) {
        recordFailure(readingInput, errno);
    }
    return ready;
}

// A terminal whose other side has gone, as a terminal window that was
// closed, fails a read that waited with EIO: that is the input's end, as a
// hang-up's read of nothing is, not a failure to read.
bool hungUp()
{
    pollfd look{STDIN_FILENO, POLLIN, 0};
    return terminalInput && poll(&look, 1, 0) == 1 && (look.revents & POLLHUP) != 0;
}

bool lineMode()
{
    termios modes{};
    return tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

// The standard library's streams take their characters from this.
class InputBuffer : public std::streambuf {
public:
    void dropBuffered() { setg(buffer, buffer, buffer); }

protected:
    int_type underflow() override
    {
        const auto count = terminalInput ? readLine() : readInput(buffer, sizeof buffer, -1);
        if (count <= 0) {
            return traits_type::eof();
        }
        answered = true;
        setg(buffer, buffer, buffer + count);
        return traits_type::to_int_type(buffer[0]);
    }

    // A command after the program on the same file reads on just past the
    // line of the last entry, as after head or sed: the rest of that line is
    // the entry's, and what was read ahead of it is given back. A pipe or a
    // terminal cannot take it back.
    int sync() override
    {
        if (terminalInput || lseek(STDIN_FILENO, 0, SEEK_CUR) < 0) {
            return 0;
        }
        // The program takes from every block it reads, so the byte before
        // the position is the last one taken, where any was.
        auto last = traits_type::to_int_type(gptr() > eback() ? gptr()[-1] : '\n');
        while (last != '\n' && last != '\r' &&
               !traits_type::eq_int_type(last, traits_type::eof())) {
            last = sbumpc();
        }
        if (last == '\r' && sgetc() == '\n') {
            sbumpc();
        }
        const auto unused = static_cast<off_t>(egptr() - gptr());
        dropBuffered();
        return unused == 0 || lseek(STDIN_FILENO, -unused, SEEK_CUR) >= 0 ? 0 : -1;
    }

private:
    // A terminal's next line, up to its line end, or what the input had
    // where it ended; in line mode the terminal gives it whole. A stop
    // before a read drops what was read before it; one that comes as the
    // read returns, what the read took too.
    ssize_t readLine()
    {
        const bool whole = lineMode();
        std::size_t length = 0;
        while (length < sizeof buffer) {
            if (entryDropped.exchange(false)) {
                length = 0;
            }
            const auto count = readInput(buffer + length, whole ? sizeof buffer : 1, -1);
            if (entryDropped.exchange(false)) {
                length = 0;
                continue;
            }
            if (count == interrupted) {
                continue;
            }
            if (count < 0) {
                break;
            }
            length += static_cast<std::size_t>(count);
            if (whole || buffer[length - 1] == '\n' || buffer[length - 1] == '\r') {
                break;
            }
        }
        return static_cast<ssize_t>(length);
    }

    char buffer[4096]{};
};

InputBuffer* inputBuffer = nullptr;

// False once a write has failed, whose error is recorded.
bool writeAll(int descriptor, const char* data, std::size_t size, const char* writing)
{
    while (size > 0) {
        const auto count = write(descriptor, data, size);
        if (count >= 0) {
            data += count;
            size -= static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            const int waited = awaitDescriptor(descriptor, true, -1);
            if (waited >= 0 || waited == interrupted) {
                continue;
            }
        }
        recordFailure(writing, errno);
        return false;
    }
    return true;
}

// Standard error too, so that a non-blocking one is waited for as well, and
// a failure to write a message ends the run.
class OutputBuffer : public std::streambuf {
public:
    OutputBuffer(int descriptor, const char* writing) : descriptor(descriptor), writing(writing)
    {
        setp(buffer, buffer + sizeof buffer);
    }

protected:
    int_type overflow(int_type next) override
    {
        if (sync() != 0) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(next, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(next);
            pbump(1);
        }
        return traits_type::not_eof(next);
    }

    int sync() override
    {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        // Recorded first: a stop may come as soon as the question shows.
        if (descriptor == STDOUT_FILENO) {
            recordWritten(buffer, size);
        }
        setp(buffer, buffer + sizeof buffer);
        broken = broken || !writeAll(descriptor, buffer, size, writing);
        return broken ? -1 : 0;
    }

private:
    int descriptor;
    const char* writing;
    bool broken = false;
    char buffer[4096]{};
};

}  // namespace

ssize_t readInput(char* bytes, std::size_t size, std::int64_t deadline)
{
    while (!inputEnded && !failed()) {
        // With a deadline, the wait comes first, as the read could outlast it.
        const int ready = deadline >= 0 ? awaitInput(deadline) : 1;
        if (ready <= 0) {
            return ready;
        }
        // A stop in the waits or looks before the read leaves what it reads
        // to the line that the stop began again.
        if (entryDropped) {
            return interrupted;
        }
        const auto count = read(STDIN_FILENO, bytes, size);
        if (count > 0) {
            return count;
        }
        const int error = count < 0 ? errno : 0;
        if (error == EINTR) {
            return interrupted;
        }
        if (count == 0 ? endsOnEmptyRead() : error == EIO && hungUp()) {
            inputEnded = true;
        } else if (error != 0 && error != EAGAIN) {
            recordFailure(readingInput, error);
        } else if (deadline < 0 && awaitInput(nextLook()) == interrupted) {
            // Nothing yet, from a descriptor left non-blocking or a terminal
            // that waits for no byte.
            return interrupted;
        }
    }
    return -1;
}

std::int64_t deadlineIn(long milliseconds)
{
    return nanosecondsNow() + std::int64_t{milliseconds} * 1'000'000;
}

void useDescriptorStreams(bool terminal)
{
    terminalInput = terminal;
    static InputBuffer input;
    static OutputBuffer outputBuffer(STDOUT_FILENO, writingOutput);
    static OutputBuffer errorBuffer(STDERR_FILENO, "write to standard error");
    inputBuffer = &input;
    std::cin.rdbuf(&input);
    std::cout.rdbuf(&outputBuffer);
    std::cerr.rdbuf(&errorBuffer);
}

void dropTypedAhead()
{
    if (inputBuffer != nullptr) {
        inputBuffer->dropBuffered();
    }
    entryDropped = false;
}

void dropEntryInProgress()
{
    entryDropped = true;
}

void showOpenLineAgain()
{
    const OpenLine& shown = openLines[shownLine];
    writeAll(STDOUT_FILENO, shown.text, shown.length, writingOutput);
}
