#include "waiting.hpp"

#include "proc.hpp"

#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The input, or the controlling terminal, which a reader of the terminal
// may have opened as /dev/tty.
bool isTheInput(pid_t pid, std::uint64_t descriptor, const std::string& input)
{
    const auto target = descriptorTarget(pid, descriptor);
    return !target.empty() && (target == input || target == "/dev/tty");
}

// Whether any of the poll's descriptors is the input, read from.
bool pollsTheInput(pid_t pid, std::uint64_t array, std::uint64_t count, const std::string& input)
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
            isTheInput(pid, static_cast<std::uint64_t>(entry.fd), input)) {
            return true;
        }
    }
    return false;
}

// Whether any of the descriptors of a select's read set is the input.
bool selectsTheInput(pid_t pid, std::uint64_t count, std::uint64_t set, const std::string& input)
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
        if ((byte >> (descriptor % 8) & 1U) != 0 && isTheInput(pid, descriptor, input)) {
            return true;
        }
    }
    return false;
}

// Whether the call waits to read the input, without a time limit unless one
// is allowed, or for a child. A select that also waits to write waits for
// the output too.
bool waitsForInput(pid_t pid, const SystemCall& call, const std::string& input, const Reads& reads)
{
    const auto* const arguments = call.arguments;
    const bool timed = reads.timeLimitAllowed;
    switch (call.number) {
    case SYS_read:
    case SYS_readv:
        return (timed || !reads.haveATimeLimit) && isTheInput(pid, arguments[0], input);
#ifdef SYS_poll
    case SYS_poll:
        return (timed || static_cast<int>(arguments[2]) < 0) &&
               pollsTheInput(pid, arguments[0], arguments[1], input);
#endif
    case SYS_ppoll:
        return (timed || arguments[2] == 0) &&
               pollsTheInput(pid, arguments[0], arguments[1], input);
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
        return (timed || arguments[4] == 0) && arguments[2] == 0 &&
               selectsTheInput(pid, arguments[0], arguments[1], input);
    case SYS_wait4:
    case SYS_waitid:
        return true;
    default:
        return false;
    }
}

// A futex wait without a time limit, as an emulator's helper thread waits.
bool waitsOnAFutex(const SystemCall& call)
{
    return call.number == SYS_futex && call.arguments[3] == 0;
}

// The process's part of the answer: its number, its state and how often it
// has run; empty while it may act by itself.
std::optional<std::string> awaitingInput(const Process& process, const std::string& input,
                                         const Reads& reads)
{
    const auto threads = threadsOf(process.pid);
    if (threads.empty()) {
        return std::nullopt;
    }
    long switches = 0;
    for (const pid_t thread : threads) {
        const auto stat = processState(process.pid, thread);
        const auto status = processStatus(process.pid, thread);
        if (stat.state == 0 || !status || (status->pending & ~status->blocked) != 0) {
            return std::nullopt;
        }
        switches += status->switches;
        if (process.state == 'T' || process.state == 't') {
            continue;
        }
        const auto call = systemCall(process.pid, thread);
        if (stat.state != 'S' || !call ||
            !(thread == process.pid ? waitsForInput(process.pid, *call, input, reads)
                                    : waitsOnAFutex(*call))) {
            return std::nullopt;
        }
    }
    return std::to_string(process.pid) + process.state + std::to_string(switches) + ' ';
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
        const auto part = awaitingInput(process, terminal, reads);
        if (!part) {
            return std::nullopt;
        }
        answer += *part;
    }
    return answer;
}

std::string inputWait(pid_t program)
{
    const char state = processState(program).state;
    if (state != 'S') {
        return "";
    }
    return awaitingInput({program, state}, descriptorTarget(program, 0), {false, true})
        .value_or("");
}
