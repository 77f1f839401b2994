/*
 * Takes the program under test from what GoogleTest leaves of the command line, after an optional
 * --crlf, and returns 2 where no program is named.
 */
#include "program.hpp"

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int first = 1;
    if (first < argc && std::string(argv[first]) == "--crlf") {
        windowsProgram = true;
        ++first;
    }
    programCommand.assign(argv + first, argv + argc);
    if (programCommand.empty()) {
        std::cerr << "usage: " << argv[0] << " [gtest options] [--crlf] program [arguments]\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
