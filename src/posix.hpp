#pragma once

#include <termios.h>

// What the POSIX console and the standard streams on their descriptors share.

// Reads standard input and writes standard output and standard error on
// their descriptors; a terminal is read a byte at a time, so that what the
// program has not taken stays in the terminal's queue, for the pause to drop
// as typed ahead.
void useDescriptorStreams();

// Waits until standard input, a terminal, can be read, acting on the signals
// that come meanwhile. 1 when it can, 0 when nothing came in the time, -1
// with errno on a failure.
enum class Wait { forever, moment, longer };
int awaitTerminal(Wait wait);

// Whether an empty read of the terminal is the end of its input, as a
// canonical terminal tells with Ctrl-D; one that waits for no byte, as an
// earlier program may leave it, reads nothing when nothing was typed.
bool endOfTerminalInput();

// A failed read makes every later read fail too, and standard input ends.
void failInput(int error);

// Writes again, unrecorded, the question or prompt that the program wrote
// after it last read: a stop and the shell's messages have taken its place.
void showOpenLineAgain();
