// Every failure that each system call of the program can really give, at
// each of its calls, made by strace's fault injection: once, and for good
// where a call can keep failing. The tables below name each call of a
// sound run, scripted or at a terminal, which of its calls it is, and for
// each errno what the run must do; a trace of a sound run checks them
// against the program, so that a call it makes has a row or a reason for
// having none, and a row's call is made.
// A run must end with status 1 and a message that names what failed, or,
// where the failure is harmless by design, show the dialogue as usual; it
// never hangs, spins, waits for input that no question asked for, leaves
// the terminal's modes changed, ends a pause without its key, or ends with
// status 0 while output is missing or a result was made up.
#include "piped_run.hpp"
#include "program.hpp"
#include "pseudo_terminal.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"
#include "trace.hpp"
#include "waiting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the run must do once the call failed.
enum Outcome {
    asUsual,     // the dialogue as a sound run shows it, and status 0
    noTerminal,  // as usual, but for the pause or the clear whose look found no terminal
    readFails,   // status 1, "could not read standard input: REASON"
    writeFails,  // status 1, "could not write to standard output: REASON"
    pauseFails,  // status 1, "could not set the terminal's modes for the pause: REASON"
    untold,      // status 1 and no message: standard error failed, and writes nothing more
};

// How strace makes the failure.
enum Making {
    once,         // the call fails
    onward,       // the call fails, and every later one of its name, as when a device is gone
    inTheWait,    // the call fails with EAGAIN, and the wait it makes then fails
    waitsOnward,  // the call fails with EAGAIN, and every wait from then on
};

struct Failure {
    int error;
    Outcome outcome;
    Making making = once;
};

// A call of the program, as the trace of a sound run starts it: its name,
// its first argument and an ioctl's request ("ioctl(0, TCSETSF"), and
// which of the calls that start so it is, counted from the run's first.
struct Row {
    std::string call;
    int number;
    std::vector<Failure> failures;
};

// The failures a call can really give where it stands. No signal is caught
// in a scripted run, so no call gives EINTR there. A read or a write gives
// EAGAIN where another process made the description it shares
// non-blocking, which may happen at any time; the program then waits in
// pselect, whose failure ends the run as the call's own would.
const std::vector<Failure> pipeRead = {
    {EIO, readFails}, {EAGAIN, asUsual}, {EBADF, readFails}, {ENOMEM, readFails, inTheWait}};
const std::vector<Failure> pipeWrite = {{EIO, writeFails},
                                        {ENOSPC, writeFails},
                                        {EAGAIN, asUsual},
                                        {EBADF, writeFails},
                                        {ENOMEM, writeFails, inTheWait}};
// Standard error cannot take a message about itself.
const std::vector<Failure> pipeErrorWrite = {
    {EIO, untold}, {ENOSPC, untold}, {EAGAIN, asUsual}, {EBADF, untold}};
// Whether standard input and output are a terminal is decided once, at the
// start: a look that tells that a stream is none, as a closed one is none,
// leaves the pause and the clear out; any other failure of the look is the
// stream's, and ends the run. A pipe answers ENOTTY of itself: injected,
// it would make the run the sound one again, a row that cannot fail.
const std::vector<Failure> pipeInputLook = {{EIO, readFails}, {EBADF, asUsual}};
const std::vector<Failure> pipeOutputLook = {{EIO, writeFails}, {EBADF, asUsual}};
const std::vector<Failure> closeOutput = {
    {EIO, writeFails}, {ENOSPC, writeFails}, {EBADF, writeFails}};

// At a terminal the program catches the stop and the continue without
// SA_RESTART, so a read, a write, a wait, and a change of the modes that
// waits for the output to drain may give EINTR.
const std::vector<Failure> terminalRead = {
    {EIO, readFails}, {EAGAIN, asUsual}, {EBADF, readFails}, {EINTR, asUsual}};
const std::vector<Failure> terminalWrite = {{EIO, writeFails},
                                            {ENOSPC, writeFails},
                                            {EAGAIN, asUsual},
                                            {EBADF, writeFails},
                                            {EINTR, asUsual}};
const std::vector<Failure> terminalErrorWrite = {
    {EIO, untold}, {ENOSPC, untold}, {EAGAIN, asUsual}, {EBADF, untold}, {EINTR, asUsual}};
const std::vector<Failure> pauseWait = {{ENOMEM, readFails}, {EBADF, readFails}, {EINTR, asUsual}};
const std::vector<Failure> inputLook = {
    {ENOTTY, noTerminal}, {EIO, readFails}, {EBADF, noTerminal}};
const std::vector<Failure> outputLook = {
    {ENOTTY, noTerminal}, {EIO, writeFails}, {EBADF, noTerminal}};
// A look whose failure changes nothing that the run shows: whether the
// terminal is in line mode before an entry, which then is read a byte at a
// time, and the modes that the C library and the pause look at around a
// change, which are not needed for the pause.
const std::vector<Failure> modesLook = {{ENOTTY, asUsual}, {EIO, asUsual}, {EBADF, asUsual}};
// The wait for the output to drain, and the look at the shell's modes, as
// the pause takes the terminal: without them it cannot.
const std::vector<Failure> shellModesLook = {{EIO, pauseFails}};
const std::vector<Failure> drainWait = {{EIO, pauseFails}, {EINTR, asUsual}};
// The pause's own modes, without which it cannot wait for a key.
const std::vector<Failure> pauseModes = {{EIO, pauseFails}, {EINTR, asUsual}};
// Where the change with the flush fails, the shell's modes alone are put back.
const std::vector<Failure> putBackModes = {{EIO, asUsual}, {EINTR, asUsual}};
// Where the terminal cannot tell who has it, the modes are put back all the same.
const std::vector<Failure> foregroundLook = {{ENOTTY, asUsual}, {EIO, asUsual}};

// The calls of a scripted run, in their order.
const std::vector<Row> scriptedTable = {
    // Whether standard input and output are a terminal.
    {"ioctl(0, TCGETS", 1, pipeInputLook},
    {"ioctl(1, TCGETS", 1, pipeOutputLook},
    // The heading and the first question; the first entry, "1", then "2".
    {"write(1", 1, pipeWrite},
    {"read(0", 1, pipeRead},
    {"read(0", 2, pipeRead},
    // The second question, its refused entry and the notice, the question again.
    {"write(1", 2, pipeWrite},
    {"read(0", 3, pipeRead},
    {"write(2", 1, pipeErrorWrite},
    {"write(1", 3, pipeWrite},
    // Its entry, and the sum.
    {"read(0", 4, pipeRead},
    {"write(1", 4, pipeWrite},
    // The heading and the balance's question, its entry, the deposit's
    // question and entry, the new balance.
    {"write(1", 5, pipeWrite},
    {"read(0", 5, pipeRead},
    {"write(1", 6, pipeWrite},
    {"read(0", 6, pipeRead},
    {"write(1", 7, pipeWrite},
    // Whether standard input can take back what was read ahead, which a
    // pipe cannot, as it tells of itself; a failure leaves it as it is.
    // Standard output closed at the end.
    {"lseek(0", 1, {{EBADF, asUsual}}},
    {"close(1", 1, closeOutput},
    // Failures that last: every read from the first on, and every wait
    // after EAGAIN. A lasting failure of the writes would fail the
    // sanitizers' own, to a pipe of theirs, too.
    {"read(0", 1, {{EIO, readFails, onward}, {ENOMEM, readFails, waitsOnward}}},
    {"write(1", 1, {{ENOMEM, writeFails, waitsOnward}}},
};

