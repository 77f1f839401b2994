// Every stop, continue and ending signal inside each system call of the
// terminal's work, at a question and at the pause. strace holds the call up
// as it returns (delay_exit: the call has done its work, and the program is
// not yet back from it), and what is sent meanwhile lands there, as the
// call returns: a handler then runs where the main flow is half way
// through a step, or, for a second signal, inside the first one's handler.
// The table below names each call of a sound run by its key and count, as
// the fault table does; a trace of a sound run checks it against the
// program, so that a call it names is made, and every call at a question
// or the pause has a row or a reason for having none.
//
// Whatever comes, the program ends by the ending signal, or else goes on
// to the end of the dialogue with status 0. Whenever it is stopped or gone,
// the terminal has the shell's modes; whenever the pause waits for its key,
// the pause's, made from the shell's modes as the pause last found them.
// One key ends the pause, and none less. After a stop, the question or the
// pause's prompt that was shown is shown again, once, and the entry in
// progress is gone. Nothing hangs or spins: each wait is bounded.
#include "cases.hpp"
#include "proc.hpp"
#include "side_by_side.hpp"
#include "steps.hpp"
#include "terminal.hpp"
#include "texts.hpp"
#include "trace.hpp"
#include "waiting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Where the dialogue stands when the call is held.
enum class Phase {
    question,      // the second question: its write, or a read of its answer
    beforePrompt,  // the pause looks at the terminal and takes it; no prompt yet
    prompted,      // the pause's prompt is written; no key typed yet
    keyTyped,      // a key typed: the read that waits for it, the look for more
    leaving,       // the key taken: the shell's modes put back, the line ended
};

// What comes while the call is held. A second signal comes while the
// first one's handler makes its first call on the terminal, held up in
// turn: it is sent once that call is under way, or once the first signal
// has stopped the program, and not at all once it has ended it.
enum class Sent {
    ctrlZ,            // typed; fg once the shell tells of the stop
    stopFromOutside,  // SIGSTOP; once stopped, the shell's modes set again, and SIGCONT
    signal,           // the event's signal, and its second where it has one
};

// How often the program must stop, each stop ended by fg.
enum class Stops { none, once, atMostOnce };

struct Event {
    const char* name;
    Sent sent;
    int first;        // the signal, or what the keys raise
    int second;       // 0 for none
    bool jobControl;  // under an interactive dash, or else alone on its terminal
    int endsBy;       // the signal that must end the program; 0: the run goes on to its end
    Stops stops;
    bool takesAgain;  // the pause takes the terminal again, and shows its prompt again
};

const Event ctrlZ{"CtrlZAndFg", Sent::ctrlZ, SIGTSTP, 0, true, 0, Stops::once, true};
const Event stopFromOutside{
    "StopModesContinue", Sent::stopFromOutside, SIGSTOP, 0, false, 0, Stops::none, true};
const Event continueAlone{"Continue", Sent::signal, SIGCONT, 0, false, 0, Stops::none, false};
const Event interrupt{"Interrupt", Sent::signal, SIGINT, 0, false, SIGINT, Stops::none, false};
const Event terminate{"Terminate", Sent::signal, SIGTERM, 0, false, SIGTERM, Stops::none, false};
const Event hangUp{"HangUp", Sent::signal, SIGHUP, 0, false, SIGHUP, Stops::none, false};
const Event windowChange{"WindowChange", Sent::signal, SIGWINCH, 0, false, 0, Stops::none, false};
// The ending handler runs alone: the stop waits, and never comes.
const Event interruptThenStop{"InterruptThenStop", Sent::signal, SIGINT, SIGTSTP, true, SIGINT,
                              Stops::none,         false};
// The stop's handler runs alone, so the program may stop before SIGINT ends it.
const Event stopThenInterrupt{"StopThenInterrupt", Sent::signal, SIGTSTP, SIGINT, true, SIGINT,
                              Stops::atMostOnce,   false};
const Event terminateTwice{"TerminateTwice", Sent::signal, SIGTERM, SIGTERM, false,
                           SIGTERM,          Stops::none,  false};
// Two stops close together stop the program once: one fg is enough.
const Event stopTwice{"StopTwice", Sent::signal, SIGTSTP, SIGTSTP, true, 0, Stops::once, true};

