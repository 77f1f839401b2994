#pragma once

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

// Whether two sets of a terminal's modes are the same in every field that
// tcgetattr gives: the four sets of flags, the line discipline, each of the
// control characters and both speeds. A failure names each field that
// differs. The program compares what its pause needs, with a comparison of
// its own; this one is made apart from it, field by field, so that a field
// that the program's leaves out is still seen here.
testing::AssertionResult sameModes(const termios& a, const termios& b);

// The pause's modes as a person meets them: a key is neither waited for
// with Enter nor shown.
bool pauseModesIn(const termios& modes);

// Sets the terminal's modes as another program on it would, through the
// process's own standard input; the test is in no job of that terminal, so
// nothing stops it.
[[nodiscard]] testing::AssertionResult setModes(pid_t pid, const termios& modes);