// The calls of a run at a terminal, in their order. The terminal is in line
// mode, and gives an entry's line whole; a pause reads what it has.
const std::vector<Row> terminalTable = {
    // Whether standard input and output are a terminal.
    {"ioctl(0, TCGETS", 1, inputLook},
    {"ioctl(1, TCGETS", 1, outputLook},
    // The heading and the first question; whether the terminal is in line
    // mode, and "x" with its line end, refused with a notice; the question
    // again, and "3".
    {"write(1", 1, terminalWrite},
    {"ioctl(0, TCGETS", 2, modesLook},
    {"read(0", 1, terminalRead},
    {"write(2", 1, terminalErrorWrite},
    {"write(1", 2, terminalWrite},
    {"ioctl(0, TCGETS", 3, modesLook},
    {"read(0", 2, terminalRead},
    // The second question, "4", the sum.
    {"write(1", 3, terminalWrite},
    {"ioctl(0, TCGETS", 4, modesLook},
    {"read(0", 3, terminalRead},
    {"write(1", 4, terminalWrite},
    // The first pause: the wait until the program has the terminal, the
    // shell's modes, the pause's set (the C library looks at the modes
    // before and after each change), and the modes as the terminal took
    // them.
    {"ioctl(0, TCSBRK", 1, drainWait},
    {"ioctl(0, TCGETS", 5, shellModesLook},
    {"ioctl(0, TCGETS", 6, modesLook},
    {"ioctl(0, TCSETSF", 1, pauseModes},
    {"ioctl(0, TCGETS", 7, modesLook},
    {"ioctl(0, TCGETS", 8, modesLook},
    // Its prompt, the key, the look for more with it.
    {"write(1", 5, terminalWrite},
    {"read(0", 4, terminalRead},
    {"pselect6(1", 1, pauseWait},
    // Who has the terminal, the shell's modes put back, the line ended.
    {"ioctl(0, TIOCGPGRP", 1, foregroundLook},
    {"ioctl(0, TCGETS", 9, modesLook},
    {"ioctl(0, TCSETSF", 2, putBackModes},
    {"ioctl(0, TCGETS", 10, modesLook},
    {"write(1", 6, terminalWrite},
    // The clear; the heading and the balance's question; "100".
    {"write(1", 7, terminalWrite},
    {"write(1", 8, terminalWrite},
    {"ioctl(0, TCGETS", 11, modesLook},
    {"read(0", 5, terminalRead},
    // The deposit's question, "25.5", the new balance.
    {"write(1", 9, terminalWrite},
    {"ioctl(0, TCGETS", 12, modesLook},
    {"read(0", 6, terminalRead},
    {"write(1", 10, terminalWrite},
    // The second pause, as the first.
    {"ioctl(0, TCSBRK", 2, drainWait},
    {"ioctl(0, TCGETS", 13, shellModesLook},
    {"ioctl(0, TCGETS", 14, modesLook},
    {"ioctl(0, TCSETSF", 3, pauseModes},
    {"ioctl(0, TCGETS", 15, modesLook},
    {"ioctl(0, TCGETS", 16, modesLook},
    {"write(1", 11, terminalWrite},
    {"read(0", 7, terminalRead},
    {"pselect6(1", 2, pauseWait},
    {"ioctl(0, TIOCGPGRP", 2, foregroundLook},
    {"ioctl(0, TCGETS", 17, modesLook},
    {"ioctl(0, TCSETSF", 4, putBackModes},
    {"ioctl(0, TCGETS", 18, modesLook},
    {"write(1", 12, terminalWrite},
    // Standard output closed at the end.
    {"close(1", 1, closeOutput},
    // Failures that last, on a terminal that is gone: every read from the
    // first entry's on, or from the first pause's, every call on it from
    // the pause's wait for the output on, every wait of the pause, every
    // write from its prompt on, to standard error too.
    {"read(0", 1, {{EIO, readFails, onward}}},
    {"read(0", 4, {{EIO, readFails, onward}}},
    {"ioctl(0, TCSBRK", 1, {{EIO, pauseFails, onward}}},
    {"pselect6(1", 1, {{ENOMEM, readFails, onward}}},
    {"write(1", 5, {{EIO, untold, onward}}},
};

// The calls that no row fails, and why. Before them come the start-up's
// calls, up to the program's first on a standard stream: the dynamic
// loader's, the C library's and the sanitizers'. The program opens no file,
// so a call on another descriptor is the sanitizers' own.
const std::string allocators = "the allocator's: malloc retries a failed one, or it ends any C++ "
                               "program with std::bad_alloc; under the sanitizers, theirs";
// sigaction and sigprocmask fail only with EINVAL or EFAULT, for a signal
// or a "how" that does not exist or an address outside the process, and
// the program gives neither: a failure strace made of them would be one
// that no system gives.
const std::string rightArguments = "fails only on arguments that are wrong, and the program's "
                                   "are not";
const std::string cannotFail = "cannot fail";
const std::map<std::string, std::string> callsWithoutRows = {
    {"brk", allocators},
    {"mmap", allocators},
    {"munmap", allocators},
    {"mremap", allocators},
    {"mprotect", allocators},
    {"madvise", allocators},
    {"getrandom", allocators},
    {"rt_sigaction", rightArguments},
    {"rt_sigprocmask", rightArguments},
    {"kill", rightArguments},
    {"tgkill", rightArguments},
    {"futex", rightArguments},
    {"clock_gettime", rightArguments},
    {"getpid", cannotFail},
    {"getppid", cannotFail},
    {"getpgrp", cannotFail},
    {"gettid", cannotFail},
    {"sched_yield", cannotFail},
    {"rt_sigreturn", cannotFail},
    {"restart_syscall", cannotFail},
    {"exit_group", cannotFail},
};

// Calls whose first argument is a descriptor.
const std::set<std::string> onDescriptor = {"read",  "write", "readv",      "writev", "ioctl",
                                            "fcntl", "fstat", "newfstatat", "close",  "lseek"};

