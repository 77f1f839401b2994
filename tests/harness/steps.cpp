/*
 * Drives a program at a test terminal through the dialogue, from its first prompt to the final
 * balance, and judges how it stopped or ended. The longer routes are built from the shorter ones,
 * and each awaits the text that shows the program is ready before it types the next entry. Every
 * step returns an AssertionResult, and a sequence gives back the first failure as it is, so the
 * test's message tells where the dialogue broke off. The routes move the terminal on and can't be
 * repeated at will: each expects it where the one before left it.
 */
#include "steps.hpp"

#include "texts.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> shellRunning(const std::string& script)
{
    // The word after the script becomes the shell's $0, so the program and its arguments start at
    // $1 and the script runs them all with "$@". Without it, the program's own name would be lost
    // from "$@".
    std::vector<std::string> command{"bash", "--norc", "--noprofile", "-c", script, "bash"};
    command.insert(command.end(), programCommand.begin(), programCommand.end());
    return command;
}

// The command as text for a shell to parse again: the words a and b c become 'a' 'b c' with a
// blank at the end, so more can follow. The quotes keep blanks and most special characters, but a
// word must not hold a single quote itself.
std::string quotedCommand()
{
    std::string line;
    for (const auto& word : programCommand) {
        line += "'" + word + "' ";
    }
    return line;
}

TemporaryFile::TemporaryFile()
    : path((std::filesystem::temp_directory_path() / "planner-terminal-XXXXXX").string())
{
    // Replaces the X's within path itself and creates the file, so the name is unique and already
    // taken. Only the name is kept; the descriptor is closed, as others open the file by its path.
    const int file = mkstemp(path.data());
    if (file >= 0) {
        close(file);
    }
}

TemporaryFile::~TemporaryFile()
{
    std::filesystem::remove(path);
}

