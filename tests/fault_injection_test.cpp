// Every failure that each system call of the program can really give, at
// each of its calls, one at a time, made by strace's fault injection. A
// trace of a sound run, scripted or at a terminal, tells the calls and how
// often each is made, so that the table follows the program as it changes.
// A run must end with status 1 and a message that names what failed, or,
// where the failure is harmless by design, show the dialogue as usual; it
// never hangs, spins, waits for input that no question asked for, leaves
// the terminal's modes changed, ends a pause without its key, or ends with
// status 0 while output is missing or a result was made up.
#include "piped_run.hpp"
#include "program.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A system call as a trace shows it.
struct Line {
    std::string name;
    std::vector<std::string> arguments;
    std::string result;
    std::string text;
};

// Splits "name(a, {b, c}, "d, e") = 0" into its name, its arguments at the
// top level and its result; a line that is no call gives no name.
Line parseLine(const std::string& traced)
{
    Line line;
    // Each line starts with the process's number, padded with blanks.
    const auto start = traced.find_first_not_of(' ', traced.find(' '));
    line.text = start == std::string::npos ? "" : traced.substr(start);
    const auto open = line.text.find('(');
    if (open == std::string::npos || line.text.compare(0, 3, "---") == 0 ||
        line.text.compare(0, 3, "+++") == 0) {
        return line;
    }
    line.name = line.text.substr(0, open);
    int depth = 0;
    bool quoted = false;
    std::string argument;
    std::size_t at = open + 1;
    for (; at < line.text.size(); ++at) {
        const char character = line.text[at];
        if (quoted) {
            argument += character;
            if (character == '\\' && at + 1 < line.text.size()) {
                argument += line.text[++at];
            } else if (character == '"') {
                quoted = false;
            }
            continue;
        }
        if (depth == 0 && (character == ',' || character == ')')) {
            line.arguments.push_back(argument);
            argument.clear();
            if (character == ')') {
                break;
            }
            ++at;  // the blank after the comma
            continue;
        }
        quoted = character == '"';
        depth += character == '(' || character == '[' || character == '{' ? 1 : 0;
        depth -= character == ')' || character == ']' || character == '}' ? 1 : 0;
        argument += character;
    }
    const auto equals = line.text.find(" = ", at);
    line.result = equals == std::string::npos ? "" : line.text.substr(equals + 3);
    return line;
}

// The signals that can come from outside at any moment, as strace names them.
const std::set<std::string> outsideSignals = {
    "HUP",  "INT",  "QUIT", "USR1", "USR2", "PIPE",   "ALRM", "TERM",  "CHLD", "CONT", "TSTP",
    "TTIN", "TTOU", "URG",  "XCPU", "XFSZ", "VTALRM", "PROF", "WINCH", "IO",   "PWR"};

// "[HUP INT]", "~[KILL STOP]" or "NULL".
std::optional<std::set<std::string>> signalSet(const std::string& text)
{
    if (text.empty() || text == "NULL") {
        return std::nullopt;
    }
    const bool complement = text[0] == '~';
    std::istringstream names(text.substr(complement ? 2 : 1, text.size() - (complement ? 3 : 2)));
    std::set<std::string> named;
    for (std::string name; names >> name;) {
        named.insert(name.compare(0, 3, "SIG") == 0 ? name.substr(3) : name);
    }
    if (!complement) {
        return named;
    }
    std::set<std::string> rest;
    std::set_difference(outsideSignals.begin(), outsideSignals.end(), named.begin(), named.end(),
                        std::inserter(rest, rest.end()));
    return rest;
}

// The value of "field=value" among the fields of "{a=1, b=[2], ...}".
std::string field(const std::string& record, const std::string& name)
{
    const auto fields = parseLine("0 r(" + record.substr(1, record.size() - 2) + ")").arguments;
    for (const auto& each : fields) {
        if (each.compare(0, name.size() + 1, name + "=") == 0) {
            return each.substr(name.size() + 1);
        }
    }
    return "";
}

// Which caught signals can cut a call short: the handlers, each with
// whether the system restarts what it cuts short, and the blocked signals.
struct Signals {
    std::map<std::string, bool> handlers;
    std::set<std::string> blocked;

