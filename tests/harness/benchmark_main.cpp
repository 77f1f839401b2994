#include "program.hpp"

#include <benchmark/benchmark.h>

#include <iostream>

// The benchmarks take the command that starts the program under test after
// their own options.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    programCommand.assign(argv + 1, argv + argc);
    if (programCommand.empty()) {
        std::cerr << "usage: " << argv[0] << " [benchmark options] program [arguments]\n";
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
