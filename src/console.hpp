#pragma once

// The console's pause and clear. Both act only when standard input and
// standard output are the console itself; a scripted run gets neither, so its
// output is exactly the dialogue. Both flush standard output first.

// Shows "Press any key to continue . . . " and waits for one key press.
void pauseConsole();

// Empties the console and puts the cursor at its top left.
void clearConsole();
