#pragma once

// The console's pause and clear. Both act only when standard input and
// standard output are the console itself; a scripted run gets neither, so its
// output is exactly the dialogue. Both flush standard output first.

inline constexpr char pausePrompt[] = "Press any key to continue . . . ";

// Called once, at the start: the console's own handling of what a person
// does at it (Ctrl-C, Ctrl-Z, Ctrl-Break) is in place from here on.
void prepareConsole();

// Shows the pause prompt, waits for one key press and ends the line. False
// when the run must end: the prompt could not be shown, the console failed,
// or it is gone.
bool pauseConsole();

// Empties the console and puts the cursor at its top left.
void clearConsole();

// True when standard output and standard error are both the console, so that
// a message lands on the line of a prompt left open.
bool errorsShareConsole();

// A console read that an interrupt cuts short may return nothing, as at the
// end of the input; this gives a pending interrupt its moment to end the
// program first.
void awaitPendingInterrupt();
