/*
 * Blanks the buffer with two fills sized from its own dimensions.
 */
#include "console_fill_windows.hpp"

void fillScreen(HANDLE screen)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == 0) {
        return;
    }
    // Fills run on across row ends: 80 by 300 takes one count, 24000.
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD topLeft{0, 0};
    DWORD written = 0;
    FillConsoleOutputCharacterW(screen, L' ', cells, topLeft, &written);
    FillConsoleOutputAttribute(screen, info.wAttributes, cells, topLeft, &written);
    // The fills leave the cursor where it stood.
    SetConsoleCursorPosition(screen, topLeft);
}
