#pragma once

// The console's pause and clear. Both act only when standard input and
// standard output are the console itself; a scripted run gets neither, so its
// output is exactly the dialogue. Both flush standard output first.

inline constexpr char pausePrompt[] = "Press any key to continue . . . ";

// Called once, at the start: whether the program runs at the console is
// decided here, and the console's own handling of what a person does at it
// (Ctrl-C, Ctrl-Z, Ctrl-Break) is in place from here on. False when the
// run must end: the look at standard input or output failed.
bool prepareConsole();

// Shows the pause prompt, waits for one key press and ends the line. False
// when the run must end: the prompt could not be shown, the console failed,
// or it is gone.
bool pauseConsole();

// Empties the console and puts the cursor at its top left.
void clearConsole();

// Called before the message that ends a run early. Where standard output
// and standard error are both the console, the message starts a line of its
// own, after the prompt left open.
void startMessage();
