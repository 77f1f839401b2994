#include "calculations.hpp"
#include "console.hpp"
#include "entry.hpp"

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

int reportWriteFailure()
{
    std::cerr << "investment-planner: could not write to standard output\n";
    return 1;
}

// Why a read gave no entry: the prompt could not be written, standard input
// failed, or it ended. On a terminal the prompt is still open on its line,
// so the message starts a line of its own there.
int reportMissingEntry()
{
    const int readError = inputError();
    if (!std::cout) {
        return reportWriteFailure();
    }
    awaitPendingInterrupt();
    if (errorsShareConsole()) {
        std::cerr << '\n';
    }
    if (readError != 0) {
        std::cerr << "investment-planner: could not read standard input: "
                  << std::strerror(readError) << '\n';
    } else {
        std::cerr << "investment-planner: the input ended before all four entries were read\n";
    }
    return 1;
}

// A read that fails ends the entry it cuts short, which is then no entry.
bool taken(bool read)
{
    return read && inputError() == 0;
}

// A key that the pause could not read is a failed read too, and so is a
// prompt that it could not show.
bool paused()
{
    pauseConsole();
    return inputError() == 0 && std::cout;
}

// Like any command, the exit status also tells whether the output was
// written: standard output is closed, as some systems report a failed write
// only then, and a message that standard error could not take is no success.
int finish()
{
    const bool written = std::cout.flush() && std::fclose(stdout) == 0;
    // The library flushes std::cout once more at exit; the file is closed.
    std::cout.rdbuf(nullptr);
    if (!written) {
        return reportWriteFailure();
    }
    return std::cerr ? 0 : 1;
}

}  // namespace

int main()
{
    double currBalance = 0.0;
    double newDeposit = 0.0;
    prepareConsole();
    std::cout.precision(2);

    displayHeader();
    if (!taken(readWholeNumber(std::cin, std::cout, std::cerr,
                               "Please enter the first number to add: ", firstNumber)) ||
        !taken(readWholeNumber(std::cin, std::cout, std::cerr,
                               "Please enter the second number to add: ", secondNumber))) {
        return reportMissingEntry();
    }
    const auto sum = addNumbers();
    std::cout << "\n\nYour Sum turns out to be: " << sum << "\n";

    if (!paused()) {
        return reportMissingEntry();
    }
    clearConsole();
    displayHeader();
    if (!taken(readAmount(std::cin, std::cout, std::cerr,
                          "Please enter your current bank balance: ", currBalance)) ||
        !taken(readDeposit(std::cin, std::cout, std::cerr,
                           "\n\nPlease enter your deposit amount: ", currBalance, newDeposit))) {
        return reportMissingEntry();
    }
    const double newBalance = addDeposit(currBalance, newDeposit);
    std::cout << "\n\nYour new balance is now: $" << std::fixed << newBalance << "\n\n\n";

    if (!paused()) {
        return reportMissingEntry();
    }
    return finish();
}
