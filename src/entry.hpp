#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// What an entry is, decided here alone and the same with every C++ library.
//
// Each read writes the prompt and takes one entry: the characters up to the
// next blank or line end, at most 256 of them, after which the one character
// that ends it is discarded. A UTF-8 byte-order mark is skipped at the very
// start of the input. An entry of the wrong form or out of its range is
// explained in one line on err, the rest of its line is dropped, and the
// prompt is written again.
//
// Each returns false when the prompt or a notice cannot be written, or when
// the input ends (or fails) before an entry is accepted.

// An optional sign and decimal digits, from -2147483648 to 2147483647.
bool readWholeNumber(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                     std::int32_t& value);

// An optional sign, decimal digits with at most one point and a digit on at
// least one side of it, and an optional exponent (e or E, an optional sign,
// digits). It is taken to the nearest cent as typed, halves away from zero,
// and must then be from -9999999999999.99 to 9999999999999.99; the value is
// the double nearest to those cents.
bool readAmount(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                double& value);

// An amount that keeps balance plus deposit within the range of an amount.
bool readDeposit(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                 double balance, double& deposit);
