/*
 * Takes snapshots of processes and threads from the text files, links and memory under /proc. Each
 * call reads afresh, so two calls may see different moments, and a process can end between them. A
 * file that can't be opened gives an empty or zero result rather than an exception, and the
 * callers here build on that: the checks for a pending signal, a stopped process and a session's
 * members treat such a result as no match.
 */
#include "proc.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::filesystem::path proc = "/proc";

// The folder of the process, or of one of its threads.
std::filesystem::path folderOf(pid_t pid, pid_t thread)
{
    const auto process = proc / std::to_string(pid);
    return thread == 0 ? process : process / "task" / std::to_string(thread);
}

}  // namespace

ProcessState processState(pid_t pid, pid_t thread)
{
    ProcessState process;
    std::ifstream file(folderOf(pid, thread) / "stat");
    std::string stat;
    // "pid (name) state ppid pgrp session ...", where the name may
    // hold any character.
    if (!std::getline(file, stat) || stat.rfind(')') == std::string::npos) {
        // A process that is gone leaves the defaults, state 0 and session 0, which callers can
        // tell from a live one.
        return process;
    }
    // The last parenthesis ends the name, even where the name holds one: "7 (a) S) T 1 7 7" leaves
    // " T 1 7 7", so the state is T and not S.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    pid_t parent = 0;
    pid_t group = 0;
    fields >> process.state >> parent >> group >> process.session;
    // Then seven fields up to the user and the system time.
    std::string skipped;
    for (int field = 0; field < 7; ++field) {
        fields >> skipped;
    }
    long user = 0;
    long system = 0;
    fields >> user >> system;
    process.ticks = user + system;
    return process;
}

// Picks lines by their key, so their order does not matter, and gives a status only when every
// mask and both switch counts were read.
std::optional<ProcessStatus> processStatus(pid_t pid, pid_t thread)
{
    std::ifstream file(folderOf(pid, thread) / "status");
    ProcessStatus status;
    std::size_t found = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        std::uint64_t mask = 0;
        long count = 0;
        if (key == "SigPnd:" || key == "ShdPnd:") {
            fields >> std::hex >> mask;
            status.pending |= mask;
        } else if (key == "SigBlk:") {
            fields >> std::hex >> status.blocked;
        } else if (key == "SigIgn:") {
            fields >> std::hex >> status.ignored;
        } else if (key == "SigCgt:") {
            fields >> std::hex >> status.caught;
        } else if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            fields >> count;
            status.switches += count;
        } else if (key == "VmData:") {
            // A kernel thread, or one that is ending, has no memory to tell.
            fields >> status.dataKiB;
            continue;
        } else {
            continue;
        }
        // Counts the lines whose value was read: five of signal masks and two of context switches,
        // the 7 asked for below. VmData skips this by its continue, so a thread without it still
        // gives a status, with dataKiB 0.
        found += fields ? 1 : 0;
    }
    if (found != 7) {
        return std::nullopt;
    }
    return status;
}

// A running thread's file holds a word instead of a number, and one blocked outside a system call
// gives -1; both return empty. The number is read in decimal before the stream turns to hex for
// the arguments.
std::optional<SystemCall> systemCall(pid_t pid, pid_t thread)
{
    std::ifstream file(folderOf(pid, thread) / "syscall");
    SystemCall call;
    if (!(file >> call.number) || call.number < 0) {
        return std::nullopt;
    }
    for (auto& argument : call.arguments) {
        if (!(file >> std::hex >> argument)) {
            return std::nullopt;
        }
    }
    return call;
}

std::vector<pid_t> threadsOf(pid_t pid)
{
    std::vector<pid_t> threads;
    std::error_code gone;
    // Where the folder can't be opened, the iterator is already at its end and the error is set,
    // so the loop body does not run.
    for (const auto& task : std::filesystem::directory_iterator(folderOf(pid, 0) / "task", gone)) {
        threads.push_back(std::stoi(task.path().filename().string()));
    }
    return gone ? std::vector<pid_t>{} : threads;
}

std::string descriptorPath(pid_t pid, std::uint64_t descriptor)
{
    return (folderOf(pid, 0) / "fd" / std::to_string(descriptor)).string();
}

// The link is read, not followed, so names such as pipe:[1234], which are no paths, come back as
// they are. An error gives an empty path, and so an empty string.
std::string descriptorTarget(pid_t pid, std::uint64_t descriptor)
{
    std::error_code notOpen;
    return std::filesystem::read_symlink(descriptorPath(pid, descriptor), notOpen).string();
}

// All or nothing: the address serves as the offset into the mem file, and a read that comes back
// short, as at the edge of mapped memory, gives empty rather than part of the bytes. The system
// must also allow this process to read the other's memory.
std::optional<std::string> readMemory(pid_t pid, std::uint64_t address, std::size_t size)
{
    const int memory = open((folderOf(pid, 0) / "mem").c_str(), O_RDONLY | O_CLOEXEC);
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

bool hasSignal(std::uint64_t mask, int signal)
{
    // Signals count from 1 and bits from 0: signal 18 is bit 17, mask 0x20000. The signal must be
    // from 1 to 64, or the shift is undefined.
    return (mask >> (signal - 1) & 1U) != 0;
}

bool signalPending(pid_t pid, int signal)
{
    const auto status = processStatus(pid);
    return status && hasSignal(status->pending, signal);
}

bool stopped(pid_t pid)
{
    const auto threads = threadsOf(pid);
    // The check for an empty list is needed because all_of is true of no threads, which would make
    // a process that is gone look stopped.
    return !threads.empty() && std::all_of(threads.begin(), threads.end(), [pid](pid_t thread) {
        return processState(pid, thread).state == 'T';
    });
}

double cpuSecondsSoFar(pid_t process)
{
    // At 100 ticks a second, 250 ticks are 2.5 seconds; both sides become double first, so the
    // fraction is kept. A process that is gone gives 0.
    return static_cast<double>(processState(process).ticks) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t onlyChild(pid_t pid)
{
    const auto folder = std::to_string(pid);
    // This file lists the children that the process's first thread started. Only the first number
    // is taken, and an empty or absent file leaves 0.
    std::ifstream children(proc / folder / "task" / folder / "children");
    pid_t child = 0;
    children >> child;
    return child;
}

std::vector<Process> processesOfSession(pid_t session)
{
    std::vector<Process> processes;
    std::error_code noProc;
    for (const auto& entry : std::filesystem::directory_iterator(proc, noProc)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        const auto stat = processState(pid);
        // A process that ended after it was listed has session 0 here, so it does not match a real
        // session's number.
        if (stat.session == session) {
            processes.push_back({pid, stat.state});
        }
    }
    return processes;
}
