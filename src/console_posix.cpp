// The pause and the clear at a POSIX terminal.
//
// Whether standard input and output are a terminal is decided once, at the
// start: a look that fails for another reason than that there is none is a
// failure, which ends the run. The pause takes the terminal with its own
// modes (terminal_posix.cpp), reads one key press, and puts the shell's
// modes back; a stop or a signal acts within it (signals_posix.cpp).
// Taking the terminal in the background stops the program there, as the
// kernel holds up the change until it is in the foreground; for that,
// during the pause SIGTTOU has its own action, and SIGTTOU and SIGCONT are
// let through, whatever the program was started with.
#include "console.hpp"
#include "failure.hpp"
#include "key.hpp"
#include "signals_posix.hpp"
#include "stream_posix.hpp"
#include "terminal_posix.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

bool interactive = false;
bool outputIsTerminal = false;

// Whether the descriptor is a terminal; a look that fails is recorded as a
// failure of the stream.
bool isTerminal(int descriptor, const char* stream)
{
    if (isatty(descriptor) == 1) {
        return true;
    }
    if (errno != ENOTTY && errno != EBADF && errno != EINVAL) {
        recordFailure(stream, errno);
    }
    return false;
}

// Takes one key press, and drops what comes with it: a key alone ends the
// pause at once, but a paste goes on until it has been quiet for a moment.
// A stop drops what was typed, key and paste alike: once the pause has
// taken the terminal again, it waits for a new key. False when the
// terminal hung up or failed. A pause whose terminal hung up ends the
// program as that hang-up's SIGHUP ends it, whether the system sends it
// here or to the shell, which may pass it on too late; ignored, the run
// goes on to its end.
bool readKey()
{
    std::string key;
    char bytes[4096];
    auto form = KeyForm::needsMore;
    bool more = false;
    auto taken = takings;
    const bool utf8 = utf8Terminal();
    std::int64_t deadline = -1;
    for (;;) {
        // A wait that a taking of the terminal cut short, or outlasted,
        // begins anew. What a read brings counts: a read that began before
        // the taking goes on after it, and takes what was typed since.
        if (takings != taken) {
            taken = takings;
            key.clear();
            form = KeyForm::needsMore;
            more = false;
            deadline = -1;
        }
        const auto count = readInput(bytes, sizeof bytes, deadline);
        if (count == interrupted) {
            continue;
        }
        if (count < 0 && !failed()) {
            static_cast<void>(raise(SIGHUP));
        }
        if (count == 0 && takings != taken) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        taken = takings;
        ssize_t at = 0;
        while (at < count && form != KeyForm::complete) {
            key += bytes[at++];
            form = keyForm(key, utf8);
        }
        // A key's later bytes normally follow at once; over a slow link they
        // may take a while, but after Esc alone, only a moment. What comes
        // with the key makes a paste, read to its end; a first look for it
        // takes no time.
        const bool complete = form == KeyForm::complete;
        const long wait = !complete            ? (form == KeyForm::escapeAlone ? 50 : 1000)
                          : more || at < count ? 200
                                               : 0;
        more = complete;
        deadline = deadlineIn(wait);
    }
}

}  // namespace

bool prepareConsole()
{
    const bool inputIsTerminal = isTerminal(STDIN_FILENO, readingInput);
    outputIsTerminal = isTerminal(STDOUT_FILENO, writingOutput);
    useDescriptorStreams(inputIsTerminal);
    interactive = inputIsTerminal && outputIsTerminal;
    if (interactive) {
        catchTerminalSignals();
    }
    return !failed();
}

// A pause whose prompt cannot be shown waits for nothing.
bool pauseConsole()
{
    if (!std::cout.flush() || failed()) {
        return false;
    }
    if (!interactive) {
        return true;
    }
    dropTypedAhead();
    struct sigaction ttouBefore {};
    struct sigaction ownAction {};
    sigset_t letThrough;
    sigset_t maskBefore;
    sigemptyset(&letThrough);
    sigaddset(&letThrough, SIGTTOU);
    sigaddset(&letThrough, SIGCONT);
    static_cast<void>(sigaction(SIGTTOU, &ownAction, &ttouBefore));
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &letThrough, &maskBefore));
    startPause();
    // The prompt only once the modes are set: a key pressed as soon as it
    // shows must count.
    const bool keyRead = !failed() && std::cout << pausePrompt << std::flush && readKey();
    endPause(keyRead || failed());
    static_cast<void>(sigprocmask(SIG_SETMASK, &maskBefore, nullptr));
    static_cast<void>(sigaction(SIGTTOU, &ttouBefore, nullptr));
    std::cout << '\n' << std::flush;
    return keyRead && !failed();
}

void clearConsole()
{
    std::cout.flush();
    if (!interactive) {
        return;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        return;
    }
    // Home, erase the screen, erase the scrollback.
    std::cout << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

void startMessage()
{
    if (outputIsTerminal && isatty(STDERR_FILENO) == 1) {
        std::cerr << '\n';
    }
}
