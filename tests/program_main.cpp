#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

std::vector<std::string> programCommand;
bool crlfLineEnds = false;

std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    return argv;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int first = 1;
    if (first < argc && std::string(argv[first]) == "--crlf") {
        crlfLineEnds = true;
        ++first;
    }
    programCommand.assign(argv + first, argv + argc);
    if (programCommand.empty()) {
        std::cerr << "usage: " << argv[0] << " [gtest options] [--crlf] program [arguments]\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
