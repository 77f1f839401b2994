#include "calculations.hpp"
#include "console.hpp"
#include "entry.hpp"
#include "failure.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace {

void displayHeader()
{
    std::cout << "_____________________________________________\n"
              << "Welcome to your friendly Investment Planner.\n"
              << "_____________________________________________\n\n\n";
}

// A read that fails ends the entry it cuts short, which is then no entry.
bool taken(bool read)
{
    return read && !failed();
}

// Each screen is false where an entry was not taken.
bool sumScreen()
{
    if (!taken(readWholeNumber(std::cin, std::cout, std::cerr,
                               "Please enter the first number to add: ", firstNumber)) ||
        !taken(readWholeNumber(std::cin, std::cout, std::cerr,
                               "Please enter the second number to add: ", secondNumber))) {
        return false;
    }
    const auto sum = addNumbers();
    std::cout << "\n\nYour Sum turns out to be: " << sum << "\n";
    return true;
}

bool balanceScreen(double& currBalance, double& newDeposit)
{
    clearConsole();
    displayHeader();
    if (!taken(readAmount(std::cin, std::cout, std::cerr,
                          "Please enter your current bank balance: ", currBalance)) ||
        !taken(readDeposit(std::cin, std::cout, std::cerr,
                           "\n\nPlease enter your deposit amount: ", currBalance, newDeposit))) {
        return false;
    }
    const double newBalance = addDeposit(currBalance, newDeposit);
    std::cout << "\n\nYour new balance is now: $" << std::fixed << newBalance << "\n\n\n";
    return true;
}

// Every run ends here, with one message where it ended early. Like any
// command, the exit status also tells whether the output was written:
// standard output is closed, as some systems report a failed write only then.
int finish(bool completed)
{
    // Where standard input is the C library's own stream, it keeps the error.
    if (!completed && std::ferror(stdin) != 0) {
        recordFailure(readingInput, errno);
    }
    // What the program did not use stays for the next command on its input.
    std::cin.rdbuf()->pubsync();
    const bool flushed = static_cast<bool>(std::cout.flush());
    if (flushed && (!completed || failed())) {
        startMessage();
    }
    if (!flushed || std::fclose(stdout) != 0) {
        recordFailure(writingOutput, errno);
    }
    if (!completed && !failed()) {
        std::cerr << "investment-planner: the input ended before all four entries were read\n";
    }
    reportFailure();
    const int status = completed && !failed() ? 0 : 1;
    // The library flushes the streams once more at exit, when their buffers
    // may be gone, and standard output is closed: they are let go here.
    std::cin.rdbuf(nullptr);
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    return status;
}

}  // namespace

int main()
{
    double currBalance = 0.0;
    double newDeposit = 0.0;
    if (!prepareConsole()) {
        return finish(false);
    }
    std::cout.precision(2);

    displayHeader();
    const bool completed =
        sumScreen() && pauseConsole() && balanceScreen(currBalance, newDeposit) && pauseConsole();
    return finish(completed);
}