std::string TemporaryFile::text() const
{
    std::ifstream file(path, std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (windowsProgram) {
        // Drops each carriage return, so that CRLF line ends compare equal to the LF in the
        // expected texts.
        all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    }
    return all;
}

std::size_t firstPausePrompts(const Terminal& terminal)
{
    // Until the balance prompt has appeared, find gives npos and substr takes the whole output, so
    // all the pause prompts so far are counted.
    return countOf(terminal.output.substr(0, terminal.output.find(balancePrompt)), pausePrompt);
}

namespace {

using Step = std::function<testing::AssertionResult()>;

// Takes the steps one after another, up to the first that fails.
testing::AssertionResult inTurn(std::initializer_list<Step> steps)
{
    // A failed step keeps the later ones from running, so nothing is typed at a prompt that never
    // came. The steps hold references to the caller's variables, which is sound because they run
    // before the caller returns.
    for (const auto& step : steps) {
        if (auto result = step(); !result) {
            return result;
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult reachFirstPause(Terminal& terminal, const char* secondEntry)
{
    if (!terminal.started()) {
        return testing::AssertionFailure() << "the terminal could not start the program";
    }
    return inTurn({
        [&] { return terminal.waitFor(firstPrompt); },
        [&] {
            terminal.settle();
            return terminal.type("3\r");
        },
        [&] { return terminal.waitFor(secondPrompt); },
        [&] { return terminal.type(secondEntry); },
        [&] { return terminal.waitFor(pausePrompt); },
    });
}

testing::AssertionResult reachBalanceScreen(Terminal& terminal)
{
    return inTurn({
        [&] { return reachFirstPause(terminal); },
        [&] { return terminal.type("x"); },
        [&] { return terminal.waitFor(balancePrompt); },
    });
}

testing::AssertionResult startFromShell(Terminal& terminal, const std::string& command)
{
    return inTurn({[&] { return terminal.waitFor(shellPrompt); },
                   [&] { return terminal.type(command + "\r"); }});
}

// The byte \x1a is Ctrl-Z. The word "Stopped" comes from the shell, and the prompt is awaited with
// 2 because startFromShell has already seen one before the command was typed. The job's own state
// is awaited last, apart from what the screen shows.
testing::AssertionResult stopAtTheFirstPause(Terminal& terminal, const std::string& command)
{
    return inTurn({
        [&] { return startFromShell(terminal, command); },
        [&] { return reachFirstPause(terminal); },
        [&] { return terminal.type("\x1a"); },
        [&] { return terminal.waitFor("Stopped"); },
        [&] { return terminal.waitFor(shellPrompt, 2); },
        [&] { return terminal.waitForJobStopped(); },
    });
}

testing::AssertionResult finishBalanceScreen(Terminal& terminal)
{
    return inTurn({
        [&] { return terminal.waitFor(balancePrompt); },
        [&] { return terminal.type("100\r"); },
        [&] { return terminal.waitFor(depositQuestion); },
        [&] { return terminal.type("25.5\r"); },
        [&] { return terminal.waitFor("$125.50"); },
        [&] {
            // The right total, 100 + 25.5 = 125.50, is not enough: the notice's first line still
            // on the screen fails the step.
            if (terminal.screen.text().find(firstLine(amountNotice)) == std::string::npos) {
                return testing::AssertionSuccess();
            }
            return testing::AssertionFailure() << "an entry was refused:\n"
                                               << terminal.screen.text();
        },
    });
}

pid_t jobOf(const Terminal& terminal)
{
    return onlyChild(terminal.child);
}

// Passes only if two witnesses agree: /proc shows the job stopped in a call on the terminal, and
// the shell's job list names terminal input or output as the cause. The result carries what both
// said, on success too.
testing::AssertionResult stoppedFromTheBackground(Terminal& terminal, pid_t job)
{
    // The call stays as it is for as long as the job is stopped.
    const bool stoppedNow = stopped(job);
    const auto call = systemCall(job);
    // Both are taken before typing: the count, so that only a new prompt ends the wait, and the
    // size, so that an older "Stopped" in the output is not read as the answer.
    const auto prompts = countOf(terminal.output, shellPrompt);
    const auto typedAt = terminal.output.size();
    if (auto typed = terminal.type("jobs -l\r"); !typed) {
        return typed;
    }
    if (auto prompt = terminal.waitForOutput(shellPrompt, prompts + 1); !prompt) {
        return prompt;
    }
    // "[1]+ PID Stopped (tty output)   COMMAND"
    const auto told = terminal.output.substr(typedAt);
    const auto stop = told.find("Stopped");
    // Runs from "Stopped" to the line's end, so "[1]+ 812 Stopped (tty output)   p" gives "Stopped
    // (tty output)   p". The message below cuts this at the first two blanks, which leaves the
    // command out.
    const auto words = stop == std::string::npos
                           ? std::string("no stopped job")
                           : told.substr(stop, told.find_first_of("\r\n", stop) - stop);
    const auto byTheTerminal = [&words](const std::string& said) {
        return words.rfind(said, 0) == 0;
    };
    // In these three calls the first argument is a descriptor; in others it may be an address or a
    // count, which must not be looked up as one.
    const bool onADescriptor = call && (call->number == SYS_read || call->number == SYS_write ||
                                        call->number == SYS_ioctl);
    const auto onWhat = onADescriptor ? descriptorTarget(job, call->arguments[0]) : std::string();
    // The shell's standard input is the terminal, so equal link targets mean that the job's call
    // was on that same terminal.
    const bool calledOnTheTerminal = onADescriptor && onWhat == descriptorTarget(terminal.child, 0);
    std::ostringstream seen;
    seen << "bash tells \"" << words.substr(0, words.find("  ")) << "\"; /proc shows the job "
         << (stoppedNow ? "stopped" : "not stopped") << ", in system call "
         << (call ? call->number : -1) << (onADescriptor ? " on " + onWhat : "");
    if (stoppedNow && calledOnTheTerminal &&
        (byTheTerminal("Stopped (tty output)") || byTheTerminal("Stopped (tty input)"))) {
        return testing::AssertionSuccess() << seen.str();
    }
    return testing::AssertionFailure()
           << "the job stopped by itself: " << seen.str() << "; the screen:\n"
           << terminal.screen.text();
}

testing::AssertionResult exitsWith(Terminal& terminal, int status)
{
    int ended = 0;
    if (auto finished = terminal.finish(ended); !finished) {
        return finished;
    }
    // The wait status is not the exit status: exit 1 gives 256, while death by SIGHUP gives 1. So
    // WIFEXITED is asked first, and an end by a signal fails for every expected status.
    if (!WIFEXITED(ended) || WEXITSTATUS(ended) != status) {
        return testing::AssertionFailure() << "ended with wait status " << ended << ", not by exit "
                                           << status << "; the screen:\n"
                                           << terminal.screen.text();
    }
    return testing::AssertionSuccess();
}