const std::vector<const Event*> everyEvent = {
    &ctrlZ,        &stopFromOutside,   &continueAlone,     &interrupt,      &terminate, &hangUp,
    &windowChange, &interruptThenStop, &stopThenInterrupt, &terminateTwice, &stopTwice};

// A call of the sound run, as the trace names it ("ioctl(0, TCSETSF") and
// which of the calls with that key it is, and where it stands.
struct Held {
    const char* name;
    std::string call;
    int number;
    Phase phase;
    // At the second question, typed once it shows and the program reads:
    // part of an answer, or a whole one; past it, the answer 4.
    std::string typed = "4\r";
    bool canonical = true;  // or else the terminal is left -icanon
};

// The calls at the second question and the first pause, in their order.
// The first question's calls are the second's, and the balance screen's
// and the second pause's the same again; their reasons are below.
const std::vector<Held> heldCalls = {
    // The second question written, the look at the terminal before its
    // answer is read, and the answer's read: in line mode the line 12 whole;
    // left -icanon, where the terminal is read a byte at a time, the first
    // byte of 12, the start of an answer.
    {"QuestionWritten", "write(1", 2, Phase::question, ""},
    {"LooksBeforeTheAnswer", "ioctl(0, TCGETS", 3, Phase::question, ""},
    {"ReadsTheAnswer", "read(0", 2, Phase::question, "12\r"},
    {"ReadsTheAnswerUnbuffered", "read(0", 3, Phase::question, "12", false},
    // The first pause: the wait for the output to be written, the shell's
    // modes, the C library's look before and after its change, the change,
    // and the modes as the terminal took them.
    {"WaitsForTheOutput", "ioctl(0, TCSBRK", 1, Phase::beforePrompt},
    {"ReadsTheShellsModes", "ioctl(0, TCGETS", 4, Phase::beforePrompt},
    {"LooksBeforeTheChange", "ioctl(0, TCGETS", 5, Phase::beforePrompt},
    {"SetsThePausesModes", "ioctl(0, TCSETSF", 1, Phase::beforePrompt},
    {"LooksAfterTheChange", "ioctl(0, TCGETS", 6, Phase::beforePrompt},
    {"ReadsThePausesModesBack", "ioctl(0, TCGETS", 7, Phase::beforePrompt},
    // Its prompt; the read that waits for the key, the look for more.
    {"WritesThePrompt", "write(1", 4, Phase::prompted},
    {"ReadsTheKey", "read(0", 3, Phase::keyTyped},
    {"LooksForMore", "pselect6(1", 1, Phase::keyTyped},
    // Who has the terminal; the shell's modes put back, with the C
    // library's look before and after; the line ended.
    {"LooksForTheForeground", "ioctl(0, TIOCGPGRP", 1, Phase::leaving},
    {"LooksBeforePuttingBack", "ioctl(0, TCGETS", 8, Phase::leaving},
    {"PutsTheShellsModesBack", "ioctl(0, TCSETSF", 2, Phase::leaving},
    {"LooksAfterPuttingBack", "ioctl(0, TCGETS", 9, Phase::leaving},
    {"EndsTheLine", "write(1", 5, Phase::leaving},
};

// The events that a held call has rows for; where one is left out, the
// comment says why.
bool hasRow(const Held& held, const Event& event)
{
    if (held.phase == Phase::question) {
        // Left -icanon, the bytes typed are read one by one, and only a
        // stop drops them; the endings and continues are the line's.
        if (!held.canonical) {
            return event.sent == Sent::ctrlZ || &event == &stopTwice;
        }
        // At a question no handler calls on the terminal before it acts,
        // so a second ending signal finds the first done; and SIGSTOP,
        // which no handler sees, changes nothing that a question holds.
        return &event != &terminateTwice && &event != &interruptThenStop &&
               event.sent != Sent::stopFromOutside;
    }
    // Leaving, the shell's modes are put back already or next: which
    // modes a stop from outside meets there is the shell's affair.
    return held.phase != Phase::leaving || event.sent != Sent::stopFromOutside;
}

// The calls of a sound run that no row holds up, and why.
struct LeftOut {
    std::string call;
    int first;
    int last;
    const char* reason;
};

const char* const atTheStart =
    "at the start, before the program catches a signal: each takes its own action";
const char* const secondPause = "the second pause's, as the first pause's";

