#pragma once

// The console's pause and clear. Both act only when standard input and
// standard output are the console itself; a scripted run gets neither, so its
// output is exactly the dialogue. Both flush standard output first.

inline constexpr char pausePrompt[] = "Press any key to continue . . . ";

// Shows the pause prompt, waits for one key press and ends the line.
void pauseConsole();

// Empties the console and puts the cursor at its top left.
void clearConsole();

// True when standard output and standard error are both the console, so that
// a message lands on the line of a prompt left open.
bool errorsShareConsole();

// Called once, at the start. Ctrl-C and Ctrl-Break end the program as the
// system's own handling does, at a prompt as at the pause. What the program
// reads of the console beyond the entry it takes is typed ahead of the next
// question, and the pause drops it.
void prepareConsole();

// The error of a failed read of standard input, or 0 when none failed.
int inputError();

// A console read that an interrupt cuts short may return nothing, as at the
// end of the input; this gives a pending interrupt its moment to end the
// program first.
void awaitPendingInterrupt();
