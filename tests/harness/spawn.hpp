#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Starts a command as the tests start every one, the program under test, a
// shell or a tool: with no signal blocked and every signal at its own
// action, whatever this process was started with, and this process's
// environment with the NAME=value settings over it. Given a
// terminal, it runs in a session of its own, the terminal its controlling
// one and its three standard streams, opened non-blocking where asked, as an
// earlier program may leave it; else in a process group of its own, with
// these descriptors as its standard streams, -1 closing one. Returns -1 where
// it cannot start.
pid_t spawnCommand(const std::vector<std::string>& command, int in, int out, int err,
                   const std::vector<std::string>& environment, const char* terminal = nullptr,
                   bool nonBlockingTerminal = false);
