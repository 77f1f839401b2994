// Feeds arbitrary bytes to the dialogue's four reads and checks what must
// hold for any input: every read ends, every rejection consumes input, and an
// accepted value is exactly what its characters say.
#include "entry.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
    // Decimal digits, signs, a point and an exponent, nothing else.
    require(word.find_first_not_of(entry < 2 ? "+-0123456789" : "+-.0123456789eE") ==
            std::string::npos);
    char* parsedTo = nullptr;
    errno = 0;
    if (entry < 2) {
        const long long expected = std::strtoll(word.c_str(), &parsedTo, 10);
        require(errno == 0 && expected == whole);
    } else {
        const double expected = std::strtod(word.c_str(), &parsedTo);
        const double value = entry == 2 ? balance : amount;
        require(expected == value && std::fabs(value) < 1e13);
        require(entry == 2 || std::fabs(balance + amount) < 1e13);
    }
    require(parsedTo == word.c_str() + word.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    double balance = 0.0;
    for (int entry = 0; entry < 4 && readAndCheck(entry, in, text, balance); ++entry) {
    }
    return 0;
}
