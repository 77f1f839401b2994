#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// Writes the prompt and reads one entry into value, then discards the one
// character that ends it. An entry that is not a number of the value's type,
// or that is out of its range, is explained on err, the rest of its line is
// dropped and the prompt is written again. Returns false when the input ends
// (or fails) before an entry is accepted.
template <typename Number>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Number& value);

extern template bool readEntry<std::int32_t>(std::istream&, std::ostream&, std::ostream&,
                                             const char*, std::int32_t&);
extern template bool readEntry<double>(std::istream&, std::ostream&, std::ostream&, const char*,
                                       double&);
