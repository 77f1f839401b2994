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
// A terminal is read a byte at a time, so that what the program has not
// taken stays in the terminal's queue, for the pause to drop as typed ahead.
// Standard output keeps the line the program left open, the question that
// waits, for the console to show again after a stop.
#include "stream_posix.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <streambuf>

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

// What the program wrote on its last line, the question that waits for its
// answer. The first write after a read starts it anew, as the answer ended
// that line on the terminal; a read alone, of a blank line, leaves the
// question waiting.
char openLine[256];
volatile std::sig_atomic_t openLength = 0;
bool answered = false;

void recordWritten(const char* data, std::size_t size)
{
    auto length = answered ? 0 : static_cast<std::size_t>(openLength);
    answered = false;
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == '\n') {
            length = 0;
        } else if (length < sizeof openLine) {
            openLine[length++] = data[at];
        }
    }
    openLength = static_cast<std::sig_atomic_t>(length);
}

bool terminalInput = false;
bool inputEnded = false;

// A terminal that an earlier program left waiting for no byte reads nothing
// when nothing was typed; only a canonical one ends its input so, with
// Ctrl-D, or one that is gone.
bool endsOnEmptyRead()
{
    termios modes{};
    return !terminalInput || tcgetattr(STDIN_FILENO, &modes) != 0 || (modes.c_lflag & ICANON) != 0;
}

// The standard library's streams take their characters from this.
class InputBuffer : public std::streambuf {
protected:
    int_type underflow() override
    {
        while (!inputEnded && !failed()) {
            const auto count = read(STDIN_FILENO, buffer, terminalInput ? 1 : sizeof buffer);
            if (count > 0) {
                answered = true;
                setg(buffer, buffer, buffer + count);
                return traits_type::to_int_type(buffer[0]);
            }
            inputEnded = count == 0 && endsOnEmptyRead();
            const bool waits = count == 0 || errno == EAGAIN;
            if (!inputEnded &&
                (waits ? awaitDescriptor(STDIN_FILENO, false, -1) < 0 : errno != EINTR)) {
                recordFailure(readingInput, errno);
            }
        }
        return traits_type::eof();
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
        setg(buffer, buffer, buffer);
        return unused == 0 || lseek(STDIN_FILENO, -unused, SEEK_CUR) >= 0 ? 0 : -1;
    }

private:
    char buffer[4096]{};
};

// False once a write has failed, whose error is recorded.
bool writeAll(int descriptor, const char* data, std::size_t size, const char* writing)
{
    while (size > 0) {
        const auto count = write(descriptor, data, size);
        if (count >= 0) {
            data += count;
            size -= static_cast<std::size_t>(count);
        } else if (errno != EINTR &&
                   (errno != EAGAIN || awaitDescriptor(descriptor, true, -1) < 0)) {
            recordFailure(writing, errno);
            return false;
        }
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

int awaitDescriptor(int descriptor, bool output, long milliseconds)
{
    // The limit is a deadline: a signal that cuts the wait short takes none of it.
    const auto deadline = nanosecondsNow() + milliseconds * 1'000'000;
    for (;;) {
        const auto left = std::max<std::int64_t>(deadline - nanosecondsNow(), 0);
        timespec limit{static_cast<time_t>(left / 1'000'000'000),
                       static_cast<long>(left % 1'000'000'000)};
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(descriptor, &ready);
        const int count =
            pselect(descriptor + 1, output ? nullptr : &ready, output ? &ready : nullptr, nullptr,
                    milliseconds >= 0 ? &limit : nullptr, nullptr);
        // A handler that recorded a failure ends the wait, for the program
        // to tell of it.
        if (count >= 0 || errno != EINTR || failed()) {
            return count;
        }
    }
}

void useDescriptorStreams()
{
    terminalInput = isatty(STDIN_FILENO) == 1;
    static InputBuffer inputBuffer;
    static OutputBuffer outputBuffer(STDOUT_FILENO, writingOutput);
    static OutputBuffer errorBuffer(STDERR_FILENO, "write to standard error");
    std::cin.rdbuf(&inputBuffer);
    std::cout.rdbuf(&outputBuffer);
    std::cerr.rdbuf(&errorBuffer);
}

void showOpenLineAgain()
{
    writeAll(STDOUT_FILENO, openLine, static_cast<std::size_t>(openLength), writingOutput);
}
