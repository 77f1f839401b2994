#pragma once

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

// Whether two sets of a terminal's modes are the same, their speeds aside.
// The program has a comparison of its own, which this one checks: a fault
// in that one must not be shared.
bool sameModes(const termios& a, const termios& b);

// The pause's modes as a person meets them: a key is neither waited for
// with Enter nor shown.
bool pauseModesIn(const termios& modes);

// Sets the terminal's modes as another program on it would, through the
// process's own standard input; the test is in no job of that terminal, so
// nothing stops it.
[[nodiscard]] testing::AssertionResult setModes(pid_t pid, const termios& modes);
