// How soon the pause returns after a key, as the terminal sees it: from the
// key written to the balance question shown, the clear and the heading
// included. Not a test; run it by hand with the program to measure:
//   build/release/tests/pause-benchmark build/release/investment-planner
#include "terminal.hpp"
#include "texts.hpp"

#include <benchmark/benchmark.h>

namespace {

void pauseAfterKey(benchmark::State& state, const std::string& key)
{
    while (state.KeepRunning()) {
        Terminal terminal("xterm");
        if (!terminal.waitFor(firstPrompt) || !terminal.type("3\r4\r") ||
            !terminal.waitFor(pausePrompt)) {
            state.SkipWithError("the program did not reach its first pause");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!terminal.type(key) || !terminal.waitFor(balancePrompt)) {
            state.SkipWithError("the pause did not return");
            break;
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(taken.count());
    }
}

constexpr int iterations = 200;

BENCHMARK_CAPTURE(pauseAfterKey, plainKey, std::string("x"))
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pauseAfterKey, arrowKey, std::string("\x1b[A"))
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pauseAfterKey, escAlone, std::string("\x1b"))
    ->UseManualTime()
    ->Iterations(iterations)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
