// Drives the Windows program in the console it shares with this driver: the
// driver types into the console's input as a person's key presses would, and
// at the first pause writes the events of one case, then reads the screen
// back. A terminal, as Wine turns its keys into console input, always sends
// a key down and a key up together and never a modifier alone, so those
// events are written here. Runs the cases in turn and exits with 1 at the
// first that fails: a program ended midway leaves the console unfit for more.
//
//   console-driver.exe investment-planner.exe
#include "texts.hpp"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

HANDLE consoleInput()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE consoleOutput()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

INPUT_RECORD key(WORD virtualKey, wchar_t character, bool down, DWORD controlKeys = 0)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlKeys;
    return record;
}

// A key pressed and released, as a terminal's keys arrive.
std::vector<INPUT_RECORD> press(WORD virtualKey, wchar_t character, DWORD controlKeys = 0)
{
    return {key(virtualKey, character, true, controlKeys),
            key(virtualKey, character, false, controlKeys)};
}

std::vector<INPUT_RECORD> typed(const std::string& text)
{
    std::vector<INPUT_RECORD> records;
    for (const char character : text) {
        WORD virtualKey = static_cast<unsigned char>(character);
        if (character == '.') {
            virtualKey = VK_OEM_PERIOD;
        } else if (character >= 'a' && character <= 'z') {
            virtualKey = static_cast<WORD>(character - 'a' + 'A');
        }
        const auto keys = press(virtualKey, static_cast<wchar_t>(character));
        records.insert(records.end(), keys.begin(), keys.end());
    }
    return records;
}

INPUT_RECORD focus()
{
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
}

INPUT_RECORD mouseMove()
{
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition = {10, 5};
    record.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return record;
}

INPUT_RECORD bufferSize()
{
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = {80, 24};
    return record;
}

bool write(const std::vector<INPUT_RECORD>& records)
{
    DWORD written = 0;
    return WriteConsoleInputW(consoleInput(), records.data(), static_cast<DWORD>(records.size()),
                              &written) != 0 &&
           written == records.size();
}

DWORD screenCells()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(consoleOutput(), &info);
    return static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
}

std::string screen()
{
    const DWORD cells = screenCells();
    std::wstring characters(cells, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(consoleOutput(), characters.data(), cells, {0, 0}, &read);
    characters.resize(read);
    // The program writes ASCII only.
    return {characters.begin(), characters.end()};
}

bool shows(const std::string& text)
{
    return screen().find(text) != std::string::npos;
}

bool waitFor(const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!shows(text)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

void clearScreen()
{
    DWORD written = 0;
    FillConsoleOutputCharacterW(consoleOutput(), L' ', screenCells(), {0, 0}, &written);
    SetConsoleCursorPosition(consoleOutput(), {0, 0});
}

struct Event {
    const char* name;
    std::vector<INPUT_RECORD> records;
    bool endsThePause;
};

const std::vector<Event> events = {
    {"Shift alone", press(VK_SHIFT, 0, SHIFT_PRESSED), false},
    {"Ctrl alone", press(VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
    {"Alt alone", press(VK_MENU, 0, LEFT_ALT_PRESSED), false},
    {"Caps Lock alone", press(VK_CAPITAL, 0, CAPSLOCK_ON), false},
    {"a key-up alone", {key('A', L'a', false)}, false},
    {"focus", {focus()}, false},
    {"mouse", {mouseMove()}, false},
    {"buffer size", {bufferSize()}, false},
    {"a letter", press('X', L'x'), true},
    {"Enter", press(VK_RETURN, L'\r'), true},
    {"an arrow key", press(VK_UP, 0, ENHANCED_KEY), true},
};

// Runs the whole dialogue with the event at the first pause; what went wrong,
// or nothing.
std::string runWith(const std::wstring& program, const Event& event)
{
    clearScreen();
    FlushConsoleInputBuffer(consoleInput());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\"";
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        return "cannot start the program";
    }
    CloseHandle(process.hThread);
    std::string fault;
    if (!waitFor(firstPrompt) || !write(typed("3\r4\r")) || !waitFor(pausePrompt)) {
        fault = "did not reach the first pause";
    } else if (!write(event.records)) {
        fault = "cannot write the event";
    } else if (event.endsThePause) {
        if (!waitFor(balancePrompt)) {
            fault = "the pause kept waiting";
        }
    } else {
        Sleep(500);
        if (shows(balancePrompt)) {
            fault = "the pause ended";
        } else if (!write(typed("x")) || !waitFor(balancePrompt)) {
            fault = "a letter after it did not end the pause";
        }
    }
    if (fault.empty()) {
        if (!write(typed("100\r25.5\r")) || !waitFor("$125.50") || !waitFor(pausePrompt) ||
            !write(typed("y")) || WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
            fault = "did not run to its end";
        } else {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            CONSOLE_SCREEN_BUFFER_INFO info{};
            GetConsoleScreenBufferInfo(consoleOutput(), &info);
            if (status != 0) {
                fault = "ended with status " + std::to_string(status);
            } else if (info.dwCursorPosition.X != 0) {
                fault = "the cursor is not at the start of a line after the last pause";
            }
        }
    }
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return fault;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    std::string report = "every event as expected\n";
    for (const auto& event : events) {
        const std::string fault = runWith(argv[1], event);
        if (!fault.empty()) {
            report = std::string(event.name) + ": " + fault + "\n";
            break;
        }
    }
    clearScreen();
    DWORD written = 0;
    WriteConsoleA(consoleOutput(), report.data(), static_cast<DWORD>(report.size()), &written,
                  nullptr);
    return report == "every event as expected\n" ? 0 : 1;
}