const std::vector<LeftOut> leftOut = {
    {"ioctl(0, TCGETS", 1, 1, atTheStart},
    {"ioctl(1, TCGETS", 1, 1, atTheStart},
    {"write(1", 1, 1, "the heading and the first question, written as the second is"},
    {"ioctl(0, TCGETS", 2, 2, "the look before the first answer, as before the second"},
    {"read(0", 1, 1, "the first answer, read as the second is"},
    {"write(1", 3, 3, "the sum, at no question and before the pause"},
    {"ioctl(0, TCGETS", 10, 17,
     "past the first pause: the balance screen's looks before its answers, and the second "
     "pause's, as the first screen's"},
    {"ioctl(0, TCSBRK", 2, 2, secondPause},
    {"ioctl(0, TCSETSF", 3, 4, secondPause},
    {"ioctl(0, TIOCGPGRP", 2, 2, secondPause},
    {"pselect6(1", 2, 2, secondPause},
    {"write(1", 6, 11,
     "past the first pause: the clear, the balance screen's questions and result, and the "
     "second pause's, written as the first screen's are"},
    {"read(0", 4, 6,
     "past the first pause: the balance screen's answers and the second pause's key"},
};

struct Row {
    std::string name;
    const Held* held;
    const Event* event;
};

std::vector<Row> table()
{
    std::vector<Row> rows;
    for (const auto& held : heldCalls) {
        for (const auto* event : everyEvent) {
            if (hasRow(held, *event)) {
                rows.push_back({std::string(held.name) + "/" + event->name, &held, event});
            }
        }
    }
    return rows;
}

// How the program is run: under a shell with job control or alone on its
// terminal, in line mode or left -icanon.
struct Setting {
    bool jobControl;
    bool canonical;
    bool operator<(const Setting& other) const
    {
        return std::tie(jobControl, canonical) < std::tie(other.jobControl, other.canonical);
    }
};

std::string quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// The program under strace, which traces only the calls on the terminal
// and holds up those named, as a shell's command line. strace runs apart
// from it (-DDD), so that the program is the shell's own job, and the
// shell sees it stop. The sanitizers' leak check cannot run under a tracer.
std::string tracedLine(const std::string& trace, const std::vector<std::string>& holds)
{
    const char* sanitizers = std::getenv("ASAN_OPTIONS");
    std::string line =
        "env ASAN_OPTIONS=" +
        quoted((sanitizers != nullptr ? std::string(sanitizers) + ":" : "") + "detect_leaks=0") +
        " " + quoted(STRACE_COMMAND) + " -DDD -f -q -o " + quoted(trace) +
        " -P \"$(tty)\" --seccomp-bpf -e trace=ioctl,read,write,pselect6";
    for (const auto& hold : holds) {
        line += " -e " + quoted(hold);
    }
    for (const auto& word : programCommand) {
        line += " " + quoted(word);
    }
    return line;
}

// The trace's whole lines so far.
std::vector<std::string> linesOf(const std::string& trace)
{
    std::ifstream file(trace);
    std::vector<std::string> lines;
    std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (std::size_t at = 0, end = 0; (end = all.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(all.substr(at, end - at));
    }
    return lines;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return has(line, part); }));
}

// A call of a sound run: its key, its count among the calls with that key,
// and among those of its name, as strace's when counts them.
struct TracedCall {
    std::string key;
    std::string name;
    int number;
    int when;
    std::string text;
};

std::vector<TracedCall> callsOf(const std::vector<std::string>& lines)
{
    std::vector<TracedCall> calls;
    std::map<std::string, int> keys;
    std::map<std::string, int> names;
    for (const auto& text : lines) {
        const Line line = parseLine(text);
        if (!line.name.empty()) {
            calls.push_back(
                {keyOf(line), line.name, ++keys[keyOf(line)], ++names[line.name], line.text});
        }
    }
    return calls;
}

// The events that show the program's course in the trace.
const std::string delayed = "(DELAYED)";
const std::string stoppedBy = "--- stopped by ";
const std::string ended = "+++ ";

// What a run found wrong, in a few words each.
using Faults = std::vector<std::string>;

std::string modesText(const termios& modes)
{
    std::ostringstream text;
    text << std::oct << "iflag " << modes.c_iflag << ", lflag " << modes.c_lflag << " (octal)";
    return text.str();
}

