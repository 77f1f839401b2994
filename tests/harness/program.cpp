#include "program.hpp"

#include <algorithm>

std::vector<std::string> programCommand;
bool windowsProgram = false;

std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    return argv;
}
