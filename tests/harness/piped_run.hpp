#pragma once

// The program run with pipes for its standard streams, its entries written
// one at a time as its prompts show, as a writer slower than the program
// writes them. Every run is bounded: a program that hangs, spins, or waits
// for input that no prompt asked for is stopped and told as such.

// The fault table runs the program at a terminal of its own by the same
// means as these runs: it starts and watches it with these.
#include "proc.hpp"
#include "spawn.hpp"
#include "waiting.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

// Text written to the program's standard input once its output shows the
// awaited text, past where the entry before found its own, and all written
// before has been read; without awaited text, as soon as all written before
// has been read.
struct Entry {
    std::string awaited;
    std::string text;
};

struct PipeOptions {
    bool nonBlockingInput = false;
    bool nonBlockingOutput = false;
    // Standard output's pipe is full until the program waits to write.
    bool fullOutput = false;
    // The command is a tracer that runs the program as its one child.
    bool traced = false;
    // NAME=value settings added to this process's environment.
    std::vector<std::string> environment = {};
};

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in the order they are told
struct PipedOutcome {
    std::string out;
    std::string err;
    int status = -1;  // the wait status, once it ended
    bool hung = false;
    bool spun = false;
    bool waitedUnasked = false;  // waited for input that no entry was due for
    double cpuSeconds = 0;       // the program's, and its tracer's
    bool inputNonBlocking = false;
    bool outputNonBlocking = false;
};

PipedOutcome runPiped(const std::vector<std::string>& command, const std::vector<Entry>& entries,
                      const PipeOptions& options);

// What the run did, in a few words: its status or why it was stopped.
std::string describe(int status, bool hung, bool spun, bool waitedUnasked, double cpuSeconds);

// The helpers the runs share with the terminal's.

// The program itself: the process started, or the one child of its tracer
// (0 until there is one).
pid_t programOf(pid_t started, bool traced);

// A run that lasts longer hangs, and a program that uses more CPU time
// spins: a sound run takes well under a second of each, under strace and
// the sanitizers too, and a table with a few hung rows still ends within
// ctest's time.
inline constexpr double runSeconds = 30;
inline constexpr double spinSeconds = 5;

// Reads what the descriptor has now, without waiting; false at its end.
bool readAvailable(int file, std::string& into);

// Writes all of the text; false once the reader has gone.
bool writeAll(int file, const std::string& text);