// What the shell runs before the program: a terminal left -icanon is left so.
std::string modesFirst(const Setting& setting)
{
    return setting.canonical ? "" : "stty -icanon; ";
}

// The program, run at a terminal of its own under strace, driven through
// the dialogue as a person answers it.
class TracedRun {
public:
    TracedRun(const Setting& setting, const std::string& trace,
              const std::vector<std::string>& holds)
        : setting(setting), trace(trace),
          terminal("xterm",
                   setting.jobControl
                       ? dash
                       : std::vector<std::string>{
                             "sh", "-c", modesFirst(setting) + "exec " + tracedLine(trace, holds)})
    {
        if (setting.jobControl && terminal.started()) {
            ready = static_cast<bool>(terminal.waitFor(shellPrompt)) &&
                    static_cast<bool>(
                        terminal.type(modesFirst(setting) + tracedLine(trace, holds) + "\r"));
        } else {
            ready = terminal.started();
        }
    }

    // Waits for the first question, takes the shell's modes there, and answers 3.
    testing::AssertionResult start()
    {
        if (!ready) {
            return testing::AssertionFailure() << "the terminal could not start the program";
        }
        if (auto asked = terminal.waitFor(firstPrompt); !asked) {
            return asked;
        }
        program = setting.jobControl ? jobOf(terminal) : terminal.child;
        shellModes = terminal.modes();
        return answer("3\r");
    }

    // Once the program waits to read, types the keys.
    testing::AssertionResult answer(const std::string& keys)
    {
        if (const auto state = settle(); state != waiting) {
            return testing::AssertionFailure()
                   << "before " << testing::PrintToString(keys) << ", the program " << told(state)
                   << "; " << screenNow();
        }
        typedAt = terminal.output.size();
        return terminal.type(keys);
    }

    enum State { waiting, stopped, gone, held, stuck };

    // Until the program waits for input with nothing more to show, or it
    // stopped once more, or ended, or a call is held up once more.
    State settle(std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string before;
        std::size_t shown = 0;
        for (;;) {
            terminal.collect(2ms);
            const auto lines = linesOf(trace);
            if (linesWith(lines, ended) > 0) {
                return gone;
            }
            if (linesWith(lines, delayed) > holdsSeen) {
                holdsSeen = linesWith(lines, delayed);
                return held;
            }
            if (linesWith(lines, stoppedBy) > stopsSeen &&
                (!setting.jobControl || countOf(terminal.output, shellPrompt) > promptsSeen())) {
                stopsSeen = linesWith(lines, stoppedBy);
                return stopped;
            }
            // Typed input that waits for a reader is the program's to take.
            const auto typed = typedInputWaits(descriptorTarget(program, 0));
            const auto wait = program > 0 && typed == false ? inputWait(program) : "";
            if (!wait.empty() && wait == before && shown == terminal.output.size()) {
                return waiting;
            }
            before = wait;
            shown = terminal.output.size();
            if (std::chrono::steady_clock::now() > deadline) {
                return stuck;
            }
        }
    }

    [[nodiscard]] std::string told(State state) const
    {
        switch (state) {
        case waiting:
            return "waits for input";
        case stopped:
            return "stopped";
        case gone:
            return "ended, " + endOf();
        case held:
            return "is held in a call";
        case stuck:
            break;
        }
        return "neither waits for input nor ends (" + std::to_string(cpuSecondsSoFar(program)) +
               " s of CPU)";
    }

    // How the program ended, as the trace tells: "exited with 0", "killed by SIGINT".
    [[nodiscard]] std::string endOf() const
    {
        for (const auto& line : linesOf(trace)) {
            const auto at = line.find(ended);
            if (at != std::string::npos) {
                auto end = line.substr(at + ended.size());
                return end.substr(0, end.rfind(" +++"));
            }
        }
        return "not ended";
    }

    // The shell's prompts expected so far: the one where the program was
    // started, and one after each stop that the shell has told of.
    [[nodiscard]] std::size_t promptsSeen() const { return 1 + stopsTold; }

    [[nodiscard]] std::string screenNow() const { return "the screen:\n" + terminal.screen.text(); }

    Setting setting;
    std::string trace;
    Terminal terminal;
    bool ready = false;
    pid_t program = 0;
    termios shellModes{};
    std::size_t typedAt = 0;
    std::size_t holdsSeen = 0;
    std::size_t stopsSeen = 0;
    std::size_t stopsTold = 0;
};

