#include "failure.hpp"
#include "reason.hpp"

#include <atomic>
#include <iostream>
#include <string>

namespace {

// Lock-free, so that a handler may claim it whatever it interrupted.
std::atomic<bool> claimed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Written once, by the claim's winner, and read only at the run's end.
const char* failedTo = nullptr;
int failureError = 0;

}  // namespace

void recordFailure(const char* what, int error)
{
    if (!claimed.exchange(true)) {
        failureError = error;
        failedTo = what;
    }
}

bool failed()
{
    return claimed.load();
}

// In one write, so that no echo of keys typed meanwhile comes inside it.
void reportFailure()
{
    if (failedTo != nullptr) {
        std::cerr << std::string("investment-planner: could not ") + failedTo + ": " +
                         reasonOf(failureError) + '\n';
    }
}
