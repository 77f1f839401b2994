#include "failure.hpp"
#include "reason.hpp"

#include <csignal>
#include <iostream>
#include <string>

namespace {

const char* volatile failedTo = nullptr;
volatile std::sig_atomic_t failureError = 0;

}  // namespace

void recordFailure(const char* what, int error)
{
    if (failedTo == nullptr) {
        failureError = error;
        failedTo = what;
    }
}

bool failed()
{
    return failedTo != nullptr;
}

// In one write, so that no echo of keys typed meanwhile comes inside it.
void reportFailure()
{
    if (failedTo != nullptr) {
        std::cerr << std::string("investment-planner: could not ") + failedTo + ": " +
                         reasonOf(failureError) + '\n';
    }
}
