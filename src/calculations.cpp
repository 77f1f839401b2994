/*
 * Adds two shared operands, or two amounts passed in.
 */
#include "calculations.hpp"

std::int32_t firstNumber = 0;
std::int32_t secondNumber = 0;

std::int64_t addNumbers()
{
    // Widened before adding, so 2147483647 + 1 gives 2147483648.
    return std::int64_t{firstNumber} + secondNumber;
}

double addDeposit(double balance, double deposit)
{
    return balance + deposit;
}
