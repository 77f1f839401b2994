// Drives the Windows program in the console it shares with this driver: the
// driver types into the console's input as a person's key presses would, and
// at the first pause writes the events of one case, then reads the screen
// back. A terminal, as Wine turns its keys into console input, always sends
// a key down and a key up together and never a modifier alone, so those
// events are written here. Runs the cases in turn and exits with 1 at the
// first that fails: a program ended midway leaves the console unfit for more.
// First of all it checks the program's fill of a screen buffer, the clear of
// consoles without the terminal's sequences, which Wine's console never is.
// Apart from the events, it closes the program's console input at the pause,
// for a read there that fails.
//
//   console-driver.exe events investment-planner.exe
//   console-driver.exe closed-input investment-planner.exe
#include "console_fill_windows.hpp"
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

// bKeyDown is a BOOL: a key goes down at any value but FALSE, not only at TRUE.
INPUT_RECORD key(WORD virtualKey, wchar_t character, BOOL down, DWORD controlKeys = 0)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = controlKeys;
    return record;
}

// A key pressed and released, as a terminal's keys arrive.
std::vector<INPUT_RECORD> press(WORD virtualKey, wchar_t character, DWORD controlKeys = 0)
{
    return {key(virtualKey, character, TRUE, controlKeys),
            key(virtualKey, character, FALSE, controlKeys)};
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

// Waits until the screen holds the text, after what it holds already, if
// that is given: Wine's console keeps what was on it before the program's
// clear, so the second pause's prompt stands below the first one's there.
bool waitFor(const std::string& text, const std::string& after = "")
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const std::string shown = screen();
        const auto from = shown.find(after);
        if (from != std::string::npos && shown.find(text, from) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(20);
    }
}

// Waits until the program has read every event written into the console.
bool waitForEventsTaken()
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    DWORD left = 0;
    while (GetNumberOfConsoleInputEvents(consoleInput(), &left) != 0 && left != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(20);
    }
    return left == 0;
}

// Whether the text shows within the time. What should not come cannot be
// seen to stay away: only a fault can make this true, so however load
// stretches the program's steps, it never fails a sound program.
bool showsWithin(const std::string& text, std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        if (shows(text)) {
            return true;
        }
        Sleep(20);
    }
    return shows(text);
}

void clearScreen()
{
    DWORD written = 0;
    FillConsoleOutputCharacterW(consoleOutput(), L' ', screenCells(), {0, 0}, &written);
    SetConsoleCursorPosition(consoleOutput(), {0, 0});
}

// Starts the program in this console, with the console's standard handles,
// or with the ones given, which it inherits.
bool start(const std::wstring& program, PROCESS_INFORMATION& process, HANDLE input = nullptr,
           HANDLE output = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (input != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    std::wstring commandLine = L"\"" + program + L"\"";
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                       input != nullptr ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return false;
    }
    CloseHandle(process.hThread);
    return true;
}

struct Event {
    const char* name;
    std::vector<INPUT_RECORD> records;
    bool endsThePause;
    bool typedAhead = false;  // written with the last entry, before the pause shows
};

const std::vector<Event> events = {
    {"Shift alone", press(VK_SHIFT, 0, SHIFT_PRESSED), false},
    {"Ctrl alone", press(VK_CONTROL, 0, LEFT_CTRL_PRESSED), false},
    {"Alt alone", press(VK_MENU, 0, LEFT_ALT_PRESSED), false},
    {"Caps Lock alone", press(VK_CAPITAL, 0, CAPSLOCK_ON), false},
    {"Num Lock alone", press(VK_NUMLOCK, 0, NUMLOCK_ON), false},
    {"Scroll Lock alone", press(VK_SCROLL, 0, SCROLLLOCK_ON), false},
    {"a key-up alone", {key('A', L'a', FALSE)}, false},
    {"focus", {focus()}, false},
    {"mouse", {mouseMove()}, false},
    {"buffer size", {bufferSize()}, false},
    {"a key typed before the pause", typed("z"), false, true},
    {"a letter", press('X', L'x'), true},
    {"a key-down whose BOOL is -1", {key('X', L'x', -1), key('X', L'x', FALSE)}, true},
    {"Enter", press(VK_RETURN, L'\r'), true},
    {"an arrow key", press(VK_UP, 0, ENHANCED_KEY), true},
};

// Runs the whole dialogue with the event at the first pause; what went wrong,
// or nothing.
std::string runWith(const std::wstring& program, const Event& event)
{
    clearScreen();
    FlushConsoleInputBuffer(consoleInput());
    DWORD modeBefore = 0;
    GetConsoleMode(consoleOutput(), &modeBefore);
    PROCESS_INFORMATION process{};
    if (!start(program, process)) {
        return "cannot start the program";
    }
    auto entries = typed("3\r4\r");
    if (event.typedAhead) {
        entries.insert(entries.end(), event.records.begin(), event.records.end());
    }
    // How long a pause that wrongly ended has to show it.
    constexpr auto margin = 500ms;
    std::string fault;
    if (!waitFor(firstPrompt) || !write(entries) || !waitFor(pausePrompt)) {
        fault = "did not reach the first pause";
    } else if (!event.typedAhead && !write(event.records)) {
        fault = "cannot write the event";
    } else if (event.endsThePause) {
        if (!waitFor(balancePrompt)) {
            fault = "the pause kept waiting";
        }
    } else if (!waitForEventsTaken()) {
        fault = "the program did not read the event";
    } else if (showsWithin(balancePrompt, margin)) {
        fault = "the pause ended";
    } else if (!write(typed("x")) || !waitFor(balancePrompt)) {
        fault = "a letter after it did not end the pause";
    }
    if (fault.empty()) {
        if (!write(typed("100\r25.5\r")) || !waitFor("$125.50") ||
            !waitFor(pausePrompt, "$125.50") || !write(typed("y")) ||
            WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
            fault = "did not run to its end";
        } else {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            CONSOLE_SCREEN_BUFFER_INFO info{};
            GetConsoleScreenBufferInfo(consoleOutput(), &info);
            DWORD modeAfter = 0;
            GetConsoleMode(consoleOutput(), &modeAfter);
            if (status != 0) {
                fault = "ended with status " + std::to_string(status);
            } else if (info.dwCursorPosition.X != 0) {
                fault = "the cursor is not at the start of a line after the last pause";
            } else if (modeAfter != modeBefore) {
                fault = "the console's output mode changed";
            }
        }
    }
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return fault;
}

