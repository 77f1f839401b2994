#pragma once

#include <string>
#include <vector>

// The command that starts the program under test: the program, after what
// runs it where it needs that (Wine, qemu-user).
extern std::vector<std::string> programCommand;

// The Windows program under Wine: it writes CRLF line ends, where the native
// one writes LF, and its console is Wine's, not the terminal's own.
extern bool windowsProgram;