// A call of the program in the trace of a sound run.
struct TracedCall {
    std::string name;
    std::string key;
    int number = 0;  // among the calls with its key
    int when = 0;    // among the calls of its name, as strace's inject counts them
    int others = 0;  // of those before it, the ones on other descriptors than the standard streams
    std::string text;
    std::string leftOut;  // why no row fails it, where none needs to
    // The bytes written to standard output and error before it.
    std::size_t outputBefore = 0;
    std::size_t errorBefore = 0;
};

// The calls of the sound run traced there, from its first on a standard
// stream on, counted as strace counts them in a run traced whole, or in one
// traced on the terminal alone.
std::vector<TracedCall> programCalls(const std::string& path, bool onTheTerminal)
{
    std::vector<TracedCall> calls;
    std::ifstream file(path);
    std::map<std::string, int> names;
    std::map<std::string, int> onStreams;
    std::map<std::string, int> keys;
    std::map<int, std::size_t> written;
    bool running = false;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name.empty()) {
            continue;
        }
        const int stream = streamOf(line);
        const bool described = onDescriptor.count(line.name) == 1 || line.name == "pipe2";
        const int all = ++names[line.name];
        const int counted = onStreams[line.name] += stream >= 0 ? 1 : 0;
        TracedCall call{line.name,
                        keyOf(line),
                        ++keys[keyOf(line)],
                        onTheTerminal ? counted : all,
                        onTheTerminal ? 0 : all - counted,
                        line.text,
                        {},
                        written[1],
                        written[2]};
        if (line.name == "write" && !line.result.empty() &&
            std::isdigit(static_cast<unsigned char>(line.result[0])) != 0) {
            written[stream] += std::stoul(line.result);
        }
        running = running || (described && stream >= 0);
        if (!running) {
            continue;
        }
        if (described && stream < 0) {
            call.leftOut = "the sanitizers' own, on a descriptor of theirs";
        } else if (callsWithoutRows.count(line.name) == 1) {
            call.leftOut = callsWithoutRows.at(line.name);
        }
        calls.push_back(call);
    }
    return calls;
}

// Each call of the sound run has a row or a reason for none, and each row
// names a call that the sound run makes.
void checkTable(const std::vector<Row>& table, const std::vector<TracedCall>& calls)
{
    for (const auto& call : calls) {
        const bool named = std::any_of(table.begin(), table.end(), [&](const Row& row) {
            return row.call == call.key && row.number == call.number;
        });
        if (call.leftOut.empty() && !named) {
            ADD_FAILURE() << "the program makes " << call.text << ", " << call.key << " #"
                          << call.number
                          << ", for which the table has no row: give it the failures it can give";
        }
    }
    for (const auto& row : table) {
        if (!findCall(calls, row.call, row.number)) {
            ADD_FAILURE() << "the row of " << row.call << " #" << row.number
                          << " names a call that a sound run no longer makes";
        }
    }
}

bool holds(const std::string& text, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const auto& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) {
            return false;
        }
        at += part.size();
    }
    return true;
}

std::string shown(const std::string& text)
{
    std::string escaped;
    for (const char character : text) {
        if (character == '\n') {
            escaped += "\\n";
        } else if (character == '\r') {
            escaped += "\\r";
        } else if (character == '\x1b') {
            escaped += "\\e";
        } else {
            escaped += character;
        }
    }
    return '"' + escaped + '"';
}

// Where the text first differs from a sound run's.
std::string difference(const std::string& actual, const std::string& sound)
{
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(),
                      actual.begin() + static_cast<long>(std::min(actual.size(), sound.size())),
                      sound.begin())
            .first -
        actual.begin());
    const auto from = at < 30 ? 0 : at - 30;
    return "it showed " + shown(actual.substr(from, 70)) + " where a sound run shows " +
           shown(sound.substr(from, 70));
}

// What a run showed, for the verdict: standard output and error, or the
// terminal's whole transcript in both.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in the order they are told
struct Seen {
    std::string out;
    std::string err;
    int status = -1;
    bool hung = false;
    bool spun = false;
    bool waitedUnasked = false;
    double cpuSeconds = 0;
    bool modesChanged = false;
    bool keyMadeUp = false;
    std::string missed;  // what strace failed instead of the call meant, if it did
};

// The results of a run at a terminal, whose transcript holds the echo too.
bool resultsRight(const std::string& text)
{
    return countOf(text, sumText("")) == 1 && countOf(text, sumText("7")) == 1 &&
           countOf(text, balanceText("")) == 1 && countOf(text, balanceText("125.50")) == 1 &&
           countOf(text, "investment-planner: ") == 0;
}

// The strace options that trace the calls of these names alone
// ("read,pselect6"), at which strace then stops alone, with seccomp's help:
// under load, a run traced so takes half the time of one traced whole.
std::vector<std::string> tracingOnly(const std::string& names)
{
    return {"--seccomp-bpf", "-e", "trace=" + names};
}

// The strace options that make the call fail as told ("error=EIO",
// "retval=5"), counted among the calls of its name. Lasting, every later
// call of its name fails too.
std::vector<std::string> injection(const TracedCall& call, const std::string& failure,
                                   bool lasting = false)
{
    auto options = tracingOnly(call.name);
    options.insert(options.end(), {"-e", "inject=" + call.name + ":" + failure + ":when=" +
                                             std::to_string(call.when) + (lasting ? "+" : "")});
    return options;
}

std::string errorName(int error)
{
    return std::string("error=") + strerrorname_np(error);
}

// In the wait, the call fails with EAGAIN and the wait it makes with the
// errno: the run's first, as a scripted run waits for nothing else.
std::vector<std::string> injectionFor(const TracedCall& call, const Failure& failure)
{
    if (failure.making == once || failure.making == onward) {
        return injection(call, errorName(failure.error), failure.making == onward);
    }
    const std::string waits = failure.making == waitsOnward ? "1+" : "1";
    auto options = tracingOnly("pselect6," + call.name);
    options.insert(options.end(),
                   {"-e", "inject=" + call.name + ":error=EAGAIN:when=" + std::to_string(call.when),
                    "-e", "inject=pselect6:" + errorName(failure.error) + ":when=" + waits});
    return options;
}

// How the failure was made, in the words of a run's fault.
std::string told(Making making)
{
    switch (making) {
    case once:
        return "";
    case onward:
        return " from there on";
    case inTheWait:
        return " in the wait after EAGAIN";
    case waitsOnward:
        return " in every wait after EAGAIN";
    }
    return "";
}

// Empty where the first call that strace failed in the run traced there is
// the one meant; else what it failed.
std::string missed(const TracedCall& call, const std::string& trace)
{
    std::ifstream file(trace);
    int number = 0;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        const bool meant = keyOf(line) == call.key && ++number == call.number;
        if (line.text.find("(INJECTED)") != std::string::npos) {
            return meant ? "" : "strace failed " + line.text;
        }
    }
    return "strace failed no call";
}

