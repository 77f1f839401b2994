#pragma once

#include <windows.h>

// Empties a console screen buffer as cls does on consoles that take no
// terminal sequences: there the buffer is the scrollback, so every cell of
// it becomes a blank in the buffer's current colours, and the cursor goes to
// the top left.
void fillScreen(HANDLE screen);