// Whether the signal sent lands while the call is still held: it waits to
// be delivered (or the program neither catches it nor would see it), and
// the trace has not gone past the held call.
bool landsInTheHold(TracedRun& run, int signal)
{
    const auto heldLines = linesOf(run.trace).size();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = processStatus(run.program);
        const bool waits =
            status &&
            (hasSignal(status->pending, signal) ||
             (!hasSignal(status->caught, signal) && (signal == SIGWINCH || signal == SIGCONT)));
        if (linesOf(run.trace).size() != heldLines) {
            return false;
        }
        if (waits) {
            return true;
        }
        run.terminal.collect(1ms);
    }
    return false;
}

// The sound run's answers and keys; the trace is the run's.
Faults soundRun(TracedRun& run)
{
    Faults faults;
    const std::vector<std::string> keys = {"4\r", "x", "100\r", "25.5\r", "y"};
    if (auto started = run.start(); !started) {
        return {started.message()};
    }
    for (const auto& typed : keys) {
        if (auto answered = run.answer(typed); !answered) {
            return {answered.message()};
        }
    }
    if (const auto state = run.settle();
        state != TracedRun::gone || run.endOf() != "exited with 0") {
        faults.push_back("the sound run " + run.told(state) + "; " + run.screenNow());
    }
    if (!sameModes(run.terminal.modes(), run.shellModes)) {
        faults.push_back("the sound run left the modes " + modesText(run.terminal.modes()));
    }
    return faults;
}

// The outcome of one row's run: its faults, or that what was sent came
// too late for the hold, to be run again with a longer one.
struct Outcome {
    Faults faults;
    bool late = false;
};

