#include "program.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

// The command that starts the program under test is in a file that the CMake
// files write, a word on each line, and name in PLANNER_COMMAND_FILE; the
// cases can be listed without it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const char* file = std::getenv("PLANNER_COMMAND_FILE")) {
        std::ifstream words(file);
        for (std::string word; std::getline(words, word);) {
            programCommand.push_back(word);
        }
    }
    if (programCommand.empty()) {
        if (testing::GTEST_FLAG(list_tests)) {
            return RUN_ALL_TESTS();
        }
        std::cerr << argv[0] << ": PLANNER_COMMAND_FILE names no command to test\n";
        return 2;
    }
    const std::string& program = programCommand.back();
    windowsProgram = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
    return RUN_ALL_TESTS();
}
