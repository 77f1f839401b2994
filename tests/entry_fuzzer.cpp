// Feeds arbitrary bytes to the dialogue's four reads and checks what must
// hold for any input: every read ends, every rejection consumes input, and an
// accepted value is exactly what its characters say. Each word of the input
// is also read on its own, and must be accepted exactly when the fuzzer's own
// grammar and range say that it is a number of its kind.
#include "entry.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

bool isBlank(char character)
{
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

std::size_t position(std::istringstream& in)
{
    return static_cast<std::size_t>(in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
}

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A whole number's value by the grammar, when it is one within 32 bits.
std::optional<std::int32_t> expectedWhole(const std::string& word)
{
    static const std::regex form("[+-]?[0-9]+");
    if (!std::regex_match(word, form)) {
        return std::nullopt;
    }
    errno = 0;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// An amount's cents by the grammar, the point moved by the exponent in the
// text itself and the cents rounded half away from zero, when it is one
// within the range.
std::optional<std::int64_t> expectedCents(const std::string& word)
{
    static const std::regex form(R"(([+-]?)([0-9]*)\.?([0-9]*)(?:[eE]([+-]?[0-9]+))?)");
    std::smatch parts;
    if (!std::regex_match(word, parts, form) || parts[2].length() + parts[3].length() == 0) {
        return std::nullopt;
    }
    std::string whole = parts[2];
    std::string fraction = parts[3];
    // Beyond a shift of 300, 256 characters are all on one side of the point.
    long shift = 0;
    if (parts[4].matched) {
        errno = 0;
        shift = std::clamp(std::strtol(parts[4].str().c_str(), nullptr, 10), -300L, 300L);
    }
    for (; shift > 0; --shift) {
        whole += fraction.empty() ? '0' : fraction[0];
        fraction.erase(0, fraction.empty() ? 0 : 1);
    }
    for (; shift < 0; ++shift) {
        fraction.insert(fraction.begin(), whole.empty() ? '0' : whole.back());
        whole.erase(whole.empty() ? 0 : whole.size() - 1);
    }
    whole.erase(0, whole.find_first_not_of('0'));
    fraction += "000";
    if (whole.size() > 13) {
        return std::nullopt;
    }
    std::int64_t cents = (whole.empty() ? 0 : std::stoll(whole)) * 100 +
                         std::stoll(fraction.substr(0, 2)) + (fraction[2] >= '5' ? 1 : 0);
    if (cents > 999'999'999'999'999) {
        return std::nullopt;
    }
    return parts[1] == "-" ? -cents : cents;
}

double amountOf(std::int64_t cents)
{
    return static_cast<double>(cents) / 100.0;
}

// The four reads of the dialogue: two whole numbers, a balance, a deposit.
bool read(int entry, std::istringstream& in, std::ostringstream& out, std::ostringstream& err,
          std::int32_t& whole, double& amount, double& balance)
{
    switch (entry) {
    case 0:
    case 1:
        return readWholeNumber(in, out, err, "?", whole);
    case 2:
        return readAmount(in, out, err, "?", balance);
    default:
        return readDeposit(in, out, err, "?", balance, amount);
    }
}

bool readAndCheck(int entry, std::istringstream& in, const std::string& text, double& balance)
{
    const bool startOfInput = entry == 0;
    const auto before = position(in);
    std::ostringstream out;
    std::ostringstream err;
    std::int32_t whole = 0;
    double amount = 0.0;
    const double balanceBefore = balance;
    const bool accepted = read(entry, in, out, err, whole, amount, balance);
    const auto after = position(in);

    const auto attempts = out.str().size();
    const auto rejections = attempts - 1;
    const std::string messages = err.str();
    require(attempts >= 1);
    require(rejections <= after - before);
    require(static_cast<std::size_t>(std::count(messages.begin(), messages.end(), '\n')) ==
            rejections);
    if (!accepted) {
        require(after == text.size());
        return false;
    }

    // The entry is the run of non-blank characters that ends at the
    // discarded blank, or at the end of the input; a byte-order mark at the
    // start of the input is not part of it.
    const auto end = isBlank(text[after - 1]) ? after - 1 : after;
    const std::string mark = "\xEF\xBB\xBF";
    const auto first =
        startOfInput && text.compare(0, mark.size(), mark) == 0 ? mark.size() : before;
    auto start = end;
    while (start > first && !isBlank(text[start - 1])) {
        --start;
    }
    const std::string word = text.substr(start, end - start);
    require(!word.empty() && word.size() <= 256);
    if (entry < 2) {
        require(expectedWhole(word) == whole);
    } else {
        const auto cents = expectedCents(word);
        require(cents.has_value() && amountOf(*cents) == (entry == 2 ? balance : amount));
        if (entry == 3) {
            const auto sum = std::llround(balanceBefore * 100.0) + *cents;
            require(sum >= -999'999'999'999'999 && sum <= 999'999'999'999'999);
        }
    }
    return true;
}

// A word read on its own by each kind of read.
void checkWord(const std::string& word)
{
    if (word.size() > 256 || word.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return;
    }
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream wholeIn(word + "\n");
    std::int32_t whole = 0;
    const auto expected = expectedWhole(word);
    require(readWholeNumber(wholeIn, out, err, "?", whole) == expected.has_value());
    require(!expected || *expected == whole);

    std::istringstream amountIn(word + "\n");
    double amount = 0.0;
    const auto cents = expectedCents(word);
    require(readAmount(amountIn, out, err, "?", amount) == cents.has_value());
    require(!cents || amountOf(*cents) == amount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        checkWord(word);
    }
    std::istringstream in(text);
    double balance = 0.0;
    for (int entry = 0; entry < 4 && readAndCheck(entry, in, text, balance); ++entry) {
    }
    return 0;
}
