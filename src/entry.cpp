#include "entry.hpp"

#include <cstddef>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using Traits = std::istream::traits_type;

// No number a person types needs more; a longer entry is rejected without
// being kept, so memory stays small whatever the input holds.
constexpr std::size_t longestEntry = 256;

template <typename Number>
const char* expectation()
{
    if constexpr (std::is_integral_v<Number>) {
        return "Please enter a whole number from -2147483648 to 2147483647.\n";
    } else {
        return "Please enter an amount, such as 125.50.\n";
    }
}

bool endsEntry(Traits::int_type next, const std::istream& in)
{
    return Traits::eq_int_type(next, Traits::eof()) ||
           std::isspace(Traits::to_char_type(next), in.getloc());
}

// The characters up to the next white space, one more than longestEntry at
// the most, so that a longer entry shows as too long.
std::string nextWord(std::istream& in)
{
    std::string word;
    while (word.size() <= longestEntry && !endsEntry(in.peek(), in)) {
        word += Traits::to_char_type(in.get());
    }
    return word;
}

// The stream's own extraction decides what a number is; it must take the
// whole word, so that "12abc" or "3.5" is not quietly taken as 12 or 3.
template <typename Number>
bool parse(const std::string& word, const std::locale& locale, Number& value)
{
    std::istringstream text(word);
    text.imbue(locale);
    Number number{};
    if (word.size() > longestEntry || !(text >> number) ||
        !Traits::eq_int_type(text.peek(), Traits::eof())) {
        return false;
    }
    value = number;
    return true;
}

// Some Windows editors and PowerShell begin a UTF-8 file with this mark.
// False when only the start of one is there: that is a bad entry.
bool skipByteOrderMark(std::istream& in)
{
    for (const char byte : {'\xEF', '\xBB', '\xBF'}) {
        if (!Traits::eq_int_type(in.peek(), Traits::to_int_type(byte))) {
            return byte == '\xEF';
        }
        in.ignore(1);
    }
    return true;
}

}  // namespace

template <typename Number>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Number& value, bool startOfInput)
{
    for (;;) {
        // A prompt that cannot be shown ends the reading before anything is awaited.
        if (!(out << prompt << std::flush)) {
            return false;
        }
        if (!std::exchange(startOfInput, false) || skipByteOrderMark(in)) {
            if (!(in >> std::ws) || in.eof()) {
                return false;
            }
            if (parse(nextWord(in), in.getloc(), value)) {
                in.ignore(1);
                return true;
            }
        }
        err << expectation<Number>();
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

template bool readEntry<std::int32_t>(std::istream&, std::ostream&, std::ostream&, const char*,
                                      std::int32_t&, bool);
template bool readEntry<double>(std::istream&, std::ostream&, std::ostream&, const char*, double&,
                                bool);