// Sends the row's event while the call is held, and drives the run to its
// end, checking what must follow.
Outcome runRow(const Row& row, const TracedCall& call, const std::vector<std::string>& holds,
               const std::string& trace)
{
    const Held& held = *row.held;
    const Event& event = *row.event;
    TracedRun run({event.jobControl, held.canonical}, trace, holds);
    Outcome outcome;
    auto& faults = outcome.faults;
    const auto fail = [&](const std::string& fault) {
        faults.push_back(fault);
        return outcome;
    };
    if (auto started = run.start(); !started) {
        return fail(started.message());
    }
    // Up to the hold: the second question's answer, as typed in part or
    // whole, and at the pause the key, once it waits for one.
    if (held.phase == Phase::question ? !held.typed.empty() : true) {
        if (auto typed = run.answer(held.phase == Phase::question ? held.typed : "4\r"); !typed) {
            return fail(typed.message());
        }
    }
    if (held.phase == Phase::keyTyped || held.phase == Phase::leaving) {
        if (auto typed = run.answer("k"); !typed) {
            return fail(typed.message());
        }
    }
    if (const auto state = run.settle(); state != TracedRun::held) {
        return fail("the call was not held: the program " + run.told(state));
    }
    // The held call is the one meant.
    const auto calls = callsOf(linesOf(trace));
    const auto heldCall = std::find_if(
        calls.begin(), calls.end(), [](const TracedCall& each) { return has(each.text, delayed); });
    if (heldCall == calls.end() || heldCall->key != call.key || heldCall->number != call.number) {
        return fail("strace held " + (heldCall == calls.end() ? "no call" : heldCall->text));
    }

    // Every stop is ended by fg, and the terminal has the shell's modes
    // while the program is stopped.
    std::size_t stops = 0;
    const auto stopsAllowed = event.stops == Stops::none ? 0U : 1U;
    const auto onceStopped = [&]() -> bool {
        ++stops;
        ++run.stopsTold;
        if (!sameModes(run.terminal.modes(), run.shellModes)) {
            faults.push_back("stopped with the modes " + modesText(run.terminal.modes()) +
                             " on the terminal, not the shell's " + modesText(run.shellModes));
        }
        if (stops > stopsAllowed) {
            faults.push_back("stopped " + std::to_string(stops) + " times; " + run.screenNow());
        }
        // fg brings it back, unless the shell took what the program left
        // typed as a command of its own.
        const auto typedAt = run.terminal.output.size();
        const auto linesBefore = linesOf(run.trace).size();
        if (!run.terminal.type("fg\r") ||
            !run.terminal.pollUntil([&] { return linesOf(run.trace).size() > linesBefore; })) {
            faults.push_back("fg did not bring the program back: the shell read \"" +
                             run.terminal.output.substr(typedAt, 40) + "\"; " + run.screenNow());
            return false;
        }
        return true;
    };
    // The next state that is no stop and no later hold.
    const auto next = [&]() {
        for (int tries = 0; tries < 6; ++tries) {
            const auto state = run.settle();
            if (state != TracedRun::stopped && state != TracedRun::held) {
                return state;
            }
            if (state == TracedRun::stopped && !onceStopped()) {
                return TracedRun::stuck;
            }
        }
        return TracedRun::stuck;
    };

    // The event.
    if (event.sent == Sent::ctrlZ) {
        static_cast<void>(run.terminal.type("\x1a"));
    } else {
        kill(run.program, event.first);
    }
    if (!landsInTheHold(run, event.first)) {
        outcome.late = true;
        return outcome;
    }
    if (event.second != 0) {
        const auto state = run.settle();
        if (state == TracedRun::held) {
            kill(run.program, event.second);
            if (!landsInTheHold(run, event.second)) {
                outcome.late = true;
                return outcome;
            }
        } else if (state == TracedRun::stopped) {
            kill(run.program, event.second);
            if (!onceStopped()) {
                return outcome;
            }
        } else if (state != TracedRun::gone) {
            return fail("after the first signal the program " + run.told(state));
        }
    }
    if (event.sent == Sent::stopFromOutside) {
        const auto state = run.settle();
        if (state != TracedRun::stopped) {
            return fail("after SIGSTOP the program " + run.told(state));
        }
        // As a shell sets its own modes when it has the terminal back.
        if (auto set = setModes(run.program, run.shellModes); !set) {
            return fail(set.message());
        }
        kill(run.program, SIGCONT);
    }

    // What follows: the question answered, the pause's key typed once it
    // waits for one, and the rest of the dialogue; or the end by the signal.
    const bool stoppedOrTaken = event.takesAgain;
    if (event.endsBy != 0) {
        const auto state = next();
        if (state != TracedRun::gone) {
            return fail("the program " + run.told(state) + " after " + event.name +
                        "; it must end by " + strsignal(event.endsBy) + "; " + run.screenNow());
        }
        const std::string signalName = sigabbrev_np(event.endsBy);
        if (run.endOf() != "killed by SIG" + signalName) {
            faults.push_back("the program " + run.endOf() + ", not killed by SIG" + signalName);
        }
    } else {
        // The second question, shown again once after a stop, and what was
        // typed of it dropped: the answer 3 then makes the sum 6. After a
        // continue alone the line typed stays the answer.
        std::string sum = "7";
        if (held.phase == Phase::question) {
            const bool dropped = stoppedOrTaken && !held.typed.empty();
            const bool answerDue = held.typed.empty() || dropped || !held.canonical;
            if (answerDue) {
                const auto state = next();
                if (state != TracedRun::waiting) {
                    return fail("at the second question the program " + run.told(state) + "; " +
                                run.screenNow());
                }
                const auto asked = countOf(run.terminal.output, secondPrompt);
                const std::size_t expected = stoppedOrTaken ? 2 : 1;
                if (asked != expected) {
                    faults.push_back("the second question shown " + std::to_string(asked) +
                                     " times, not " + std::to_string(expected) + "; " +
                                     run.screenNow());
                }
                const std::string answer = held.typed.empty() ? "4\r" : "3\r";
                run.typedAt = run.terminal.output.size();
                static_cast<void>(run.terminal.type(answer));
            }
            // Kept, what was typed is the answer's start, and 3 its end.
            const auto kept =
                held.typed.substr(0, held.typed.find('\r')) + (held.typed.empty() ? "4"
                                                               : held.canonical   ? ""
                                                                                  : "3");
            sum = std::to_string(3 + std::stoi(dropped ? "3" : kept));
        }
        // The first pause: its key, unless it was taken before the event
        // and the pause did not take the terminal again. A key whose read
        // had brought it when the event came counts all the same: to the
        // program that read is one with a read that a stop cut short and
        // that went on after it, as under qemu-user, which brings the key
        // typed after fg.
        const bool keyRead = held.phase == Phase::keyTyped && held.call == "read(0";
        const bool keyDue = held.phase == Phase::question || held.phase == Phase::beforePrompt ||
                            held.phase == Phase::prompted ||
                            (held.phase == Phase::keyTyped && stoppedOrTaken && !keyRead);
        if (keyDue) {
            const auto state = next();
            if (state != TracedRun::waiting) {
                return fail("at the first pause the program " + run.told(state) + "; " +
                            run.screenNow());
            }
            const auto& output = run.terminal.output;
            if (has(output, balancePrompt)) {
                return fail("the pause ended without its key; " + run.screenNow());
            }
            const auto modes = run.terminal.modes();
            if (!pauseModesIn(modes)) {
                faults.push_back("the pause waits with the modes " + modesText(modes) +
                                 ", which are not the pause's");
            }
            const bool shownBefore = held.phase == Phase::prompted || held.phase == Phase::keyTyped;
            const std::size_t expected = stoppedOrTaken && shownBefore ? 2 : 1;
            if (countOf(output, pausePrompt) != expected) {
                faults.push_back("the pause's prompt shown " +
                                 std::to_string(countOf(output, pausePrompt)) + " times, not " +
                                 std::to_string(expected) + "; " + run.screenNow());
            }
            run.typedAt = output.size();
            static_cast<void>(run.terminal.type("x"));
        }
        if (!has(run.terminal.output, sumText(sum))) {
            faults.push_back("no \"" + sumText(sum) + "\"; " + run.screenNow());
        }
        for (const auto& keys : {"100\r", "25.5\r", "y"}) {
            const auto state = next();
            if (state != TracedRun::waiting) {
                return fail("past the first pause the program " + run.told(state) + "; " +
                            run.screenNow());
            }
            run.typedAt = run.terminal.output.size();
            static_cast<void>(run.terminal.type(keys));
        }
        const auto state = next();
        if (state != TracedRun::gone || run.endOf() != "exited with 0") {
            return fail("at its end the program " + run.told(state) + "; " + run.screenNow());
        }
        if (!has(run.terminal.output, balanceText("125.50"))) {
            faults.push_back("no \"" + balanceText("125.50") + "\"; " + run.screenNow());
        }
    }
    if (event.stops == Stops::once && stops == 0) {
        faults.emplace_back("the program never stopped");
    }
    if (!sameModes(run.terminal.modes(), run.shellModes)) {
        faults.push_back("left the terminal with the modes " + modesText(run.terminal.modes()) +
                         ", not the shell's " + modesText(run.shellModes));
    }
    return outcome;
}

