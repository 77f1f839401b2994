#include "entry.hpp"

#include <limits>
#include <locale>
#include <type_traits>

namespace {

template <typename Number>
const char* expectation()
{
    if constexpr (std::is_integral_v<Number>) {
        return "Please enter a whole number from -2147483648 to 2147483647.\n";
    } else {
        return "Please enter an amount, such as 125.50.\n";
    }
}

// The number must end at white space or at the end of the input, so that
// "12abc" or "3.5" is not quietly taken as 12 or 3.
bool endsCleanly(std::istream& in)
{
    const auto next = in.peek();
    return std::istream::traits_type::eq_int_type(next, std::istream::traits_type::eof()) ||
           std::isspace(std::istream::traits_type::to_char_type(next), in.getloc());
}

}  // namespace

template <typename Number>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Number& value)
{
    for (;;) {
        out << prompt;
        if (!(in >> std::ws) || in.eof()) {
            return false;
        }
        Number entry{};
        if (in >> entry && endsCleanly(in)) {
            value = entry;
            in.ignore(1);
            return true;
        }
        err << expectation<Number>();
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

template bool readEntry<std::int32_t>(std::istream&, std::ostream&, std::ostream&, const char*,
                                      std::int32_t&);
template bool readEntry<double>(std::istream&, std::ostream&, std::ostream&, const char*, double&);