// Of the calls of its name up to the call's count, those that the run
// traced there made on other descriptors than the standard streams.
int othersBefore(const TracedCall& call, const std::string& trace)
{
    std::ifstream file(trace);
    int counted = 0;
    int others = 0;
    for (std::string text; counted < call.when && std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name == call.name) {
            ++counted;
            others += streamOf(line) < 0 ? 1 : 0;
        }
    }
    return others;
}

// The run with its call failed, traced there. In a scripted run strace
// counts the calls of a name on every descriptor, as a pipe has no path for
// -P to pick, and so the sanitizers' of the clang build: at start-up they
// read /proc/self/maps a page at a time and open it again for a larger
// buffer, as often as its size needs, and that size follows where the
// random layout of the run puts the mappings, so that one run in a hundred
// makes six reads and two closes fewer. A run whose failure fell on
// another call for that alone is run once more.
Seen failedRun(const TracedCall& call, const std::string& trace, const std::function<Seen()>& run)
{
    Seen seen = run();
    seen.missed = missed(call, trace);
    if (!seen.missed.empty() && othersBefore(call, trace) != call.others) {
        seen = run();
        seen.missed = missed(call, trace);
    }
    return seen;
}

// A failure of a row's call, as the table runs it.
struct Trial {
    const Row* row;
    Failure failure;
    TracedCall call;
};

// What the message of a run that failed must hold, in this order; at a
// terminal, the echo of keys typed meanwhile may stand in between.
std::vector<std::string> messageFor(const Failure& failure)
{
    const std::string reason = std::strerror(failure.error);
    switch (failure.outcome) {
    case readFails:
        return {readErrorMessage, reason};
    case writeFails:
        return {writeErrorMessage, reason};
    case pauseFails:
        return {pauseModesErrorMessage, reason};
    default:
        return {};
    }
}

// The run's faults, in a few words each; none for a sound run.
std::vector<std::string> faults(const Trial& trial, const Seen& seen, const Seen& sound,
                                bool terminal)
{
    const auto& failure = trial.failure;
    std::vector<std::string> found;
    const bool goesOn = failure.outcome == asUsual || failure.outcome == noTerminal;
    // At a terminal the echo of what was typed may come before or after
    // what the program wrote, so the results are what counts, and the
    // pauses and the clear, which only a look that finds no terminal may
    // leave out.
    const std::string clear = "\x1b[2J";
    const bool pausesKept = failure.outcome == noTerminal ||
                            (countOf(seen.out, pausePrompt) == countOf(sound.out, pausePrompt) &&
                             countOf(seen.out, clear) == countOf(sound.out, clear));
    const bool asUsualSeen = (seen.out == sound.out && seen.err == sound.err) ||
                             (terminal && goesOn && resultsRight(seen.out) && pausesKept);
    if (!seen.missed.empty()) {
        found.push_back("the run did not fail the call meant: " + seen.missed);
    }
    if (seen.hung || seen.spun || seen.waitedUnasked || WIFSIGNALED(seen.status) ||
        WEXITSTATUS(seen.status) > 1) {
        found.push_back(
            describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds) +
            "; at its end " + difference(seen.out, sound.out));
    } else if (WEXITSTATUS(seen.status) == 0) {
        if (!goesOn) {
            found.push_back("ended with status 0 after the failure, " +
                            (asUsualSeen ? std::string("as if nothing had failed")
                                         : difference(seen.out, sound.out)));
        } else if (!asUsualSeen) {
            found.push_back("ended with status 0, but " + (seen.out != sound.out
                                                               ? difference(seen.out, sound.out)
                                                               : difference(seen.err, sound.err)));
        }
    } else {
        const auto message = messageFor(failure);
        if (goesOn) {
            found.push_back("ended with status 1 where it should go on: " + shown(seen.err));
        } else if (!holds(seen.err, message)) {
            found.push_back("ended with status 1 without " + shown(message.front()) + ": " +
                            shown(seen.err));
        } else if (message.empty() && countOf(seen.err, "investment-planner: ") != 0) {
            found.push_back("told of the failure on standard error, whose write failed: " +
                            shown(seen.err));
        }
        if (terminal) {
            const bool madeUp =
                countOf(seen.out, sumText("")) > countOf(seen.out, sumText("7")) ||
                countOf(seen.out, balanceText("")) > countOf(seen.out, balanceText("125.50"));
            if (madeUp) {
                found.push_back("showed what was not read: " + difference(seen.out, sound.out));
            }
        } else {
            // A scripted run ends with what it wrote before the failed call,
            // and then only the message.
            const auto out = sound.out.substr(0, trial.call.outputBefore);
            const auto err = sound.err.substr(0, trial.call.errorBefore) +
                             (message.empty() ? "" : message.front() + message.back() + "\n");
            if (seen.out != out) {
                found.push_back("wrote other than before the failure: " +
                                difference(seen.out, out));
            }
            if (seen.err != err) {
                found.push_back("told other than the message: " + shown(seen.err) +
                                " where it should tell " + shown(err));
            }
        }
    }
    if (seen.modesChanged) {
        found.push_back("left the terminal's modes changed, with " +
                        describe(seen.status, false, false, false, seen.cpuSeconds));
    }
    if (seen.keyMadeUp) {
        found.emplace_back("ended a pause without its key");
    }
    return found;
}

// A step of the dialogue at the terminal: the keys typed once the text
// shows, past where the step before found its own.
struct Step {
    std::string awaited;
    std::string keys;
    bool pause = false;
};

