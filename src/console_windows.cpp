#include "console.hpp"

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
// under Wine it ends with 0, which a calling script takes for success.
BOOL WINAPI endOnInterrupt(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return FALSE;
}

}  // namespace

void prepareConsole()
{
    SetConsoleCtrlHandler(endOnInterrupt, TRUE);
}

// The handler runs on a thread of its own, which may not have ended the
// program yet when the interrupted read returns.
void awaitPendingInterrupt()
{
    constexpr DWORD moment = 500;
    if (isConsole(input())) {
        Sleep(moment);
    }
}

// The console delivers a key, extended or not, as one input record; Ctrl-C
// reaches the handler above instead.
void pauseConsole()
{
    std::cout.flush();
    if (!interactive()) {
        return;
    }
    FlushConsoleInputBuffer(input());
    std::cout << pausePrompt << std::flush;
    INPUT_RECORD record{};
    DWORD count = 0;
    while (ReadConsoleInputW(input(), &record, 1, &count) != 0 && count == 1 &&
           !isKeyPress(record)) {
    }
    std::cout << '\n' << std::flush;
}

void clearConsole()
{
    std::cout.flush();
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!interactive() || GetConsoleScreenBufferInfo(output(), &screen) == 0) {
        return;
    }
    const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    const COORD topLeft{0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(output(), L' ', cells, topLeft, &written);
    FillConsoleOutputAttribute(output(), screen.wAttributes, cells, topLeft, &written);
    SetConsoleCursorPosition(output(), topLeft);
}

bool errorsShareConsole()
{
    return isConsole(output()) && isConsole(GetStdHandle(STD_ERROR_HANDLE));
}
