#include "entry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

namespace {

using Traits = std::istream::traits_type;

// No number a person types needs more; a longer entry is rejected without
// being kept, so memory stays small whatever the input holds.
constexpr std::size_t longestEntry = 256;

// Amounts are taken in whole cents, up to 9999999999999.99. Under ten
// trillion dollars doubles are at most 1/512 of a dollar apart, so an amount
// and the sum of two are each within 0.3 cents of their cents when shown.
constexpr std::int64_t largestCents = 999'999'999'999'999;
constexpr std::size_t largestCentsDigits = 15;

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

// Entries are read straight from the stream buffer: the stream's own
// functions flush the tied output and check the stream at every character,
// which makes a long hostile line slow to drop.

// Some Windows editors and PowerShell begin a UTF-8 file with this mark.
// Returns what was taken of only the start of one, which makes a bad entry.
std::string skipByteOrderMark(std::streambuf& in)
{
    std::string taken;
    for (const char byte : {'\xEF', '\xBB', '\xBF'}) {
        if (!Traits::eq_int_type(in.sgetc(), Traits::to_int_type(byte))) {
            return taken;
        }
        taken += Traits::to_char_type(in.sbumpc());
    }
    return {};
}

// False at the end of the input.
bool skipBlanks(std::streambuf& in)
{
    auto next = in.sgetc();
    while (isBlank(next)) {
        next = in.snextc();
    }
    return !Traits::eq_int_type(next, Traits::eof());
}

// The characters up to the next blank, one more than longestEntry at the
// most, so that a longer entry shows as too long.
void readWord(std::streambuf& in, std::string& word)
{
    for (auto next = in.sgetc();
         word.size() <= longestEntry && !isBlank(next) && !Traits::eq_int_type(next, Traits::eof());
         next = in.snextc()) {
        word += Traits::to_char_type(next);
    }
}

// The rest of a refused entry's line, up to LF or CR, as editors end lines;
// the LF of a CR LF is a blank that the next read skips.
void dropLine(std::streambuf& in)
{
    for (auto next = in.sbumpc();
         !Traits::eq_int_type(next, Traits::eof()) && next != '\n' && next != '\r';
         next = in.sbumpc()) {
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

// An amount's cents as typed, from the text isAmount has checked: the digits
// after the cents are dropped, and a first dropped digit of 5 or more rounds
// away from zero, as a person rounds. False when it is out of range.
bool takeCents(const std::string& word, std::int64_t& cents)
{
    std::string digits;
    auto point = std::string::npos;
    const auto exponentAt = word.find_first_of("eE");
    for (const char character : word.substr(0, exponentAt)) {
        if (character == '.') {
            point = digits.size();
        } else if (isDigit(character)) {
            digits += character;
        }
    }
    // Where the point stands among the digits once the exponent has moved
    // it. An exponent of more than a few hundred leaves 256 digits all on one
    // side, so the count stops there.
    constexpr std::int64_t exponentLimit = 10'000;
    auto pointAt = static_cast<std::int64_t>(point == std::string::npos ? digits.size() : point);
    if (exponentAt != std::string::npos) {
        std::int64_t exponent = 0;
        for (const char character : word.substr(exponentAt + 1)) {
            if (isDigit(character)) {
                exponent = std::min(exponent * 10 + (character - '0'), exponentLimit);
            }
        }
        pointAt += word.compare(exponentAt + 1, 1, "-") == 0 ? -exponent : exponent;
    }
    cents = 0;
    const auto nonZero = digits.find_first_not_of('0');
    if (nonZero == std::string::npos) {
        return true;
    }
    const auto leading = static_cast<std::int64_t>(nonZero);
    // The cents are the digits up to two places after the point, with zeros
    // where the digits end.
    const auto centsEnd = pointAt + 2;
    if (centsEnd - leading > static_cast<std::int64_t>(largestCentsDigits)) {
        return false;
    }
    const auto digitAt = [&digits](std::int64_t index) {
        return index >= 0 && index < static_cast<std::int64_t>(digits.size())
                   ? digits[static_cast<std::size_t>(index)] - '0'
                   : 0;
    };
    for (auto index = leading; index < centsEnd; ++index) {
        cents = cents * 10 + digitAt(index);
    }
    if (digitAt(centsEnd) >= 5) {
        ++cents;
    }
    if (cents > largestCents) {
        return false;
    }
    if (word[0] == '-') {
        cents = -cents;
    }
    return true;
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

const char* takeAmount(const std::string& word, std::int64_t& cents)
{
    return isAmount(word) && takeCents(word, cents) ? nullptr : amountNotice;
}

// Every amount is a whole number of cents, so the double nearest to it
// gives those cents back exactly.
double fromCents(std::int64_t cents)
{
    return static_cast<double>(cents) / 100.0;
}

std::int64_t toCents(double amount)
{
    return std::llround(amount * 100.0);
}

// Writes the prompt and reads one entry, which take checks and stores; take
// returns the notice of a refusal, or nullptr.
template <typename Take>
bool readEntry(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
               Take take)
{
    std::streambuf& input = *in.rdbuf();
    bool startOfInput = firstRead(in);
    for (;;) {
        // A prompt that cannot be shown ends the reading before anything is awaited.
        if (!(out << prompt << std::flush)) {
            return false;
        }
        std::string word = std::exchange(startOfInput, false) ? skipByteOrderMark(input) : "";
        if (word.empty() && !skipBlanks(input)) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return false;
        }
        readWord(input, word);
        // A word too long to keep is taken as the empty one, which no kind accepts.
        if (word.size() > longestEntry) {
            word.clear();
        }
        const char* notice = take(word);
        if (notice == nullptr) {
            input.sbumpc();
            return true;
        }
        // A refusal that cannot be told ends the reading too.
        if (!(err << notice)) {
            return false;
        }
        dropLine(input);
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
    return readEntry(in, out, err, prompt, [&](const std::string& word) -> const char* {
        std::int64_t cents = 0;
        if (const char* notice = takeAmount(word, cents)) {
            return notice;
        }
        value = fromCents(cents);
        return nullptr;
    });
}

// The sum is checked in whole cents, so that the check and the balance shown
// agree on every processor, the x87 and its wider registers too.
bool readDeposit(std::istream& in, std::ostream& out, std::ostream& err, const char* prompt,
                 double balance, double& deposit)
{
    return readEntry(in, out, err, prompt, [&](const std::string& word) -> const char* {
        std::int64_t cents = 0;
        if (const char* notice = takeAmount(word, cents)) {
            return notice;
        }
        const auto sum = toCents(balance) + cents;
        if (sum > largestCents || sum < -largestCents) {
            return depositNotice;
        }
        deposit = fromCents(cents);
        return nullptr;
    });
}
