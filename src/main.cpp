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

// A balance that rounds to zero cents is shown as $0.00, never as $-0.00.
double shownAmount(double amount)
{
    return std::fabs(amount) < 0.005 ? 0.0 : amount;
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
    prepareConsole();
    std::cout.precision(2);

    displayHeader();
    if (!readWholeNumber(std::cin, std::cout, std::cerr,
                         "Please enter the first number to add: ", firstNumber) ||
        !readWholeNumber(std::cin, std::cout, std::cerr,
                         "Please enter the second number to add: ", secondNumber)) {
        return entryMissing();
    }
    const auto sum = addNumbers();
    std::cout << "\n\nYour Sum turns out to be: " << sum << "\n";

    pauseConsole();
    clearConsole();
    displayHeader();
    if (!readAmount(std::cin, std::cout, std::cerr,
                    "Please enter your current bank balance: ", currBalance) ||
        !readDeposit(std::cin, std::cout, std::cerr,
                     "\n\nPlease enter your deposit amount: ", currBalance, newDeposit)) {
        return entryMissing();
    }
    const double newBalance = addDeposit(currBalance, newDeposit);
    std::cout << "\n\nYour new balance is now: $" << std::fixed << shownAmount(newBalance)
              << "\n\n\n";

    pauseConsole();
    return finish();
}