    void follow(const Line& line)
    {
        if (line.result != "0" || line.arguments.size() < 2) {
            return;
        }
        if (line.name == "rt_sigaction" && line.arguments[1] != "NULL") {
            const auto name = line.arguments[0].substr(3);
            const auto handler = field(line.arguments[1], "sa_handler");
            if (handler.compare(0, 2, "0x") == 0 && outsideSignals.count(name) == 1) {
                handlers[name] =
                    field(line.arguments[1], "sa_flags").find("SA_RESTART") != std::string::npos;
            } else {
                handlers.erase(name);
            }
        } else if (line.name == "rt_sigprocmask") {
            const auto set = signalSet(line.arguments[1]);
            if (!set) {
                return;
            }
            if (line.arguments[0] == "SIG_SETMASK") {
                blocked = *set;
            } else if (line.arguments[0] == "SIG_BLOCK") {
                blocked.insert(set->begin(), set->end());
            } else {
                for (const auto& name : *set) {
                    blocked.erase(name);
                }
            }
        }
    }

    // Whether a handler can run while the call waits, with the mask it
    // waits with, and cut it short: always for a wait, for a read or write
    // only without SA_RESTART.
    [[nodiscard]] bool canInterrupt(const std::set<std::string>& mask, bool restartable) const
    {
        return std::any_of(handlers.begin(), handlers.end(), [&](const auto& handler) {
            return mask.count(handler.first) == 0 && !(restartable && handler.second);
        });
    }
};

// A call of the program, as a sound run makes it.
struct Call {
    std::string name;
    std::size_t when = 0;  // its number among the calls of its name, from the start
    std::string text;
    std::string key;  // the name, the descriptor and an ioctl's request
    int stream = -1;  // the standard stream it acts on, if any
    std::vector<int> errors;
    // For the wait on a non-blocking stream: the call that fails with
    // EAGAIN first, as strace's inject takes it ("read:when=5").
    std::string eagainFirst = {};
};

// The last word of an ioctl's request, as strace may give two names for one.
std::string request(const Line& line)
{
    const auto& named = line.arguments.size() > 1 ? line.arguments[1] : "";
    return named.substr(named.rfind(' ') + 1);
}

std::string keyOf(const Line& line)
{
    std::string key = line.name + "(" + (line.arguments.empty() ? "" : line.arguments[0]);
    return line.name == "ioctl" ? key + ", " + request(line) : key;
}

int streamOf(const Line& line)
{
    if (line.name == "pselect6" || line.name == "select") {
        return line.arguments.size() > 2 && line.arguments[2] != "NULL" ? 1 : 0;
    }
    const auto& first = line.arguments.empty() ? "" : line.arguments[0];
    const auto fd = first.find("fd=");
    if (fd != std::string::npos) {
        return std::stoi(first.substr(fd + 3));
    }
    return first == "0" || first == "1" || first == "2" ? first[0] - '0' : -1;
}

// Calls whose first argument is a descriptor: the program runs from its
// first use of a standard stream on, after the dynamic loader's and the
// sanitizers' start-up.
const std::set<std::string> onDescriptor = {"read",  "write", "readv",      "writev", "ioctl",
                                            "fcntl", "fstat", "newfstatat", "close",  "lseek"};

// Calls that cannot fail as the program makes them, and the memory calls,
// which are the allocator's (a failed one is retried by malloc, or ends any
// C++ program with std::bad_alloc) and under the sanitizers their own.
// sigaction and sigprocmask fail only with EINVAL or EFAULT, for a signal
// or a "how" that does not exist or an address outside the process, and the
// program gives neither: a failure strace made of them would be one that no
// system gives.
const std::set<std::string> leftOut = {
    "getpid",        "getppid",   "getpgrp",     "gettid",          "exit_group",
    "rt_sigreturn",  "kill",      "tgkill",      "futex",           "brk",
    "mmap",          "munmap",    "mremap",      "mprotect",        "madvise",
    "clock_gettime", "getrandom", "sched_yield", "restart_syscall", "rt_sigaction",
    "rt_sigprocmask"};