// A pseudo-terminal of the test's own, whose other side this process also
// keeps: its modes are read there after the run, and a look at it tells
// whether typed keys still wait for the program. The command is made for
// the terminal's path.
Seen runAtTerminal(const std::function<std::vector<std::string>(const std::string&)>& command,
                   const std::vector<Step>& steps, const std::vector<std::string>& environment)
{
    Seen seen;
    const PseudoTerminal pseudoTerminal;
    if (!pseudoTerminal.opened()) {
        seen.out = "no pseudo-terminal";
        return seen;
    }
    const int master = pseudoTerminal.master;
    const char* path = pseudoTerminal.name.c_str();
    const int terminal = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    tcgetattr(terminal, &before);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const pid_t started = spawnCommand(command(path), -1, -1, -1, environment, path);

    const auto found = [&](std::size_t step, std::size_t from) {
        return step < steps.size() ? seen.out.find(steps[step].awaited, from) : std::string::npos;
    };
    const auto start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    std::size_t shown = 0;
    // How long the program has waited, as it waits now, for input that no
    // step was due for, in looks 10 ms apart that found nothing new.
    std::string stuckIn;
    int stuckLooks = 0;
    rusage usage{};
    while (started > 0) {
        const bool ended = wait4(started, &seen.status, WNOHANG, &usage) == started;
        readAvailable(master, seen.out);
        if (ended) {
            break;
        }
        const pid_t program = programOf(started, true);
        const auto wait = program > 0 ? inputWait(program) : "";
        // What shows past a step came without its keys: a pause that ended
        // on its own, or one that never began. A key is pressed once the
        // pause waits for it.
        for (; next < steps.size(); ++next) {
            const auto at = found(next, shown);
            if (at != std::string::npos) {
                if (found(next + 1, at + steps[next].awaited.size()) != std::string::npos) {
                    seen.keyMadeUp = seen.keyMadeUp || steps[next].pause;
                } else if (steps[next].pause && wait.empty()) {
                    break;
                } else {
                    writeAll(master, steps[next].keys);
                }
                shown = at + steps[next].awaited.size();
            } else if (found(next + 1, shown) == std::string::npos) {
                break;
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seen.hung = elapsed.count() > runSeconds;
        seen.spun = program > 0 && cpuSecondsSoFar(program) > spinSeconds;
        // What the program writes to a terminal may reach this side a
        // moment after the write, so a wait counts as stuck only once it
        // lasted a second with nothing new shown and no key waiting.
        pollfd typed{terminal, POLLIN, 0};
        const bool stuck = !wait.empty() && poll(&typed, 1, 0) == 0 &&
                           found(next, shown) == std::string::npos &&
                           found(next + 1, shown) == std::string::npos;
        stuckLooks = stuck && wait == stuckIn ? stuckLooks + 1 : 0;
        stuckIn = stuck ? wait : "";
        seen.waitedUnasked = stuckLooks >= 100;
        if (seen.hung || seen.spun || seen.waitedUnasked) {
            kill(-started, SIGKILL);
            wait4(started, &seen.status, 0, &usage);
            break;
        }
        pollfd output{master, POLLIN, 0};
        if (poll(&output, 1, 10) > 0) {
            stuckLooks = 0;
        }
    }
    // A program that was stopped had no time to put the modes back.
    termios after{};
    tcgetattr(terminal, &after);
    seen.modesChanged =
        !seen.hung && !seen.spun && !seen.waitedUnasked && !sameModes(before, after);
    // With its other side closed everywhere, the terminal gives what is
    // left of the program's output, then fails with EIO.
    close(terminal);
    for (pollfd output{master, POLLIN, 0};
         poll(&output, 1, 1000) > 0 && readAvailable(master, seen.out);) {
    }
    // A pause that showed, and then a later step's text or the end of the
    // dialogue, without its key.
    if (next < steps.size() && steps[next].pause) {
        const auto at = found(next, shown);
        seen.keyMadeUp =
            seen.keyMadeUp || (at != std::string::npos &&
                               (found(next + 1, at) != std::string::npos ||
                                (WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 0)));
    }
    seen.err = seen.out;
    seen.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return seen;
}

// The sanitizers' leak check cannot run under a tracer.
std::vector<std::string> tracedEnvironment()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return {std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
                "detect_leaks=0",
            "TERM=xterm"};
}

std::vector<std::string> traced(const std::string& trace, const std::vector<std::string>& options)
{
    std::vector<std::string> command = {STRACE_COMMAND, "-f", "-qq", "-o", trace};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), programCommand.begin(), programCommand.end());
    return command;
}

class FaultInjection : public testing::Test {
protected:
    static void SetUpTestSuite() { static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); }

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "planner-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(directory); }

    // Checks the table against the sound run traced there, then runs each
    // failure of each row, side by side, and tells the table's size and
    // time, and each run that fails. The run takes the strace options
    // that make the failure and the trace's path.
    void
    runTable(const std::vector<Row>& table, const std::string& soundTrace,
             const std::function<Seen(const std::vector<std::string>&, const std::string&)>& run,
             const Seen& sound, bool terminal);

    std::filesystem::path directory;
};

