#pragma once

#include <cstdint>

// The operands of the sum screen: written by its reads, read by addNumbers.
extern std::int32_t firstNumber;
extern std::int32_t secondNumber;

// The sum is 64 bits wide, so that any two 32-bit operands add up exactly.
std::int64_t addNumbers();

double addDeposit(double balance, double deposit);
