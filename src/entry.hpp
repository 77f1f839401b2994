#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// Writes the prompt and reads one entry into value, then discards the one
// character that ends it. An entry is the run of characters up to the next
// white space. One that is not a number of the value's type, that is out of
// its range, or that is longer than any number needs, is explained on err, the
// rest of its line is dropped and the prompt is written again. At the start
// of the input, startOfInput skips a UTF-8 byte-order mark. Returns false
// when the prompt cannot be written, or when the input ends (or fails) before
// an entry is accepted.
template <typename Number>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Number& value, bool startOfInput = false);

extern template bool readEntry<std::int32_t>(std::istream&, std::ostream&, std::ostream&,
                                             const char*, std::int32_t&, bool);
extern template bool readEntry<double>(std::istream&, std::ostream&, std::ostream&, const char*,
                                       double&, bool);
