// How long the program takes to drop a refused line of 100 MB, as a ratio to
// cat reading the same file: the program's own work on a hostile input. Not
// a test; run it by hand with the program to measure:
//   build/release/tests/drop-benchmark build/release/investment-planner
#include "program.hpp"
#include "spawn.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the command with standard input from the file and the output thrown
// away; the seconds it took, or a negative number when it failed to run.
double secondsToRun(const std::vector<std::string>& command, const std::string& input)
{
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int none = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = in >= 0 && none >= 0 ? spawnCommand(command, in, none, none, {}) : -1;
    int status = -1;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    for (const int file : {in, none}) {
        close(file);
    }
    return WIFEXITED(status) ? taken.count() : -1.0;
}

void dropRefusedLine(benchmark::State& state)
{
    const auto input = std::filesystem::temp_directory_path() / "planner-drop-benchmark";
    {
        std::ofstream file(input, std::ios::binary);
        const std::string digits(1'000'000, '7');
        file << "3\n4\n";
        for (int megabyte = 0; megabyte < 100; ++megabyte) {
            file << digits;
        }
        file << "\n100\n25.5\n";
    }
    double program = 0.0;
    double cat = 0.0;
    while (state.KeepRunning()) {
        const double catTime = secondsToRun({"cat"}, input.string());
        const double programTime = secondsToRun(programCommand, input.string());
        if (catTime < 0 || programTime < 0) {
            state.SkipWithError("cannot run the program or cat");
            break;
        }
        cat += catTime;
        program += programTime;
        state.SetIterationTime(programTime);
    }
    state.counters["ratioToCat"] = cat > 0 ? program / cat : 0.0;
    std::filesystem::remove(input);
}

BENCHMARK(dropRefusedLine)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
