#include "console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool interactive()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

// The terminal's own modes and the pause's modes, kept where the signal
// handlers can reach them: whatever ends or stops the program during the
// pause must leave the terminal as it found it.
termios savedModes;
termios pauseModes;
volatile std::sig_atomic_t resumed = 0;

// SIGCONT tells that the program was really stopped and is back, so that
// the pause shows its prompt again.
constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction previousActions[std::size(caughtSignals)];

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void restoreAndEnd(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    setHandler(signal, SIG_DFL);
    if (raise(signal) != 0) {
        _exit(128 + signal);
    }
}

// Ctrl-Z: give the shell its terminal back, stop, and on fg take up the
// pause again. Without job control the system drops the stop, and the
// program goes on as if nothing had happened.
void restoreAndStop(int /*signal*/)
{
    const int savedErrno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    setHandler(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    static_cast<void>(raise(SIGTSTP));
    setHandler(SIGTSTP, restoreAndStop);
    tcsetattr(STDIN_FILENO, TCSANOW, &pauseModes);
    errno = savedErrno;
}

void noteResumed(int /*signal*/)
{
    resumed = 1;
}

void (*handlerFor(int signal))(int)
{
    switch (signal) {
    case SIGTSTP:
        return restoreAndStop;
    case SIGCONT:
        return noteResumed;
    default:
        return restoreAndEnd;
    }
}

// A signal the program was started with ignored stays ignored.
void catchSignals()
{
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
        sigaction(caughtSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) {
            setHandler(caughtSignals[i], handlerFor(caughtSignals[i]));
        }
    }
}

// The terminal's own modes back, whatever arrived with the key dropped, as it
// was never shown, and the signals released: one step that no signal can
// split, so that a Ctrl-Z right after the key stops the program with the
// terminal as it was.
void restoreTerminal()
{
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : caughtSignals) {
        sigaddset(&caught, signal);
    }
    sigset_t previousMask;
    sigprocmask(SIG_BLOCK, &caught, &previousMask);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
    for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
        sigaction(caughtSignals[i], &previousActions[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

// Waits for the first byte of a key press, as long as it takes; false when
// the terminal hung up or cannot be read.
bool readFirstByte(unsigned char& byte)
{
    for (;;) {
        const auto count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            return true;
        }
        if (count == 0 || errno != EINTR) {
            return false;
        }
        if (resumed != 0) {
            resumed = 0;
            std::cout << pausePrompt << std::flush;
        }
    }
}

// The later bytes of one key follow at once, but over a slow link not all
// together; like terminal editors after Esc, wait a moment for each. select,
// as poll has long failed on terminals on macOS.
bool readNextByte(unsigned char& byte)
{
    constexpr suseconds_t waitMicroseconds = 50'000;
    fd_set input;
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    timeval wait{0, waitMicroseconds};
    return select(STDIN_FILENO + 1, &input, nullptr, nullptr, &wait) == 1 &&
           read(STDIN_FILENO, &byte, 1) == 1;
}

// A UTF-8 character is as long as its first byte says.
void readRestOfCharacter(unsigned char first)
{
    int rest = 0;
    if (first >= 0xF0 && first < 0xF8) {
        rest = 3;
    } else if (first >= 0xE0 && first < 0xF0) {
        rest = 2;
    } else if (first >= 0xC0 && first < 0xE0) {
        rest = 1;
    }
    unsigned char byte = 0;
    while (rest-- > 0 && readNextByte(byte)) {
    }
}

// After Esc: an escape sequence (ESC [ parameters and a final byte, the
// Linux console's ESC [ [ and a letter, or ESC O and one byte), Alt with a
// key, or nothing more when Esc itself was pressed.
void readRestOfEscape()
{
    unsigned char byte = 0;
    if (!readNextByte(byte)) {
        return;
    }
    if (byte == '[') {
        if (!readNextByte(byte)) {
            return;
        }
        if (byte == '[') {
            readNextByte(byte);
            return;
        }
        while ((byte < 0x40 || byte > 0x7E) && readNextByte(byte)) {
        }
    } else if (byte == 'O') {
        readNextByte(byte);
    } else {
        readRestOfCharacter(byte);
    }
}

// Takes the bytes of exactly one key press; what is typed after it belongs
// to the next entry. A hang-up ends the wait as well.
void readKey()
{
    unsigned char first = 0;
    if (!readFirstByte(first)) {
        return;
    }
    if (first == 0x1B) {
        readRestOfEscape();
    } else {
        readRestOfCharacter(first);
    }
}

}  // namespace

// SIGINT's own action ends the program, and the pause restores the terminal
// first. A read that a signal cuts short fails with EINTR, never looking like
// the end of the input. A terminal is read a byte at a time, so that what
// the program has not taken stays in the terminal's queue, for the pause to
// drop as typed ahead.
void prepareConsole()
{
    // Should it fail, stdin stays buffered, as it was: nothing to report.
    if (isatty(STDIN_FILENO) == 1) {
        static_cast<void>(std::setvbuf(stdin, nullptr, _IONBF, 0));
    }
}

void awaitPendingInterrupt()
{
}

void pauseConsole()
{
    std::cout.flush();
    if (!interactive() || tcgetattr(STDIN_FILENO, &savedModes) != 0) {
        return;
    }
    // One key, unseen, with Ctrl-S and Ctrl-V as keys like any other; Ctrl-C,
    // Ctrl-\ and Ctrl-Z keep their signals.
    pauseModes = savedModes;
    pauseModes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    pauseModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    pauseModes.c_cc[VMIN] = 1;
    pauseModes.c_cc[VTIME] = 0;

    catchSignals();
    // TCSAFLUSH drops what was typed before the prompt: it is not the press.
    // Only then the prompt: a key pressed as soon as it shows must count.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &pauseModes) == 0) {
        std::cout << pausePrompt << std::flush;
        readKey();
    }
    restoreTerminal();
    std::cout << '\n' << std::flush;
}

void clearConsole()
{
    std::cout.flush();
    if (!interactive()) {
        return;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        return;
    }
    // Home, erase the screen, erase the scrollback.
    std::cout << "\x1b[H\x1b[2J\x1b[3J" << std::flush;
}

bool errorsShareConsole()
{
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}