const std::set<std::string> waits = {"pselect6",   "select",      "ppoll",     "poll",
                                     "epoll_wait", "epoll_pwait", "nanosleep", "clock_nanosleep"};

// The mask a call waits with: a pselect6's or ppoll's own, or the process's.
std::set<std::string> maskOf(const Line& line, const Signals& signals)
{
    std::optional<std::set<std::string>> own;
    if (line.name == "pselect6" && line.arguments.size() > 5 && line.arguments[5] != "NULL") {
        own = signalSet(field(line.arguments[5], "sigmask"));
    } else if (line.name == "ppoll" && line.arguments.size() > 3) {
        own = signalSet(line.arguments[3]);
    }
    return own ? *own : signals.blocked;
}

// The failures the call can really give where it stands in the run. EINTR
// only where a handler can run and cut it short; EAGAIN on a read or a
// write, as another process may make a shared description non-blocking at
// any time.
std::vector<int> errorsOf(const Line& line, const Signals& signals)
{
    const auto& name = line.name;
    const bool interrupted = signals.canInterrupt(maskOf(line, signals), waits.count(name) == 0);
    std::vector<int> errors;
    if (name == "read" || name == "readv") {
        errors = {EIO, EAGAIN, EBADF};
    } else if (name == "write" || name == "writev") {
        errors = {EIO, ENOSPC, EAGAIN, EBADF};
    } else if (name == "close") {
        errors = {EIO, ENOSPC, EBADF};
    } else if (name == "ioctl") {
        const auto asked = request(line);
        if (asked == "TCGETS") {
            errors = {ENOTTY, EIO, EBADF};
        } else if (asked.compare(0, 6, "TCSETS") == 0) {
            errors = {EIO};
        } else {
            errors = {ENOTTY, EIO};
        }
    } else if (name == "fcntl" || name == "fstat" || name == "newfstatat" || name == "lseek") {
        errors = {EBADF};
    } else if (name == "pselect6" || name == "select") {
        errors = {ENOMEM, EBADF};
    } else if (name == "ppoll" || name == "poll") {
        errors = {ENOMEM};
    } else {
        return errors;
    }
    const bool waitsOrBlocks =
        waits.count(name) == 1 || name == "read" || name == "write" || name == "readv" ||
        name == "writev" ||
        (name == "ioctl" && (request(line) == "TCSETSW" || request(line) == "TCSETSF"));
    if (waitsOrBlocks && interrupted) {
        errors.push_back(EINTR);
    }
    return errors;
}

struct Trace {
    std::vector<Call> calls;
    std::set<std::string> unknown;  // calls the table has no failures for
};

// The wait that follows a read or write of a standard stream that failed
// with EAGAIN, where a sound run has made no wait before: the first pselect6.
Call waitAfter(const Call& call, const Signals& signals)
{
    Call wait{"pselect6", 1,           "the wait after EAGAIN at " + call.text,
              "pselect6", call.stream, {ENOMEM}};
    if (signals.canInterrupt(signals.blocked, false)) {
        wait.errors.push_back(EINTR);
    }
    wait.eagainFirst = call.name + ":when=" + std::to_string(call.when);
    return wait;
}

// The calls of the sound run traced there; with waits, also the waits that
// an EAGAIN of a standard stream makes.
Trace programCalls(const std::string& path, bool waits = false)
{
    Trace trace;
    std::ifstream file(path);
    std::map<std::string, std::size_t> counts;
    Signals signals;
    bool running = false;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name.empty()) {
            continue;
        }
        const auto when = ++counts[line.name];
        const int stream = streamOf(line);
        running = running || (onDescriptor.count(line.name) == 1 && stream >= 0);
        // The program opens no file: a descriptor above 2 is the sanitizers'.
        const bool sanitizers =
            line.name == "pipe2" || (onDescriptor.count(line.name) == 1 && stream < 0);
        if (running && !sanitizers && leftOut.count(line.name) == 0) {
            Call call{line.name, when, line.text, keyOf(line), stream, errorsOf(line, signals)};
            if (call.errors.empty()) {
                trace.unknown.insert(line.name);
            } else {
                trace.calls.push_back(call);
            }
            const bool waited = counts.count("pselect6") == 1;
            if (waits && !waited && (line.name == "read" || line.name == "write") && stream <= 1) {
                trace.calls.push_back(waitAfter(call, signals));
            }
        }
        signals.follow(line);
    }
    return trace;
}

