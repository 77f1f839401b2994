#include "console.hpp"
#include "console_fill_windows.hpp"
#include "failure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <windows.h>

namespace {

HANDLE input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE output()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool interactive()
{
    return isConsole(input()) && isConsole(output());
}

// A console call's failure has no errno: it is recorded as the C runtime
// records a system error that it has no errno for, as EINVAL with the
// system's own error in _doserrno, whose text the message then gives. A
// failure recorded before keeps its own.
void recordConsoleFailure(const char* what)
{
    const DWORD error = GetLastError();
    if (!failed()) {
        _doserrno = error;
        recordFailure(what, EINVAL);
    }
}

// Shift, Ctrl, Alt and the lock keys alone are not "any key", as with the
// console's own pause.
bool isKeyPress(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
        return false;
    }
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

// Windows' own handling ends a console program with this status on Ctrl-C;
// under Wine it ends with 0, which a calling script takes for success. The
// console echoes no ^C, so the line end is the program's: a shell's prompt
// would follow on the line of the open prompt otherwise.
BOOL WINAPI endOnInterrupt(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        if (isConsole(output())) {
            DWORD written = 0;
            WriteConsoleA(output(), "\r\n", 2, &written, nullptr);
        }
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return FALSE;
}

}  // namespace

bool prepareConsole()
{
    SetConsoleCtrlHandler(endOnInterrupt, TRUE);
    return true;
}

// Assumed of Windows, as its documentation has it, and not shown here: a
// Ctrl-C or Ctrl-Break during a console read may end the read with nothing,
// as at the end of the input, while the handler above runs on a thread of
// its own and may not have ended the program yet. Half a second is assumed
// to be ample for that thread. Wine's console neither cuts a read short on
// Ctrl-C nor ends one on Ctrl-Z Enter, and its GenerateConsoleCtrlEvent
// fails, so no test reaches this wait or Ctrl-Break. When the input truly
// ended at the console, the message only comes half a second later.
void startMessage()
{
    constexpr DWORD moment = 500;
    if (!failed() && isConsole(input())) {
        Sleep(moment);
    }
    if (isConsole(output()) && isConsole(GetStdHandle(STD_ERROR_HANDLE))) {
        std::cerr << '\n';
    }
}

// The console delivers a key, extended or not, as one input record; Ctrl-C
// reaches the handler above instead. A pause whose prompt cannot be shown
// waits for nothing.
bool pauseConsole()
{
    if (!std::cout.flush() || !interactive()) {
        return static_cast<bool>(std::cout);
    }
    // Typed ahead: what the C runtime has read of the last entry's line, which
    // msvcrt's fflush drops from an input stream, and what waits in the console.
    // cppcheck-suppress fflushOnInputStream
    static_cast<void>(std::fflush(stdin));
    FlushConsoleInputBuffer(input());
    if (!(std::cout << pausePrompt << std::flush)) {
        return false;
    }
    INPUT_RECORD record{};
    DWORD count = 0;
    do {
        // The prompt stays open, for the message to start a line after it.
        if (ReadConsoleInputW(input(), &record, 1, &count) == 0) {
            recordConsoleFailure(readingInput);
            return false;
        }
    } while (count == 1 && !isKeyPress(record));
    // What came with the key, such as its key-up, was never shown.
    FlushConsoleInputBuffer(input());
    return static_cast<bool>(std::cout << '\n' << std::flush);
}

// Windows 10 and 11 take the terminal's sequences, which also empty the
// scrollback, as cls does in Windows Terminal. Earlier consoles refuse the
// mode, and are filled instead. The mode with the sequences is the clear's
// alone: the console's own mode is put back.
void clearConsole()
{
    std::cout.flush();
    DWORD mode = 0;
    if (!interactive() || GetConsoleMode(output(), &mode) == 0) {
        return;
    }
    if (SetConsoleMode(output(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        constexpr char clear[] = "\x1b[2J\x1b[3J\x1b[H";
        DWORD written = 0;
        WriteConsoleA(output(), clear, sizeof clear - 1, &written, nullptr);
        SetConsoleMode(output(), mode);
        return;
    }
    fillScreen(output());
}