// The strace options that hold the call up for so long, and the next
// ioctl on the terminal after it, where a handler looks at the terminal
// first, for a second signal.
std::vector<std::string> holdsFor(const TracedCall& call, const std::vector<TracedCall>& calls,
                                  bool second, long microseconds)
{
    const auto delay = ":delay_exit=" + std::to_string(microseconds) + ":when=";
    int ioctlsBefore = 0;
    for (const auto& each : calls) {
        if (each.key == call.key && each.number == call.number) {
            break;
        }
        ioctlsBefore += each.name == "ioctl" ? 1 : 0;
    }
    const int nextIoctl = ioctlsBefore + (call.name == "ioctl" ? 2 : 1);
    if (!second) {
        return {"inject=" + call.name + delay + std::to_string(call.when)};
    }
    if (call.name == "ioctl") {
        return {"inject=ioctl" + delay + std::to_string(call.when) + ".." +
                std::to_string(nextIoctl) + "+" + std::to_string(nextIoctl - call.when)};
    }
    return {"inject=" + call.name + delay + std::to_string(call.when),
            "inject=ioctl" + delay + std::to_string(nextIoctl)};
}

// How long a call is held up, in microseconds: first briefly, and four
// times as long each time what was sent came after the call had returned.
constexpr long firstHold = 100'000;
constexpr long lastHold = 6'400'000;

