#pragma once

// The program's own texts, as the tests expect them: every test takes them
// from here, so that a text changed in the program fails with a message that
// points here.

#include <string>

inline const std::string heading = "_____________________________________________\n"
                                   "Welcome to your friendly Investment Planner.\n"
                                   "_____________________________________________\n\n\n";
inline const std::string welcome = "Welcome to your friendly Investment Planner.";
inline const std::string firstPrompt = "Please enter the first number to add: ";
inline const std::string secondPrompt = "Please enter the second number to add: ";
inline const std::string balancePrompt = "Please enter your current bank balance: ";
inline const std::string depositPrompt = "\n\nPlease enter your deposit amount: ";
inline const std::string depositQuestion = depositPrompt.substr(2);
inline const std::string pausePrompt = "Press any key to continue . . . ";

inline const std::string wholeNumberNotice =
    "Please enter a whole number from -2147483648 to 2147483647.\n";
inline const std::string amountNotice =
    "Please enter an amount from -9999999999999.99 to 9999999999999.99, such as 125.50.\n";
inline const std::string depositNotice =
    "This deposit would take the balance beyond what can be shown.\n";

// How often the part stands in the text, overlaps counted.
inline std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The start of two texts, as far as they are the same.
inline std::string sharedStart(const std::string& one, const std::string& other)
{
    std::size_t size = 0;
    while (size < one.size() && size < other.size() && one[size] == other[size]) {
        ++size;
    }
    return one.substr(0, size);
}

// What the notices of a refused whole number and a refused amount start
// with: the mark of a refused entry.
inline const std::string noticeStart = sharedStart(wholeNumberNotice, amountNotice);

inline const std::string inputEndedMessage =
    "investment-planner: the input ended before all four entries were read\n";
inline const std::string readErrorMessage = "investment-planner: could not read standard input: ";
inline const std::string pauseModesErrorMessage =
    "investment-planner: could not set the terminal's modes for the pause: ";
inline const std::string putBackErrorMessage =
    "investment-planner: could not put back the terminal's modes, which may be left changed: ";
inline const std::string writeErrorMessage =
    "investment-planner: could not write to standard output: ";

// What a check of the program's texts adds to its failure: where else a
// text changed in src/ must change.
inline const std::string whereTextsLive =
    "if a text of the program changed in src/, change it in tests/harness/texts.hpp too, and in "
    "README.md (the sample screen, the notices) and doc/investment-planner.1.in where they quote "
    "it";

// A message as a terminal shows it on its line, without its line end.
inline std::string firstLine(const std::string& message)
{
    return message.substr(0, message.find('\n'));
}

inline std::string sumText(const std::string& sum)
{
    return "Your Sum turns out to be: " + sum;
}

inline std::string sumLine(const std::string& sum)
{
    return "\n\n" + sumText(sum) + "\n";
}

inline std::string balanceText(const std::string& balance)
{
    return "Your new balance is now: $" + balance;
}

inline std::string balanceLine(const std::string& balance)
{
    return "\n\n" + balanceText(balance) + "\n\n\n";
}

// The whole of standard output in a scripted run with these two results.
inline std::string dialogue(const std::string& sum, const std::string& balance)
{
    return heading + firstPrompt + secondPrompt + sumLine(sum) + heading + balancePrompt +
           depositPrompt + balanceLine(balance);
}