// Whether the failure is harmless by design, so the dialogue goes on as
// usual; is a failure, that ends the run with status 1; or may be either:
// a terminal call whose failure only means "not a terminal", or the size of
// a buffer.
enum class Expected { goOn, fail, either };

Expected expected(const Call& call, int error)
{
    if (error == EINTR || error == EAGAIN) {
        return Expected::goOn;
    }
    static const std::set<std::string> harmless = {"ioctl", "fcntl", "fstat", "newfstatat",
                                                   "lseek"};
    return harmless.count(call.name) == 1 ? Expected::either : Expected::fail;
}

// What the message of a run that failed must hold, in this order; at a
// terminal, the echo of keys typed meanwhile may stand in between.
std::vector<std::string> messageFor(const Call& call, int error)
{
    if (expected(call, error) == Expected::fail && call.stream == 0) {
        return {readErrorMessage, std::strerror(error)};
    }
    if (expected(call, error) == Expected::fail && call.stream == 1) {
        return {writeErrorMessage, std::strerror(error)};
    }
    // Standard error cannot take a message about itself.
    return {call.stream == 2 ? "" : "investment-planner: "};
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
    std::string injected;  // the injected call, as the run's own trace shows it
};

// A scripted run shows exactly the sound run's output; at a terminal, a
// harmless failure may leave out the pauses, but the results are the same.
bool resultsRight(const std::string& text)
{
    return countOf(text, sumText("")) == 1 && countOf(text, sumText("7")) == 1 &&
           countOf(text, balanceText("")) == 1 && countOf(text, balanceText("125.50")) == 1 &&
           countOf(text, "investment-planner: ") == 0;
}

// Whether strace failed the row's own call, as the run's trace shows it.
bool failedTheCallMeant(const Call& call, const Seen& seen)
{
    return seen.injected.find("(INJECTED)") != std::string::npos &&
           (call.eagainFirst.empty() ? keyOf(parseLine("0 " + seen.injected))
                                     : parseLine("0 " + seen.injected).name) == call.key;
}

