#include "entry.hpp"

#include "calculations.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

using Traits = std::istream::traits_type;

// No number a person types needs more; a longer entry is rejected without
// being kept, so memory stays small whatever the input holds.
constexpr std::size_t longestEntry = 256;

// An amount is in range when it is shown as at most 9999999999999.99. Below
// 2^53 cents, the double nearest to an amount with two decimals, and the sum
// of two of them, are still nearer to it than to any other cent.
bool inRange(double amount)
{
    constexpr double largestCents = 999'999'999'999'999.0;
    return std::round(std::fabs(amount) * 100.0) <= largestCents;
}

const char wholeNumberNotice[] = "Please enter a whole number from -2147483648 to 2147483647.\n";
const char amountNotice[] =
    "Please enter an amount from -9999999999999.99 to 9999999999999.99, such as 125.50.\n";
const char depositNotice[] = "This deposit would take the balance beyond what can be shown.\n";

// The classic locale's blanks and line ends, whatever the stream's locale.
bool isBlank(Traits::int_type next)
{
    switch (next) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool isSign(char character)
{
    return character == '+' || character == '-';
}

// Whether anything was read from this stream yet, kept with the stream.
bool firstRead(std::istream& in)
{
    static const int index = std::ios_base::xalloc();
    return std::exchange(in.iword(index), 1L) == 0;
}

// Some Windows editors and PowerShell begin a UTF-8 file with this mark.
// Returns what was taken of only the start of one, which makes a bad entry.
std::string skipByteOrderMark(std::istream& in)
{
    std::string taken;
    for (const char byte : {'\xEF', '\xBB', '\xBF'}) {
        if (!Traits::eq_int_type(in.peek(), Traits::to_int_type(byte))) {
            return taken;
        }
        taken += Traits::to_char_type(in.get());
    }
    return {};
}

// False at the end of the input.
bool skipBlanks(std::istream& in)
{
    while (isBlank(in.peek())) {
        in.ignore(1);
    }
    return !Traits::eq_int_type(in.peek(), Traits::eof());
}

// The characters up to the next blank, one more than longestEntry at the
// most, so that a longer entry shows as too long.
void readWord(std::istream& in, std::string& word)
{
    for (auto next = in.peek();
         word.size() <= longestEntry && !isBlank(next) && !Traits::eq_int_type(next, Traits::eof());
         next = in.peek()) {
        word += Traits::to_char_type(in.get());
    }
}

// The rest of a refused entry's line, up to LF or CR, as editors end lines;
// the LF of a CR LF is a blank that the next read skips.
void dropLine(std::istream& in)
{
    in.clear();
    for (auto next = in.get();
         !Traits::eq_int_type(next, Traits::eof()) && next != '\n' && next != '\r';
         next = in.get()) {
    }
}

std::size_t digitsFrom(const std::string& word, std::size_t& at)
{
    const auto start = at;
    while (at < word.size() && isDigit(word[at])) {
        ++at;
    }
    return at - start;
}

bool isWholeNumber(const std::string& word)
{
    std::size_t at = !word.empty() && isSign(word[0]) ? 1 : 0;
    return digitsFrom(word, at) > 0 && at == word.size();
}

bool isAmount(const std::string& word)
{
    std::size_t at = !word.empty() && isSign(word[0]) ? 1 : 0;
    auto digits = digitsFrom(word, at);
    if (at < word.size() && word[at] == '.') {
        ++at;
        digits += digitsFrom(word, at);
    }
    if (digits == 0) {
        return false;
    }
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        at += at < word.size() && isSign(word[at]) ? 1 : 0;
        if (digitsFrom(word, at) == 0) {
            return false;
        }
    }
    return at == word.size();
}

const char* takeWholeNumber(const std::string& word, std::int32_t& value)
{
    if (!isWholeNumber(word)) {
        return wholeNumberNotice;
    }
    // from_chars takes a minus, but no plus.
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(first, word.data() + word.size(), value);
    return result.ec == std::errc{} ? nullptr : wholeNumberNotice;
}

// The text is checked first, so strtod only turns a decimal number into the
// nearest double; the program never sets a locale, so its point is '.'. An
// exponent beyond a double's range gives infinity or zero, which the range
// then refuses or accepts.
const char* takeAmount(const std::string& word, double& value)
{
    if (!isAmount(word)) {
        return amountNotice;
    }
    const double amount = std::strtod(word.c_str(), nullptr);
    if (!inRange(amount)) {
        return amountNotice;
    }
    value = amount;
    return nullptr;
}

// Writes the prompt and reads one entry, which take checks and stores; take
// returns the notice of a refusal, or nullptr.
template <typename Take>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Take take)
{
    bool startOfInput = firstRead(in);
    for (;;) {
        // A prompt that cannot be shown ends the reading before anything is awaited.
        if (!(out << prompt << std::flush)) {
            return false;
        }
        std::string word = std::exchange(startOfInput, false) ? skipByteOrderMark(in) : "";
        if (word.empty() && !skipBlanks(in)) {
            return false;
        }
        readWord(in, word);
        // A word too long to keep is taken as the empty one, which no kind accepts.
        if (word.size() > longestEntry) {
            word.clear();
        }
        const char* notice = take(word);
        if (notice == nullptr) {
            in.ignore(1);
            return true;
        }
        err << notice;
        dropLine(in);
    }
}

}  // namespace

bool readWholeNumber(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                     std::int32_t& value)
{
    return readEntry(in, out, err, prompt,
                     [&](const std::string& word) { return takeWholeNumber(word, value); });
}

bool readAmount(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                double& value)
{
    return readEntry(in, out, err, prompt,
                     [&](const std::string& word) { return takeAmount(word, value); });
}

bool readDeposit(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                 double balance, double& deposit)
{
    return readEntry(in, out, err, prompt, [&](const std::string& word) -> const char* {
        double amount = 0.0;
        if (const char* notice = takeAmount(word, amount)) {
            return notice;
        }
        if (!inRange(addDeposit(balance, amount))) {
            return depositNotice;
        }
        deposit = amount;
        return nullptr;
    });
}
