#pragma once

#include <string>
#include <vector>

// The command that starts the program under test, from this test binary's
// command line: the native program, or the Windows one under Wine.
extern std::vector<std::string> programCommand;

// The Windows program under Wine: it writes CRLF line ends, where the native
// one writes LF, and its console is Wine's, not the terminal's own.
extern bool windowsProgram;

// An argv for exec: the words, then a null pointer.
std::vector<char*> argumentVector(std::vector<std::string>& words);
