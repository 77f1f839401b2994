#pragma once

// The standard streams on the program's own descriptors, for the POSIX
// console above them.

// Reads standard input and writes standard output and standard error on
// their descriptors, until the streams are given other buffers.
void useDescriptorStreams();

// Writes again the question that waits for its answer: what the program
// wrote on its last line since it last read. Safe in a signal handler, where
// a stop and the shell's messages have taken the question's place.
void showOpenLineAgain();

// Waits until the descriptor can be read, or written, for at most the
// milliseconds where they are not -1: 1 when it can, 0 when the time is up,
// -1 with errno on a failure, or once a signal's handler has recorded one.
int awaitDescriptor(int descriptor, bool output, long milliseconds);
