#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

// The standard streams on the program's own descriptors, for the POSIX
// console above them. The functions marked so are safe in a signal handler.

// Reads standard input and writes standard output and standard error on
// their descriptors, until the streams are given other buffers; standard
// input is a terminal or not as the console found it.
void useDescriptorStreams(bool terminalInput);

// Reads what standard input has, up to the size, once it has anything:
// the count read; 0 once the deadline, a CLOCK_MONOTONIC time in
// nanoseconds where it is not -1, has passed; interrupted when a signal's
// handler ran, for the caller to see what it changed; -1 once the input
// ended (the terminal hung up, or Ctrl-D in line mode) or a failure was
// recorded.
inline constexpr ssize_t interrupted = -2;
ssize_t readInput(char* bytes, std::size_t size, std::int64_t deadline);

// The deadline so many milliseconds from now.
std::int64_t deadlineIn(long milliseconds);

// Drops what the program read of the terminal and did not use, such as the
// rest of the line of the last entry, as typed ahead.
void dropTypedAhead();

// Safe in a handler: a stop at a question drops what was typed of the entry
// that waits, whatever the program had read of it.
void dropEntryInProgress();

// Safe in a handler: writes again the question that waits for its answer,
// what the program wrote on its last line since it last read, where a stop
// and the shell's messages have taken the question's place.
void showOpenLineAgain();
