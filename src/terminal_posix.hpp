#pragma once

#include <csignal>

// What the terminal is held for, and the pause's modes, taken and put back
// here alone: by the pause, and by the signals' handlers, each in the
// states where the other cannot be half way through a change.

enum Hold : std::sig_atomic_t {
    question,  // the shell's modes
    taking,    // the shell's modes, or the pause's once the change is made
    pausing,   // the pause's modes
    leaving,   // the pause's modes, or the shell's once they are put back
};
extern volatile std::sig_atomic_t hold;

// How often the pause has taken the terminal: a key begun before the last
// time was dropped with everything typed then.
extern volatile std::sig_atomic_t takings;

// Whether the terminal, as the pause found it, takes its characters in
// UTF-8, as far as it tells (Linux's IUTF8); true where it cannot tell.
bool utf8Terminal();

// The pause's own steps, from question to pausing and back, each with the
// stop and the continue held. A failure is recorded, and leaves the
// shell's modes on the terminal.
void startPause();
void endPause(bool putModesBack);

// For the handlers. The stop: the shell's modes back, and what the terminal
// was held for; once the stop is over, or the system dropped it, the
// terminal is held as before, and the question or the prompt shown again
// where the program did stop. A continue of a stop no handler saw, such as
// SIGSTOP's: the pause's modes again where they are gone. A signal that ends
// the program: the shell's modes back.
Hold enterStop();
void leaveStop(Hold was, bool continued);
// Where a signal that ends the program came during the stop, the terminal
// is left as the stop left it, with the shell's modes, which the user may
// have changed meanwhile: the ending puts nothing back.
void leaveStopForTheEnd();
void continueAfterStop();
void leaveForTheEnd();
