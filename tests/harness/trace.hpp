#pragma once

// The lines of a trace that strace -f writes: a system call, a signal, or
// the end of a process, each after the process's number.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// A system call as a trace shows it.
struct Line {
    std::string name;
    std::vector<std::string> arguments;
    std::string result;
    std::string text;
};

// Splits "name(a, {b, c}, "d, e") = 0" into its name, its arguments at the
// top level and its result; a line that is no call gives no name.
Line parseLine(const std::string& traced);

// The last word of an ioctl's request, as strace may give two names for one.
std::string request(const Line& line);

// The call as a table names it: its name, its first argument and an
// ioctl's request, as in "ioctl(0, TCSETSF".
std::string keyOf(const Line& line);

// The descriptor that the call is made on: 0, 1 or 2 as its first argument,
// N where strace names it fd=N, and -1 for any other.
int streamOf(const Line& line);

// Of a table's calls, each with its key and its count among the calls
// with that key, the one named so.
template <typename Call>
std::optional<Call> findCall(const std::vector<Call>& calls, const std::string& key, int number)
{
    const auto found = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
        return call.key == key && call.number == number;
    });
    return found == calls.end() ? std::nullopt : std::optional<Call>(*found);
}
