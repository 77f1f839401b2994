/*
 * Holds the settings that main fills in before anything runs.
 */
#include "program.hpp"

std::vector<std::string> programCommand;
bool windowsProgram = false;
