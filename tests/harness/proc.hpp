#pragma once

// What Linux's /proc tells of a process, or of a thread by its own number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A process as its /proc/PID/stat tells it.
struct ProcessState {
    char state = 0;  // as in ps: S asleep, T stopped, t stopped while traced, Z ended; 0 once gone
    pid_t session = 0;  // the session it is in
    long ticks = 0;     // the CPU time it has used, in clock ticks
};

// Of one thread of the process where the thread is given.
ProcessState processState(pid_t pid, pid_t thread = 0);

// Stopped as a whole: each of its threads, as qemu-user runs its own beside
// the program's. Only then is its parent told, and a shell that is not yet
// told takes the job for running: its fg sends no SIGCONT.
bool stopped(pid_t pid);

// A process, or one of its threads, as its /proc/PID/status tells it. A
// mask of signals has bit N - 1 for signal N.
struct ProcessStatus {
    std::uint64_t pending = 0;  // the thread's own and the process's
    std::uint64_t blocked = 0;
    std::uint64_t ignored = 0;
    std::uint64_t caught = 0;  // the signals it has a handler for
    long switches = 0;         // how often it stopped running, by itself or not
    long dataKiB = 0;          // the data memory it holds
};

std::optional<ProcessStatus> processStatus(pid_t pid, pid_t thread = 0);

bool hasSignal(std::uint64_t mask, int signal);

// Whether the signal, sent to the process, waits to be delivered.
bool signalPending(pid_t pid, int signal);

// The system call a thread is asleep in, and its arguments, as its
// /proc/PID/syscall tells; empty while it runs.
struct SystemCall {
    long number = -1;
    std::uint64_t arguments[6] = {};
};

std::optional<SystemCall> systemCall(pid_t pid, pid_t thread = 0);

// The process's threads, its first among them; none once it is gone.
std::vector<pid_t> threadsOf(pid_t pid);

// The path that opens what the process has open on the descriptor.
std::string descriptorPath(pid_t pid, std::uint64_t descriptor);

// What that is: a file's path, or a name such as pipe:[1234]; empty where
// the descriptor is not open.
std::string descriptorTarget(pid_t pid, std::uint64_t descriptor);

// The bytes at the address in the process's memory, such as the array of a poll.
std::optional<std::string> readMemory(pid_t pid, std::uint64_t address, std::size_t size);

// The CPU time the process has used so far.
double cpuSecondsSoFar(pid_t process);

// The process's one child, as a tracer's or a shell's one job; 0 while it has none.
pid_t onlyChild(pid_t pid);

struct Process {
    pid_t pid;
    char state;
};

// The processes of the session, its leader among them.
std::vector<Process> processesOfSession(pid_t session);