void FaultInjection::runTable(
    const std::vector<Row>& table, const std::string& soundTrace,
    const std::function<Seen(const std::vector<std::string>&, const std::string&)>& run,
    const Seen& sound, bool terminal)
{
    const auto calls = programCalls(soundTrace, terminal);
    checkTable(table, calls);
    std::vector<Trial> runs;
    std::map<std::string, std::size_t> counts;
    std::set<int> errors;
    for (const auto& row : table) {
        const auto call = findCall(calls, row.call, row.number);
        if (!call) {
            continue;
        }
        ++counts[call->name];
        for (const auto& failure : row.failures) {
            runs.push_back({&row, failure, *call});
            errors.insert(failure.error);
        }
    }
    ASSERT_FALSE(runs.empty()) << "the trace of a sound run shows none of the table's calls";
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<std::string>> found(runs.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers(std::max(2U, std::thread::hardware_concurrency()));
    for (auto& worker : workers) {
        worker = std::thread([&] {
            for (auto at = next++; at < runs.size(); at = next++) {
                const auto& each = runs[at];
                const auto trace = (directory / ("run-" + std::to_string(at))).string();
                const auto options = injectionFor(each.call, each.failure);
                const Seen seen = failedRun(each.call, trace, [&] { return run(options, trace); });
                found[at] = faults(each, seen, sound, terminal);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "The table: " << table.size() << " rows (";
    for (const auto& [name, count] : counts) {
        std::cout << name << " x" << count << (name == counts.rbegin()->first ? "" : ", ");
    }
    std::cout << "), " << errors.size() << " errnos (";
    for (const int error : errors) {
        std::cout << strerrorname_np(error) << (error == *errors.rbegin() ? "" : " ");
    }
    std::cout << "), " << runs.size() << " runs, in " << took.count() << " s with "
              << workers.size() << " workers\n";
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const auto& each = runs[at];
        for (const auto& fault : found[at]) {
            ADD_FAILURE() << each.row->call << " #" << each.row->number << " "
                          << strerrorname_np(each.failure.error) << told(each.failure.making)
                          << ", at " << shown(each.call.text.substr(0, 90)) << ": " << fault;
        }
    }
}

// The entries one at a time through a pipe, the first in two parts, so that
// a read ends inside it, and the second refused once, so that standard
// error is written.
const std::vector<Entry> scriptedEntries = {{firstPrompt, "1"},       {"", "2\n"},
                                            {secondPrompt, "x\n"},    {secondPrompt, "4\n"},
                                            {balancePrompt, "100\n"}, {depositPrompt, "25.5\n"}};

Seen scripted(const std::vector<std::string>& command, const std::vector<Entry>& entries)
{
    PipeOptions options;
    options.traced = true;
    options.environment = tracedEnvironment();
    const auto outcome = runPiped(command, entries, options);
    Seen seen;
    seen.out = outcome.out;
    seen.err = outcome.err;
    seen.status = outcome.status;
    seen.hung = outcome.hung;
    seen.spun = outcome.spun;
    seen.waitedUnasked = outcome.waitedUnasked;
    seen.cpuSeconds = outcome.cpuSeconds;
    return seen;
}

TEST_F(FaultInjection, ScriptedRun)
{
    const auto soundTrace = (directory / "sound").string();
    const Seen sound = scripted(traced(soundTrace, {}), scriptedEntries);
    ASSERT_EQ(sound.status, 0) << describe(sound.status, sound.hung, sound.spun,
                                           sound.waitedUnasked, 0);
    ASSERT_EQ(sound.out, heading + firstPrompt + secondPrompt + secondPrompt + sumLine("16") +
                             heading + balancePrompt + depositPrompt + balanceLine("125.50"));
    ASSERT_EQ(sound.err, wholeNumberNotice);
    runTable(
        scriptedTable, soundTrace,
        [](const std::vector<std::string>& options, const std::string& trace) {
            return scripted(traced(trace, options), scriptedEntries);
        },
        sound, false);
}

// Each entry typed once its question shows, the first refused once, so
// that standard error is written to the terminal too, and a key at each
// pause.
const std::vector<Step> terminalSteps = {{firstPrompt, "x\r"},     {firstPrompt, "3\r"},
                                         {secondPrompt, "4\r"},    {pausePrompt, "k", true},
                                         {balancePrompt, "100\r"}, {depositQuestion, "25.5\r"},
                                         {pausePrompt, "k", true}};

// A run that fails a call traces the calls on the terminal alone, which -P
// picks by its path, so that strace counts only those, and none of the
// start-up's.
Seen atTerminal(const std::string& trace, const std::vector<std::string>& injection)
{
    return runAtTerminal(
        [&](const std::string& terminal) {
            auto options = injection;
            if (!options.empty()) {
                options.insert(options.begin(), {"-P", terminal});
            }
            return traced(trace, options);
        },
        terminalSteps, tracedEnvironment());
}

TEST_F(FaultInjection, AtATerminal)
{
    const auto soundTrace = (directory / "sound").string();
    const Seen sound = atTerminal(soundTrace, {});
    ASSERT_EQ(sound.status, 0) << describe(sound.status, sound.hung, sound.spun,
                                           sound.waitedUnasked, 0)
                               << ": " << shown(sound.out);
    ASSERT_TRUE(resultsRight(sound.out)) << shown(sound.out);
    ASSERT_EQ(countOf(sound.out, pausePrompt), 2U) << shown(sound.out);
    ASSERT_EQ(countOf(sound.out, wholeNumberNotice.substr(0, wholeNumberNotice.size() - 1)), 1U)
        << shown(sound.out);
    ASSERT_FALSE(sound.modesChanged);
    runTable(
        terminalTable, soundTrace,
        [](const std::vector<std::string>& options, const std::string& trace) {
            return atTerminal(trace, options);
        },
        sound, true);
}

// A signal that the program was started with ignored is never caught, not
// even for a moment: a SIGHUP under nohup that came then would end it. The
// trace of a run at a terminal shows no handler set for the two ignored.
TEST_F(FaultInjection, SignalsStartedIgnoredAreNeverCaught)
{
    const auto trace = (directory / "sound").string();
    const Seen seen = runAtTerminal(
        [&](const std::string& /*terminal*/) {
            auto command = traced(trace, tracingOnly("rt_sigaction"));
            command.insert(command.begin(), {"env", "--ignore-signal=HUP", "--ignore-signal=USR1"});
            return command;
        },
        terminalSteps, tracedEnvironment());
    ASSERT_EQ(seen.status, 0) << shown(seen.out);
    std::ifstream file(trace);
    bool traced = false;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name != "rt_sigaction" || line.arguments.size() < 2) {
            continue;
        }
        traced = true;
        const bool ignored = line.arguments[0] == "SIGHUP" || line.arguments[0] == "SIGUSR1";
        EXPECT_FALSE(ignored && line.arguments[1].find("sa_handler=0x") != std::string::npos)
            << "caught: " << line.text;
    }
    EXPECT_TRUE(traced) << "no rt_sigaction in the trace";
}

// The first number arrives as 1, a read fails, then 2 and a line end: the
// failed read is no end of the entry, and no sum of 1 and the next entry
// is shown.
TEST_F(FaultInjection, ReadErrorInsideTheFirstEntry)
{
    const std::vector<Entry> entries = {{firstPrompt, "1"},
                                        {"", "2\n"},
                                        {secondPrompt, "4\n"},
                                        {balancePrompt, "100\n"},
                                        {depositPrompt, "25.5\n"}};
    const auto soundTrace = (directory / "sound").string();
    const Seen sound = scripted(traced(soundTrace, tracingOnly("read")), entries);
    ASSERT_EQ(sound.out, dialogue("16", "125.50"));
    const auto read = findCall(programCalls(soundTrace, false), "read(0", 2);
    ASSERT_TRUE(read) << "the sound run reads standard input once only";

    const auto trace = (directory / "injected").string();
    const Seen seen = failedRun(*read, trace, [&] {
        return scripted(traced(trace, injection(*read, "error=EIO")), entries);
    });
    EXPECT_EQ(seen.missed, "");
    EXPECT_EQ(describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds),
              "exit status 1");
    EXPECT_EQ(seen.err, readErrorMessage + "Input/output error\n");
    EXPECT_EQ(seen.out, heading + firstPrompt);
}

// The first write to standard output writes only 5 bytes: strace makes no
// call and answers 5. The program writes the rest after them, so the output
// lacks just those 5 bytes, and the run goes on to its end.
TEST_F(FaultInjection, PartialWriteIsWrittenOnFromWhereItStopped)
{
    const auto soundTrace = (directory / "sound").string();
    const Seen sound = scripted(traced(soundTrace, tracingOnly("write")), scriptedEntries);
    ASSERT_EQ(sound.status, 0) << describe(sound.status, sound.hung, sound.spun,
                                           sound.waitedUnasked, 0);
    const auto firstWrite = findCall(programCalls(soundTrace, false), "write(1", 1);
    ASSERT_TRUE(firstWrite) << "the sound run writes nothing to standard output";

    const auto trace = (directory / "injected").string();
    const Seen seen = failedRun(*firstWrite, trace, [&] {
        return scripted(traced(trace, injection(*firstWrite, "retval=5")), scriptedEntries);
    });
    EXPECT_EQ(seen.missed, "");
    EXPECT_EQ(describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds),
              "exit status 0");
    EXPECT_EQ(seen.out, sound.out.substr(5));
    EXPECT_EQ(seen.err, sound.err);
}

// The ioctl requests that strace failed in the traced run, in their order,
// each followed by a blank.
std::string injectedRequests(const std::string& trace)
{
    std::ifstream file(trace);
    std::string failed;
    for (std::string line; std::getline(file, line);) {
        if (line.find("(INJECTED)") != std::string::npos) {
            failed += request(parseLine(line)) + " ";
        }
    }
    return failed;
}

