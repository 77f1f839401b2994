#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

// Whether processes wait for what only the test can give, as Linux's /proc
// tells, by one rule for a terminal's session and for a program alone.

// Hands the terminal what was typed at it, which may wake a reader, and
// tells whether input stands ready for a reader to take; empty where the
// terminal cannot be opened.
std::optional<bool> typedInputWaits(const std::string& terminal);

// How the terminal is read.
struct Reads {
    // In noncanonical mode with VTIME set, a read of the terminal has one.
    bool haveATimeLimit = false;
    // A wait with a time limit counts too, as when the program waits for the
    // rest of a key.
    bool timeLimitAllowed = false;
};

// Whether every process of the session waits for what only the test can
// give: input at the terminal, or a signal to a stopped process. Each one is
// stopped, or has all its threads asleep with no signal pending, its first
// thread waiting for a child or reading the terminal, and any other one
// waiting on a futex without a time limit. The answer names each process and
// how often it has run, so that two answers a moment apart that are the same
// tell that nothing ran in between; it is empty while any process may still
// act by itself, or where /proc cannot tell.
std::optional<std::string> sessionAwaitingInput(pid_t session, const std::string& terminal,
                                                const Reads& reads);

// The same of the program alone, asleep rather than stopped, and waiting to
// read its standard input, with a time limit or not: empty while it is not.
std::string inputWait(pid_t program);