class Interleavings : public PosixTerminal {
protected:
    void SetUp() override
    {
        PosixTerminal::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (programCommand.size() > 1) {
            GTEST_SKIP() << "strace would trace the emulator, not the program";
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "planner-interleavings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }

    void TearDown() override
    {
        if (!directory.empty()) {
            std::filesystem::remove_all(directory);
        }
    }

    std::filesystem::path directory;
};

TEST_F(Interleavings, Table)
{
    const auto rows = table();
    // A sound run in each setting that a row needs, side by side.
    std::map<Setting, std::vector<TracedCall>> sound;
    for (const auto& row : rows) {
        sound[{row.event->jobControl, row.held->canonical}];
    }
    std::vector<Setting> settings;
    settings.reserve(sound.size());
    for (const auto& [setting, calls] : sound) {
        settings.push_back(setting);
    }
    std::vector<Faults> soundFaults(settings.size());
    sideBySide(settings.size(), settings.size(), [&](std::size_t at) {
        const auto trace = (directory / ("sound-" + std::to_string(at))).string();
        TracedRun run(settings[at], trace, {});
        soundFaults[at] = soundRun(run);
        sound[settings[at]] = callsOf(linesOf(trace));
    });
    for (std::size_t at = 0; at < settings.size(); ++at) {
        for (const auto& fault : soundFaults[at]) {
            ADD_FAILURE() << "the sound run" << (settings[at].jobControl ? " under dash" : "")
                          << (settings[at].canonical ? "" : ", -icanon") << ": " << fault;
        }
    }
    ASSERT_FALSE(HasFailure());

    // Each call of the sound run under dash has a row or a reason for
    // none; each row's call is made in its own setting's.
    for (const auto& call : sound[{true, true}]) {
        const bool named = std::any_of(heldCalls.begin(), heldCalls.end(), [&](const Held& held) {
            return held.call == call.key && held.number == call.number;
        });
        const bool excused = std::any_of(leftOut.begin(), leftOut.end(), [&](const LeftOut& out) {
            return out.call == call.key && out.first <= call.number && call.number <= out.last;
        });
        if (named == excused) {
            ADD_FAILURE() << "the program makes " << call.text.substr(0, 70) << ", " << call.key
                          << " #" << call.number
                          << (named ? ", which has rows and a reason for none"
                                    : ", for which the table has no row and no reason");
        }
    }
    for (const auto& out : leftOut) {
        if (!findCall(sound[{true, true}], out.call, out.last)) {
            ADD_FAILURE() << "a reason names " << out.call << " #" << out.last
                          << ", which a sound run no longer makes";
        }
    }
    std::vector<TracedCall> heldOf(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const auto& row = rows[at];
        const auto& calls = sound[{row.event->jobControl, row.held->canonical}];
        const auto call = findCall(calls, row.held->call, row.held->number);
        if (!call) {
            ADD_FAILURE() << "the row " << row.name << " names " << row.held->call << " #"
                          << row.held->number << ", which a sound run no longer makes";
        } else {
            heldOf[at] = *call;
        }
    }
    ASSERT_FALSE(HasFailure());

    // Each row, side by side; what comes too late for its hold is sent
    // again with a longer one.
    const auto start = std::chrono::steady_clock::now();
    std::vector<Outcome> outcomes(rows.size());
    std::vector<long> holds(rows.size());
    const auto workers = std::max(2U, std::thread::hardware_concurrency());
    sideBySide(rows.size(), workers, [&](std::size_t at) {
        const auto& row = rows[at];
        const auto trace = (directory / ("row-" + std::to_string(at))).string();
        const auto& calls = sound[{row.event->jobControl, row.held->canonical}];
        for (long hold = firstHold; hold <= lastHold; hold *= 4) {
            holds[at] = hold;
            outcomes[at] = runRow(row, heldOf[at],
                                  holdsFor(heldOf[at], calls, row.event->second != 0, hold), trace);
            if (!outcomes[at].late) {
                break;
            }
        }
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::size_t failed = 0;
    std::size_t heldLonger = 0;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        failed += outcomes[at].late || !outcomes[at].faults.empty() ? 1 : 0;
        heldLonger += holds[at] > firstHold ? 1 : 0;
        if (outcomes[at].late) {
            ADD_FAILURE() << rows[at].name << ": what was sent came after the call, held for "
                          << holds[at] / 1000 << " ms";
        }
        for (const auto& fault : outcomes[at].faults) {
            ADD_FAILURE() << rows[at].name << " (" << heldOf[at].key << " #" << heldOf[at].number
                          << "): " << fault;
        }
    }
    std::cout << "The table: " << rows.size() << " rows of " << heldCalls.size() << " calls and "
              << everyEvent.size() << " events, " << failed << " failed, " << heldLonger
              << " held longer than " << firstHold / 1000 << " ms, in " << took.count()
              << " s with " << workers << " workers\n";
}

}  // namespace