// The program under strace at a terminal of the harness's own.
std::vector<std::string> tracedAtATerminal(const std::string& trace,
                                           const std::vector<std::string>& options)
{
    auto command = traced(trace, options);
    command.insert(command.begin(), {"env", tracedEnvironment().front()});
    return command;
}

// From the first pause, with its prompt shown, to the end of the dialogue.
void finishFromTheFirstPause(Terminal& terminal)
{
    EXPECT_TRUE(terminal.type("x"));
    EXPECT_TRUE(terminal.waitFor(balancePrompt));
    EXPECT_TRUE(terminal.type("100\r25.5\r"));
    EXPECT_TRUE(terminal.waitFor(pausePrompt));
    EXPECT_TRUE(terminal.type("y"));
}

// The changes of the terminal's modes that drop what was typed, in the
// order of the traced run.
std::vector<TracedCall> flushingChanges(const std::string& trace, bool onTheTerminal)
{
    const auto calls = programCalls(trace, onTheTerminal);
    std::vector<TracedCall> flushing;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(flushing),
                 [](const TracedCall& call) { return call.key == "ioctl(0, TCSETSF"; });
    return flushing;
}

// The same, of a sound run of the terminal's steps traced there.
std::vector<TracedCall> flushingChangesOfASoundRun(const std::string& trace)
{
    const Seen sound = atTerminal(trace, tracingOnly("ioctl"));
    if (sound.status != 0) {
        ADD_FAILURE() << "the sound run failed: " << shown(sound.out);
        return {};
    }
    return flushingChanges(trace, true);
}

// The terminal's modes cannot be put back at the end: from the change that
// drops what was typed on, every call on the terminal fails, the change
// without the flush among them. The terminal is left in the pause's modes,
// so the run must tell of it.
TEST_F(FaultInjection, ModesThatCannotBePutBack)
{
    const auto flushing = flushingChangesOfASoundRun((directory / "sound").string());
    ASSERT_FALSE(flushing.empty()) << "no change of the modes that drops what was typed";
    const auto& putBack = flushing.back();
    const auto trace = (directory / "injected").string();
    const Seen seen = failedRun(
        putBack, trace, [&] { return atTerminal(trace, injection(putBack, "error=EIO", true)); });
    EXPECT_EQ(seen.missed, "");
    const auto failed = injectedRequests(trace);
    ASSERT_TRUE(failed.rfind("TCSETSF ", 0) == 0 && failed.find(" TCSETS ") != std::string::npos)
        << "the ioctls failed from #" << putBack.when << " on: " << failed;
    EXPECT_TRUE(seen.modesChanged);
    EXPECT_EQ(describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds),
              "exit status 1");
    EXPECT_TRUE(holds(seen.out, {"$125.50", putBackErrorMessage, "Input/output error"}))
        << shown(seen.out);
}

// The first change of the modes, which takes the terminal for the first
// pause, fails: the run ends with status 1 and says so, before any key is
// waited for, and the terminal keeps its modes.
TEST_F(FaultInjection, ChangeOfTheModesForThePauseFails)
{
    const auto flushing = flushingChangesOfASoundRun((directory / "sound").string());
    ASSERT_FALSE(flushing.empty()) << "no change of the modes that drops what was typed";
    const auto trace = (directory / "injected").string();
    const Seen seen = atTerminal(trace, injection(flushing.front(), "error=EIO"));
    ASSERT_EQ(injectedRequests(trace), "TCSETSF ");
    EXPECT_EQ(describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds),
              "exit status 1");
    EXPECT_TRUE(holds(seen.out, {sumText("7"), pauseModesErrorMessage, "Input/output error"}))
        << shown(seen.out);
    EXPECT_FALSE(seen.modesChanged);
    EXPECT_EQ(countOf(seen.out, balancePrompt), 0U) << shown(seen.out);
}

// Stopped at the first pause by SIGSTOP, its terminal's modes changed
// meanwhile, then continued: the pause takes the terminal again, and shows
// its prompt again. When taking it fails, the run ends telling that the
// pause's modes could not be set, instead of waiting for a key in modes
// that are not the pause's, and the terminal is left as it was. The call to fail is the second
// change that drops what was typed, as a sound run's trace tells.

// The program, traced, stopped and continued at the first pause, and in a
// sound run taken to its end; the wait status it ended with, -1 if it runs on.
int stoppedAtThePause(Terminal& terminal, bool sound)
{
    EXPECT_TRUE(terminal.waitFor(firstPrompt));
    EXPECT_TRUE(terminal.type("3\r4\r"));
    EXPECT_TRUE(terminal.waitFor(pausePrompt));
    // A signal to process 0 would go to the test's own process group.
    const pid_t program = programOf(terminal.child, true);
    if (program <= 0) {
        ADD_FAILURE() << "strace has no child";
        return -1;
    }
    if (!terminal.pollUntil([&] { return pauseModesIn(terminal.modes()); })) {
        ADD_FAILURE() << "the pause did not take the terminal";
        return -1;
    }
    const termios pause = terminal.modes();
    EXPECT_EQ(kill(program, SIGSTOP), 0);
    // Traced, a stopped process shows as t.
    EXPECT_TRUE(terminal.pollUntil([&] {
        const char state = processState(program).state;
        return state == 't' || state == 'T';
    }));
    termios changed = pause;
    changed.c_iflag |= IXANY;
    EXPECT_TRUE(setModes(program, changed));
    EXPECT_EQ(kill(program, SIGCONT), 0);
    if (sound) {
        EXPECT_TRUE(terminal.waitFor(pausePrompt, 2));
        EXPECT_TRUE(sameModes(terminal.modes(), pause));
        finishFromTheFirstPause(terminal);
    }
    int status = -1;
    EXPECT_TRUE(terminal.finish(status));
    return status;
}

TEST_F(FaultInjection, TakingTheTerminalAgainAfterAStopFails)
{
    const auto soundTrace = (directory / "sound").string();
    termios before{};
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, tracingOnly("ioctl")));
        before = terminal.modes();
        const int status = stoppedAtThePause(terminal, true);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    const auto flushing = flushingChanges(soundTrace, false);
    ASSERT_GE(flushing.size(), 3U) << "no change that takes the terminal again";

    const auto trace = (directory / "injected").string();
    Terminal terminal("xterm", tracedAtATerminal(trace, injection(flushing[1], "error=EIO")));
    const int status = stoppedAtThePause(terminal, false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    // Longer than a row of the screen.
    EXPECT_TRUE(terminal.waitForOutput(pauseModesErrorMessage + "Input/output error"));
    EXPECT_TRUE(sameModes(terminal.modes(), before));
    EXPECT_EQ(terminal.output.find(balancePrompt), std::string::npos);
}

