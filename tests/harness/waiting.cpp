#include "waiting.hpp"

#include "proc.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const std::filesystem::path proc = "/proc";

// The system call a thread is asleep in, and its arguments.
struct Call {
    long number = -1;
    std::uint64_t arguments[6] = {};
};

std::optional<Call> readCall(const std::filesystem::path& file)
{
    std::ifstream in(file);
    Call call;
    if (!(in >> call.number) || call.number < 0) {
        return std::nullopt;
    }
    for (auto& argument : call.arguments) {
        if (!(in >> std::hex >> argument)) {
            return std::nullopt;
        }
    }
    return call;
}

// The bytes at the address in the process's memory, such as the array of a poll.
std::optional<std::string> readMemory(pid_t pid, std::uint64_t address, std::size_t size)
{
    const int memory = open((proc / std::to_string(pid) / "mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    const auto count = pread(memory, bytes.data(), size, static_cast<off_t>(address));
    close(memory);
    if (count != static_cast<ssize_t>(size)) {
        return std::nullopt;
    }
    return bytes;
}

bool isTheTerminal(pid_t pid, std::uint64_t descriptor, const std::string& terminal)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        proc / std::to_string(pid) / "fd" / std::to_string(descriptor), error);
    return !error && (target == terminal || target == "/dev/tty");
}

// Whether any of the poll's descriptors is the terminal, read from.
bool pollsTheTerminal(pid_t pid, std::uint64_t array, std::uint64_t count,
                      const std::string& terminal)
{
    constexpr std::uint64_t most = 64;
    if (count == 0 || count > most) {
        return false;
    }
    const auto bytes = readMemory(pid, array, count * sizeof(pollfd));
    if (!bytes) {
        return false;
    }
    for (std::uint64_t at = 0; at < count; ++at) {
        pollfd entry{};
        bytes->copy(reinterpret_cast<char*>(&entry), sizeof entry, at * sizeof entry);
        if ((entry.events & POLLIN) != 0 && entry.fd >= 0 &&
            isTheTerminal(pid, static_cast<std::uint64_t>(entry.fd), terminal)) {
            return true;
        }
    }
    return false;
}

// Whether any of the descriptors of a select's read set is the terminal.
bool selectsTheTerminal(pid_t pid, std::uint64_t count, std::uint64_t set,
                        const std::string& terminal)
{
    if (set == 0 || count == 0 || count > FD_SETSIZE) {
        return false;
    }
    const auto bytes = readMemory(pid, set, (count + 7) / 8);
    if (!bytes) {
        return false;
    }
    for (std::uint64_t descriptor = 0; descriptor < count; ++descriptor) {
        const auto byte = static_cast<unsigned char>((*bytes)[descriptor / 8]);
        if ((byte >> (descriptor % 8) & 1U) != 0 && isTheTerminal(pid, descriptor, terminal)) {
            return true;
        }
    }
    return false;
}

// Whether the call waits for the terminal, without a time limit unless one
// is allowed, or for a child.
bool waitsForInput(pid_t pid, const Call& call, const std::string& terminal, const Reads& reads)
{
    const auto* const arguments = call.arguments;
    const bool timed = reads.timeLimitAllowed;
    switch (call.number) {
    case SYS_read:
    case SYS_readv:
        return (timed || !reads.haveATimeLimit) && isTheTerminal(pid, arguments[0], terminal);
#ifdef SYS_poll
    case SYS_poll:
        return (timed || static_cast<int>(arguments[2]) < 0) &&
               pollsTheTerminal(pid, arguments[0], arguments[1], terminal);
#endif
    case SYS_ppoll:
        return (timed || arguments[2] == 0) &&
               pollsTheTerminal(pid, arguments[0], arguments[1], terminal);
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
        return (timed || arguments[4] == 0) &&
               selectsTheTerminal(pid, arguments[0], arguments[1], terminal);
    case SYS_wait4:
    case SYS_waitid:
        return true;
    default:
        return false;
    }
}

// A futex wait without a time limit, as an emulator's helper thread waits.
bool waitsOnAFutex(const Call& call)
{
    return call.number == SYS_futex && call.arguments[3] == 0;
}

}  // namespace

std::optional<bool> typedInputWaits(const std::string& terminal)
{
    // Polling the terminal's own end hands it what is on its way.
    const int end = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end < 0) {
        return std::nullopt;
    }
    pollfd ready{end, POLLIN, 0};
    const bool waiting = poll(&ready, 1, 0) == 1;
    close(end);
    return waiting;
}

std::optional<std::string> sessionAwaitingInput(pid_t session, const std::string& terminal,
                                                const Reads& reads)
{
    const auto processes = processesOfSession(session);
    if (processes.empty()) {
        return std::nullopt;
    }
    std::string answer;
    for (const auto& process : processes) {
        const auto folder = proc / std::to_string(process.pid);
        long switches = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(folder / "task", error)) {
            const pid_t thread = std::stoi(task.path().filename().string());
            const auto stat = processState(process.pid, thread);
            const auto status = processStatus(process.pid, thread);
            if (stat.state == 0 || !status || (status->pending & ~status->blocked) != 0) {
                return std::nullopt;
            }
            switches += status->switches;
            if (process.state == 'T' || process.state == 't') {
                continue;
            }
            const auto call = readCall(task.path() / "syscall");
            const bool first = task.path().filename() == std::to_string(process.pid);
            if (stat.state != 'S' || !call ||
                !(first ? waitsForInput(process.pid, *call, terminal, reads)
                        : waitsOnAFutex(*call))) {
                return std::nullopt;
            }
        }
        if (error) {
            return std::nullopt;
        }
        answer += std::to_string(process.pid) + process.state + std::to_string(switches) + ' ';
    }
    return answer;
}
