#include "calculations.hpp"
#include "console.hpp"
#include "entry.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

void displayHeader()
{
    std::cout << "_____________________________________________\n"
              << "Welcome to your friendly Investment Planner.\n"
              << "_____________________________________________\n\n\n";
}

template <typename Number>
bool promptAndRead(const char* prompt, Number& value, bool startOfInput = false)
{
    return readEntry(std::cin, std::cout, std::cerr, prompt, value, startOfInput);
}

int writeFailed()
{
    std::cerr << "investment-planner: could not write to standard output\n";
    return 1;
}

// Why a read gave no entry: the prompt could not be written, standard input
// failed, or it ended. On a terminal the prompt is still open on its line,
// so the message starts a line of its own there.
int entryMissing()
{
    const int readError = errno;
    if (!std::cout) {
        return writeFailed();
    }
    awaitPendingInterrupt();
    if (errorsShareConsole()) {
        std::cerr << '\n';
    }
    if (std::ferror(stdin) != 0) {
        std::cerr << "investment-planner: could not read standard input: "
                  << std::strerror(readError) << '\n';
    } else {
        std::cerr << "investment-planner: the input ended before all four entries were read\n";
    }
    return 1;
}

// Like any command, the exit status also tells whether the output was written.
int finish()
{
    return std::cout.flush() ? 0 : writeFailed();
}

}  // namespace

int main()
{
    double currBalance = 0.0;
    double newDeposit = 0.0;
    handleInterrupts();
    std::cout.precision(2);

    displayHeader();
    if (!promptAndRead("Please enter the first number to add: ", firstNumber, true) ||
        !promptAndRead("Please enter the second number to add: ", secondNumber)) {
        return entryMissing();
    }
    const auto sum = addNumbers();
    std::cout << "\n\nYour Sum turns out to be: " << sum << "\n";

    pauseConsole();
    clearConsole();
    displayHeader();
    if (!promptAndRead("Please enter your current bank balance: ", currBalance)) {
        return entryMissing();
    }
    // Each amount is finite, but their sum may not be: such a deposit is asked again.
    double newBalance = 0.0;
    for (;;) {
        if (!promptAndRead("\n\nPlease enter your deposit amount: ", newDeposit)) {
            return entryMissing();
        }
        newBalance = addDeposit(currBalance, newDeposit);
        if (std::isfinite(newBalance)) {
            break;
        }
        std::cerr << "This deposit would take the balance beyond what can be shown.\n";
    }
    std::cout << "\n\nYour new balance is now: $" << std::fixed << newBalance << "\n\n\n";

    pauseConsole();
    return finish();
}
