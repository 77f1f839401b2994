#include "console.hpp"
#include "posix.hpp"

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <streambuf>

#include <sys/select.h>
#include <unistd.h>

namespace {

// The end of the input stays, as with C's streams: at a terminal, Ctrl-D
// ends it once, for every later read.
bool inputEnded = false;
int readError = 0;
bool terminalInput = false;

// What the program wrote since it last read, from its last line end on: the
// question that a stop takes away. Plain characters, as the library flushes
// std::cout at exit, when objects with destructors may be gone already.
char openLine[256];
std::size_t openLength = 0;

void recordWritten(const char* data, std::size_t size)
{
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == '\n') {
            openLength = 0;
        } else if (openLength < sizeof openLine) {
            openLine[openLength++] = data[at];
        }
    }
}

// A parent may leave a pipe or a terminal non-blocking, and it shares the
// flag with every process that holds it: the wait leaves the flag as it is.
// select, as poll has long failed on terminals on macOS.
bool awaitDescriptor(int descriptor, bool output)
{
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(descriptor, &ready);
        if (pselect(descriptor + 1, output ? nullptr : &ready, output ? &ready : nullptr, nullptr,
                    nullptr, nullptr) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// -1 at the end of the input, and once a read has failed, whose error is
// kept for the report.
ssize_t readInput(char* buffer, std::size_t size)
{
    while (readError == 0 && !inputEnded) {
        if (terminalInput && awaitTerminal(Wait::forever) < 0) {
            failInput(errno);
            break;
        }
        const auto count = read(STDIN_FILENO, buffer, terminalInput ? 1 : size);
        if (count > 0) {
            openLength = 0;
            return count;
        }
        inputEnded = count == 0 && (!terminalInput || endOfTerminalInput());
        if (count == 0 || errno == EINTR || (errno == EAGAIN && terminalInput)) {
            continue;
        }
        if (errno != EAGAIN || !awaitDescriptor(STDIN_FILENO, false)) {
            failInput(errno);
        }
    }
    return -1;
}

// The standard library's streams take their characters from these.
class InputBuffer : public std::streambuf {
protected:
    int_type underflow() override
    {
        const auto count = readInput(buffer, sizeof buffer);
        if (count <= 0) {
            return traits_type::eof();
        }
        setg(buffer, buffer, buffer + count);
        return traits_type::to_int_type(buffer[0]);
    }

private:
    char buffer[4096]{};
};

// Standard error too, so that a non-blocking one is waited for as well; a
// failed write stays failed.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(int descriptor) : descriptor(descriptor)
    {
        setp(buffer, buffer + sizeof buffer);
    }

    bool writeAll(const char* data, std::size_t size)
    {
        while (!failed && size > 0) {
            const auto count = write(descriptor, data, size);
            if (count >= 0) {
                data += count;
                size -= static_cast<std::size_t>(count);
            } else if (errno != EINTR && (errno != EAGAIN || !awaitDescriptor(descriptor, true))) {
                failed = true;
            }
        }
        return !failed;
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
        if (descriptor == STDOUT_FILENO) {
            recordWritten(pbase(), size);
        }
        setp(buffer, buffer + sizeof buffer);
        return writeAll(buffer, size) ? 0 : -1;
    }

private:
    int descriptor;
    bool failed = false;
    char buffer[4096]{};
};

// Never destroyed, as the library flushes std::cout at exit, when the objects
// of this file may be gone already.
InputBuffer* inputBuffer = nullptr;
OutputBuffer* outputBuffer = nullptr;
OutputBuffer* errorBuffer = nullptr;

}  // namespace

void useDescriptorStreams()
{
    terminalInput = isatty(STDIN_FILENO) == 1;
    inputBuffer = new InputBuffer;
    outputBuffer = new OutputBuffer(STDOUT_FILENO);
    errorBuffer = new OutputBuffer(STDERR_FILENO);
    std::cin.rdbuf(inputBuffer);
    std::cout.rdbuf(outputBuffer);
    std::cerr.rdbuf(errorBuffer);
}

void failInput(int error)
{
    readError = error;
}

int inputError()
{
    return readError;
}

void showOpenLineAgain()
{
    if (!outputBuffer->writeAll(openLine, openLength)) {
        std::cout.setstate(std::ios::badbit);
    }
}
