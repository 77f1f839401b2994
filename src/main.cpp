#include "calculations.hpp"
#include "console.hpp"
#include "entry.hpp"

#include <iostream>

namespace {

void displayHeader()
{
    std::cout << "_____________________________________________\n"
              << "Welcome to your friendly Investment Planner.\n"
              << "_____________________________________________\n\n\n";
}

template <typename Number>
bool promptAndRead(const char* prompt, Number& value)
{
    return readEntry(std::cin, std::cout, std::cerr, prompt, value);
}

// The prompt is still open on its line, so the message starts a line of its own.
int inputEnded()
{
    std::cerr << "\ninvestment-planner: the input ended before all four entries were read\n";
    return 1;
}

// Like any command, the exit status also tells whether the output was written.
int finish()
{
    if (!std::cout.flush()) {
        std::cerr << "investment-planner: could not write to standard output\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main()
{
    double currBalance = 0.0;
    double newDeposit = 0.0;
    std::cout.precision(2);

    displayHeader();
    if (!promptAndRead("Please enter the first number to add: ", firstNumber) ||
        !promptAndRead("Please enter the second number to add: ", secondNumber)) {
        return inputEnded();
    }
    const auto sum = addNumbers();
    std::cout << "\n\nYour Sum turns out to be: " << sum << "\n";

    pauseConsole();
    clearConsole();
    displayHeader();
    if (!promptAndRead("Please enter your current bank balance: ", currBalance) ||
        !promptAndRead("\n\nPlease enter your deposit amount: ", newDeposit)) {
        return inputEnded();
    }
    const double newBalance = addDeposit(currBalance, newDeposit);
    std::cout << "\n\nYour new balance is now: $" << std::fixed << newBalance << "\n\n\n";

    pauseConsole();
    return finish();
}