// The run's faults, in a few words each; none for a sound run.
std::vector<std::string> faults(const Call& call, int error, const Seen& seen, const Seen& sound,
                                bool terminal)
{
    std::vector<std::string> found;
    const auto meant = expected(call, error);
    // Only a failed look at the modes, which tells that standard input or
    // output is no terminal, may leave out a pause: once the modes are
    // known, a failure to change them is the terminal's.
    const bool pausesKept = request(parseLine("0 " + call.text)) == "TCGETS" ||
                            countOf(seen.out, pausePrompt) == countOf(sound.out, pausePrompt);
    const bool asUsual =
        (seen.out == sound.out && seen.err == sound.err) ||
        (terminal && meant != Expected::fail && resultsRight(seen.out) && pausesKept);
    if (!failedTheCallMeant(call, seen)) {
        found.push_back("the run did not fail the call meant, but: " + shown(seen.injected));
    }
    if (seen.hung || seen.spun || seen.waitedUnasked || WIFSIGNALED(seen.status) ||
        WEXITSTATUS(seen.status) > 1) {
        found.push_back(
            describe(seen.status, seen.hung, seen.spun, seen.waitedUnasked, seen.cpuSeconds) +
            "; at its end " + difference(seen.out, sound.out));
    } else if (WEXITSTATUS(seen.status) == 0) {
        if (meant == Expected::fail) {
            found.push_back("ended with status 0 after the failure, " +
                            (asUsual ? std::string("as if nothing had failed")
                                     : difference(seen.out, sound.out)));
        } else if (!asUsual) {
            found.push_back("ended with status 0, but " + (seen.out != sound.out
                                                               ? difference(seen.out, sound.out)
                                                               : difference(seen.err, sound.err)));
        }
    } else {
        const auto message = messageFor(call, error);
        if (meant == Expected::goOn) {
            found.push_back("ended with status 1 where it should go on: " + shown(seen.err));
        } else if (!holds(seen.err, message)) {
            found.push_back("ended with status 1 without " + shown(message.front()) + ": " +
                            shown(seen.err));
        }
        const bool madeUp =
            terminal
                ? countOf(seen.out, sumText("")) > countOf(seen.out, sumText("7")) ||
                      countOf(seen.out, balanceText("")) > countOf(seen.out, balanceText("125.50"))
                : sound.out.compare(0, seen.out.size(), seen.out) != 0;
        if (madeUp) {
            found.push_back("showed what was not read: " + difference(seen.out, sound.out));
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
// whether typed keys still wait for the program.
Seen runAtTerminal(const std::vector<std::string>& command, const std::vector<Step>& steps,
                   const std::vector<std::string>& environment)
{
    Seen seen;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char path[64] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, path, sizeof path) != 0) {
        seen.out = "no pseudo-terminal";
        return seen;
    }
    const int terminal = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    const winsize size{24, 80, 0, 0};
    ioctl(terminal, TIOCSWINSZ, &size);
    termios before{};
    tcgetattr(terminal, &before);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const pid_t started = spawnCommand(command, -1, -1, -1, environment, path);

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
    close(master);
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

std::vector<std::string> injecting(const std::string& trace, const Call& call, int error)
{
    const std::string failure = std::string(":error=") + strerrorname_np(error);
    if (!call.eagainFirst.empty()) {
        const auto first = call.eagainFirst.substr(0, call.eagainFirst.find(':'));
        return traced(trace,
                      {"-e", "trace=pselect6," + first, "-e",
                       "inject=" + first + ":error=EAGAIN" + call.eagainFirst.substr(first.size()),
                       "-e", "inject=pselect6" + failure + ":when=1"});
    }
    return traced(trace, {"-e", "trace=" + call.name, "-e",
                          "inject=" + call.name + failure + ":when=" + std::to_string(call.when)});
}

// The call the run's own trace shows failed at the number meant; for a
// wait, the first pselect6.
std::string injectedCall(const std::string& trace, const Call& call)
{
    std::ifstream file(trace);
    std::size_t count = 0;
    for (std::string text; std::getline(file, text);) {
        const Line line = parseLine(text);
        if (line.name == call.name && ++count == call.when) {
            return line.text;
        }
    }
    return "";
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

    // Runs every row, side by side, and tells the table's size and time, and
    // each row that fails.
    void runTable(const Trace& trace,
                  const std::function<Seen(const Call&, int, const std::string&)>& run,
                  const Seen& sound, bool terminal);

    std::filesystem::path directory;
};

void FaultInjection::runTable(const Trace& trace,
                              const std::function<Seen(const Call&, int, const std::string&)>& run,
                              const Seen& sound, bool terminal)
{
    for (const auto& name : trace.unknown) {
        ADD_FAILURE() << "the program calls " << name
                      << ", for which the table has no failures: give it those the call can give";
    }
    std::vector<std::pair<const Call*, int>> rows;
    std::map<std::string, std::size_t> counts;
    std::set<int> errors;
    std::size_t waitRows = 0;
    for (const auto& call : trace.calls) {
        if (call.eagainFirst.empty()) {
            ++counts[call.name];
        } else {
            ++waitRows;
        }
        for (const int error : call.errors) {
            rows.emplace_back(&call, error);
            errors.insert(error);
        }
    }
    ASSERT_FALSE(rows.empty()) << "the trace of a sound run shows none of the program's calls";
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<std::string>> found(rows.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers(std::max(2U, std::thread::hardware_concurrency()));
    for (auto& worker : workers) {
        worker = std::thread([&] {
            for (auto row = next++; row < rows.size(); row = next++) {
                const auto& [call, error] = rows[row];
                const auto rowTrace = (directory / ("row-" + std::to_string(row))).string();
                // The count of calls before the row's may differ from the
                // sound run's, as seen in the clang build with the sanitizers
                // on a busy machine: a run whose failure fell on another call
                // is run again, up to five times, and then told of.
                Seen seen;
                for (int attempt = 0; attempt < 5 && !failedTheCallMeant(*call, seen); ++attempt) {
                    seen = run(*call, error, rowTrace);
                    seen.injected = injectedCall(rowTrace, *call);
                }
                found[row] = faults(*call, error, seen, sound, terminal);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "The table: " << counts.size() << " calls (";
    for (const auto& [name, count] : counts) {
        std::cout << name << " x" << count << (name == counts.rbegin()->first ? "" : ", ");
    }
    std::cout << "), " << waitRows << " waits after EAGAIN, " << errors.size() << " errnos (";
    for (const int error : errors) {
        std::cout << strerrorname_np(error) << (error == *errors.rbegin() ? "" : " ");
    }
    std::cout << "), " << rows.size() << " runs, in " << took.count() << " s with "
              << workers.size() << " workers\n";
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& [call, error] = rows[row];
        for (const auto& fault : found[row]) {
            ADD_FAILURE() << call->name << " #" << call->when << " " << strerrorname_np(error)
                          << ", at " << shown(call->text.substr(0, 90)) << ": " << fault;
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
        programCalls(soundTrace, true),
        [](const Call& call, int error, const std::string& trace) {
            return scripted(injecting(trace, call, error), scriptedEntries);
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

TEST_F(FaultInjection, AtATerminal)
{
    const auto soundTrace = (directory / "sound").string();
    const Seen sound = runAtTerminal(traced(soundTrace, {}), terminalSteps, tracedEnvironment());
    ASSERT_EQ(sound.status, 0) << describe(sound.status, sound.hung, sound.spun,
                                           sound.waitedUnasked, 0)
                               << ": " << shown(sound.out);
    ASSERT_TRUE(resultsRight(sound.out)) << shown(sound.out);
    ASSERT_EQ(countOf(sound.out, pausePrompt), 2U) << shown(sound.out);
    ASSERT_EQ(countOf(sound.out, wholeNumberNotice.substr(0, wholeNumberNotice.size() - 1)), 1U)
        << shown(sound.out);
    ASSERT_FALSE(sound.modesChanged);
    runTable(
        programCalls(soundTrace),
        [](const Call& call, int error, const std::string& trace) {
            return runAtTerminal(injecting(trace, call, error), terminalSteps, tracedEnvironment());
        },
        sound, true);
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
    const Seen sound = scripted(traced(soundTrace, {}), entries);
    ASSERT_EQ(sound.out, dialogue("16", "125.50"));
    const auto calls = programCalls(soundTrace).calls;
    std::vector<Call> reads;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(reads),
                 [](const Call& call) { return call.key == "read(0"; });
    ASSERT_GE(reads.size(), 2U);

    const auto trace = (directory / "injected").string();
    // As in the table, a run whose failure fell on another call is run again.
    Seen seen;
    for (int attempt = 0; attempt < 5 && !failedTheCallMeant(reads[1], seen); ++attempt) {
        seen = scripted(injecting(trace, reads[1], EIO), entries);
        seen.injected = injectedCall(trace, reads[1]);
    }
    EXPECT_TRUE(failedTheCallMeant(reads[1], seen)) << shown(seen.injected);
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
    const Seen sound = scripted(traced(soundTrace, {}), scriptedEntries);
    ASSERT_EQ(sound.status, 0) << describe(sound.status, sound.hung, sound.spun,
                                           sound.waitedUnasked, 0);
    const auto calls = programCalls(soundTrace).calls;
    const auto firstWrite = std::find_if(calls.begin(), calls.end(),
                                         [](const Call& call) { return call.name == "write"; });
    ASSERT_NE(firstWrite, calls.end());
    ASSERT_EQ(firstWrite->key, "write(1") << firstWrite->text;

    const auto trace = (directory / "injected").string();
    const auto partial =
        traced(trace, {"-e", "trace=write", "-e",
                       "inject=write:retval=5:when=" + std::to_string(firstWrite->when)});
    // As in the table, a run whose failure fell on another call is run again.
    Seen seen;
    for (int attempt = 0; attempt < 5 && !failedTheCallMeant(*firstWrite, seen); ++attempt) {
        seen = scripted(partial, scriptedEntries);
        seen.injected = injectedCall(trace, *firstWrite);
    }
    EXPECT_TRUE(failedTheCallMeant(*firstWrite, seen)) << shown(seen.injected);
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
std::vector<Call> flushingChanges(const std::string& trace)
{
    const auto calls = programCalls(trace).calls;
    std::vector<Call> flushing;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(flushing),
                 [](const Call& call) { return call.key.find("TCSETSF") != std::string::npos; });
    return flushing;
}

// The same, of a sound run of the terminal's steps traced there.
std::vector<Call> flushingChangesOfASoundRun(const std::string& trace)
{
    const Seen sound = runAtTerminal(traced(trace, {}), terminalSteps, tracedEnvironment());
    if (sound.status != 0) {
        ADD_FAILURE() << "the sound run failed: " << shown(sound.out);
        return {};
    }
    return flushingChanges(trace);
}

// The terminal's modes cannot be put back at the end: from the change that
// drops what was typed on, every call on the terminal fails, the change
// without the flush among them. The terminal is left in the pause's modes,
// so the run must tell of it.
TEST_F(FaultInjection, ModesThatCannotBePutBack)
{
    const auto flushing = flushingChangesOfASoundRun((directory / "sound").string());
    ASSERT_FALSE(flushing.empty()) << "no change of the modes that drops what was typed";
    const auto putBack = flushing.rbegin();
    const auto trace = (directory / "injected").string();
    const auto failedBoth = [&] {
        const auto failed = injectedRequests(trace);
        return failed.rfind("TCSETSF ", 0) == 0 && failed.find(" TCSETS ") != std::string::npos;
    };
    Seen seen;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !failedBoth()); ++attempt) {
        seen = runAtTerminal(
            traced(trace, {"-e", "trace=ioctl", "-e",
                           "inject=ioctl:error=EIO:when=" + std::to_string(putBack->when) + "+"}),
            terminalSteps, tracedEnvironment());
    }
    ASSERT_TRUE(failedBoth()) << "the ioctls failed from #" << putBack->when
                              << " on: " << injectedRequests(trace);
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
    const Seen seen = runAtTerminal(
        traced(trace, {"-e", "trace=ioctl", "-e",
                       "inject=ioctl:error=EIO:when=" + std::to_string(flushing.front().when)}),
        terminalSteps, tracedEnvironment());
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
    const pid_t program = programOf(terminal.child, true);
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
    return terminal.finish();
}

TEST_F(FaultInjection, TakingTheTerminalAgainAfterAStopFails)
{
    const auto soundTrace = (directory / "sound").string();
    termios before{};
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, {}));
        before = terminal.modes();
        const int status = stoppedAtThePause(terminal, true);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    const auto flushing = flushingChanges(soundTrace);
    ASSERT_GE(flushing.size(), 3U) << "no change that takes the terminal again";

    const auto trace = (directory / "injected").string();
    Terminal terminal("xterm", tracedAtATerminal(trace, {"-e", "trace=ioctl", "-e",
                                                         "inject=ioctl:error=EIO:when=" +
                                                             std::to_string(flushing[1].when)}));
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
    EXPECT_EQ(kill(program, SIGTSTP), 0);
    EXPECT_TRUE(terminal.waitUntilWaitingForInput());
    EXPECT_TRUE(sameModes(terminal.modes(), before));
    EXPECT_TRUE(terminal.type("3\r4\r"));
    EXPECT_TRUE(terminal.waitFor(pausePrompt));
    finishFromTheFirstPause(terminal);
    return terminal.finish();
}

TEST_F(FaultInjection, DroppedStopMakesNoCallOnTheTerminal)
{
    const auto soundTrace = (directory / "sound").string();
    {
        Terminal terminal("xterm", tracedAtATerminal(soundTrace, {}));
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

}  // namespace