HANDLE openInherited(const wchar_t* name)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

// The console input closed under the program at the pause, by its handle
// taken out of the program: the read there fails with ERROR_INVALID_HANDLE,
// which must end the run with status 1 and its message, on a line of its own
// after the prompt, with no balance screen. Wine lets a read that waits
// already go on, to the next event: the driver writes a focus event, no key,
// and the read after it fails. What went wrong, or nothing.
std::string checkClosedInput(const std::wstring& program)
{
    clearScreen();
    FlushConsoleInputBuffer(consoleInput());
    HANDLE input = openInherited(L"CONIN$");
    HANDLE output = openInherited(L"CONOUT$");
    PROCESS_INFORMATION process{};
    const bool started = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
                         start(program, process, input, output);
    CloseHandle(input);
    CloseHandle(output);
    if (!started) {
        return "cannot start the program";
    }
    // What the program inherited has the same value in the program.
    HANDLE taken = nullptr;
    std::string fault;
    if (!waitFor(firstPrompt) || !write(typed("3\r4\r")) || !waitFor(pausePrompt)) {
        fault = "did not reach the first pause";
    } else if (DuplicateHandle(process.hProcess, input, GetCurrentProcess(), &taken, 0, FALSE,
                               DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS) == 0 ||
               CloseHandle(taken) == 0 || !write({focus()})) {
        fault = "cannot close the program's input";
    } else if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        fault = "the program did not end";
    } else {
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        const std::string shown = screen();
        // Wine's text of ERROR_INVALID_HANDLE.
        const auto message = shown.find(readErrorMessage + "Invalid handle");
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(consoleOutput(), &info);
        if (shown.find(balancePrompt) != std::string::npos) {
            fault = "the pause ended as at a key";
        } else if (status != 1) {
            fault = "ended with status " + std::to_string(status);
        } else if (message == std::string::npos) {
            const auto told = shown.find("investment-planner:");
            fault = "no message of the handle invalid, but: " +
                    (told == std::string::npos ? "none" : shown.substr(told, 80));
        } else if (message % static_cast<std::size_t>(info.dwSize.X) != 0) {
            fault = "the message does not start a line";
        }
    }
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return fault;
}

// The clear of consoles without the terminal's sequences, on a screen buffer
// of the driver's own, larger than the window, written all over in other colours
// than its own: what went wrong, or nothing.
std::string checkFill()
{
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    const COORD size{120, 40};
    const WORD colours = FOREGROUND_GREEN | BACKGROUND_BLUE;
    if (screen == INVALID_HANDLE_VALUE || SetConsoleScreenBufferSize(screen, size) == 0 ||
        SetConsoleTextAttribute(screen, colours) == 0) {
        return "cannot make a screen buffer";
    }
    const auto cells = static_cast<DWORD>(size.X * size.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L'#', cells, {0, 0}, &done);
    FillConsoleOutputAttribute(screen, FOREGROUND_RED, cells, {0, 0}, &done);
    SetConsoleCursorPosition(screen, {7, 9});

    fillScreen(screen);

    std::wstring characters(cells, L'#');
    std::vector<WORD> attributes(cells, 0);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const bool read =
        ReadConsoleOutputCharacterW(screen, characters.data(), cells, {0, 0}, &done) != 0 &&
        done == cells &&
        ReadConsoleOutputAttribute(screen, attributes.data(), cells, {0, 0}, &done) != 0 &&
        done == cells && GetConsoleScreenBufferInfo(screen, &info) != 0;
    CloseHandle(screen);
    if (!read) {
        return "cannot read the screen buffer back";
    }
    for (DWORD cell = 0; cell < cells; ++cell) {
        if (characters[cell] != L' ' || attributes[cell] != colours) {
            return "cell " + std::to_string(cell) + " is not a blank in the buffer's colours";
        }
    }
    if (info.dwCursorPosition.X != 0 || info.dwCursorPosition.Y != 0) {
        return "the cursor is not at the top left";
    }
    return {};
}

// What went wrong with the events, or nothing.
std::string checkEvents(const std::wstring& program)
{
    if (const std::string fault = checkFill(); !fault.empty()) {
        return "the fill: " + fault;
    }
    for (const auto& event : events) {
        if (const std::string fault = runWith(program, event); !fault.empty()) {
            return std::string(event.name) + ": " + fault;
        }
    }
    return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        return 2;
    }
    const std::wstring check = argv[1];
    std::string fault;
    if (check == L"events") {
        fault = checkEvents(argv[2]);
    } else if (check == L"closed-input") {
        fault = checkClosedInput(argv[2]);
        if (!fault.empty()) {
            fault = "the input closed at the pause: " + fault;
        }
    } else {
        return 2;
    }
    const std::string report = fault.empty() ? "all as expected\n" : fault + "\n";
    clearScreen();
    DWORD written = 0;
    WriteConsoleA(consoleOutput(), report.data(), static_cast<DWORD>(report.size()), &written,
                  nullptr);
    return fault.empty() ? 0 : 1;
}