// SIGTSTP at the first question, where no job control lets the program
// stop: the stop is dropped, the program leaves the terminal alone, making
// no call on it for the stop, and the dialogue goes on.
int stopDroppedAtTheFirstQuestion(Terminal& terminal)
{
    EXPECT_TRUE(terminal.waitFor(firstPrompt));
    const termios before = terminal.modes();
    const pid_t program = programOf(terminal.child, true);
    if (program <= 0) {
        ADD_FAILURE() << "strace has no child";
        return -1;
    }
    // Once the question waits: before its read the program looks at the
    // terminal's modes.
    EXPECT_TRUE(terminal.waitUntilWaitingForInput());
    EXPECT_EQ(kill(program, SIGTSTP), 0);
    EXPECT_TRUE(terminal.waitUntilWaitingForInput());
    EXPECT_TRUE(sameModes(terminal.modes(), before));
    EXPECT_TRUE(terminal.type("3\r4\r"));
    EXPECT_TRUE(terminal.waitFor(pausePrompt));
    finishFromTheFirstPause(terminal);
    int status = -1;
    EXPECT_TRUE(terminal.finish(status));
    return status;
}

TEST_F(FaultInjection, DroppedStopMakesNoCallOnTheTerminal)
{
    const auto soundTrace = (directory / "sound").string();
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, tracingOnly("ioctl,read,write")));
        const int status = stopDroppedAtTheFirstQuestion(terminal);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    std::ifstream file(soundTrace);
    bool signalled = false;
    std::vector<std::string> calls;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        signalled = signalled || line.text.rfind("--- SIGTSTP", 0) == 0;
        const int stream = streamOf(line);
        if (signalled && line.name == "read" && stream == 0) {
            break;
        }
        if (signalled && (line.name == "ioctl" || line.name == "write") && stream >= 0 &&
            stream <= 2) {
            calls.push_back(line.text);
        }
    }
    ASSERT_TRUE(signalled) << "no SIGTSTP in the trace";
    EXPECT_TRUE(calls.empty()) << "on the terminal after the stop: " << calls.front();
}

// A command line for a shell, each word quoted.
std::string commandLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const auto& word : words) {
        line += "'" + word + "' ";
    }
    return line;
}

// Ctrl-Z within the quiet moment that ends a paste at the pause, and then
// the continue: the moment does not run on while the program is stopped.
// The pause shows its prompt again and waits for a new key, with no time
// limit, and one key then ends it. The stop comes from strace, as the wait
// for the paste's end begins, so that it falls within the moment whatever
// the machine's load: a sound run's trace tells which wait that is, the
// first with a time limit. The program is bash's job, so that its handler
// can stop it; bash's job is strace, which does not stop, so the test
// continues the program itself, as fg would.
TEST_F(FaultInjection, StopWithinAPastesQuietMomentWaitsForANewKey)
{
    const auto soundTrace = (directory / "sound").string();
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, tracingOnly("pselect6")));
        ASSERT_TRUE(reachFirstPause(terminal));
        ASSERT_TRUE(terminal.type("abc"));
        ASSERT_TRUE(finishBalanceScreen(terminal));
        ASSERT_TRUE(terminal.waitFor(pausePrompt));
        ASSERT_TRUE(terminal.type("y"));
        int status = 0;
        ASSERT_TRUE(terminal.finish(status));
    }
    int when = 0;
    std::ifstream file(soundTrace);
    for (std::string text; when <= 0 && std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name == "pselect6") {
            when = when - 1;
            if (line.arguments.size() > 4 && line.arguments[4] != "NULL") {
                when = -when;
            }
        }
    }
    ASSERT_GT(when, 0) << "the pause does not wait for the end of a paste";

    Terminal terminal("xterm", bash);
    // Under seccomp's filter strace raises no signal.
    const std::vector<std::string> options = {"-e", "trace=pselect6", "-e",
                                              "inject=pselect6:signal=SIGTSTP:when=" +
                                                  std::to_string(when)};
    const auto trace = (directory / "injected").string();
    ASSERT_TRUE(startFromShell(terminal, commandLine(tracedAtATerminal(trace, options))));
    ASSERT_TRUE(reachFirstPause(terminal));
    const termios pause = terminal.modes();
    ASSERT_TRUE(pauseModesIn(pause));
    const pid_t program = programOf(jobOf(terminal), true);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(terminal.type("abc"));
    // The handler puts the shell's modes back before the stop.
    ASSERT_TRUE(terminal.pollUntil([&] {
        return !pauseModesIn(terminal.modes()) && processState(program).state == 't';
    })) << "not stopped within the moment";
    ASSERT_EQ(kill(program, SIGCONT), 0);
    ASSERT_TRUE(terminal.waitFor(pausePrompt, 2));
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    EXPECT_EQ(terminal.output.find(balancePrompt), std::string::npos) << "ended without a key:\n"
                                                                      << terminal.screen.text();
    ASSERT_TRUE(terminal.type("x"));
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

// The change that puts the shell's modes back after the pause's key, and
// drops what was typed meanwhile, cut short by a signal: it is made again,
// so that what was typed then is still dropped, and the balance question
// takes only what is typed for it. strace fails the change with EINTR and
// stops the program there, with SIGSTOP, as a signal would; keys are typed
// while it is stopped, and the test continues it.
TEST_F(FaultInjection, InterruptedPutBackStillDropsWhatWasTyped)
{
    const auto soundTrace = (directory / "sound").string();
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, tracingOnly("ioctl")));
        ASSERT_TRUE(reachFirstPause(terminal));
        finishFromTheFirstPause(terminal);
        int status = 0;
        ASSERT_TRUE(terminal.finish(status));
    }
    const auto flushing = flushingChanges(soundTrace, false);
    ASSERT_GE(flushing.size(), 2U) << "no change that puts the modes back";
    const auto& putBack = flushing[1];

    const auto trace = (directory / "injected").string();
    // Under seccomp's filter strace raises no signal.
    Terminal terminal("xterm",
                      tracedAtATerminal(trace, {"-e", "trace=ioctl", "-e",
                                                "inject=ioctl:error=EINTR:signal=SIGSTOP:when=" +
                                                    std::to_string(putBack.when)}));
    ASSERT_TRUE(reachFirstPause(terminal));
    const pid_t program = programOf(terminal.child, true);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(terminal.type("x"));
    // Stopped, as strace waits for it.
    ASSERT_TRUE(terminal.waitUntilWaitingForInput());
    ASSERT_EQ(processState(program).state, 't');
    ASSERT_EQ(injectedRequests(trace), "TCSETSF ");
    ASSERT_TRUE(terminal.type("zzz"));
    ASSERT_TRUE(typedInputWaits(descriptorPath(program, 0)).value_or(false));
    ASSERT_EQ(kill(program, SIGCONT), 0);
    ASSERT_TRUE(finishBalanceScreen(terminal));
}

}  // namespace
