#pragma once

// The first failure of a run, which ends it with status 1 and one message:
// "investment-planner: could not WHAT: REASON". A signal handler may record
// one, even in the middle of another record: the first to claim the record
// writes it, in a claim that no handler can split.

// WHAT as the message has it, and the errno that tells the reason.
void recordFailure(const char* what, int error);

// The failures that more than one part of the program records.
inline constexpr char readingInput[] = "read standard input";
inline constexpr char writingOutput[] = "write to standard output";

bool failed();

// Writes the message, where a failure was recorded.
void reportFailure();
