// Feeds arbitrary bytes to the dialogue's four reads and checks what must
// hold for any input: every read ends, every rejection consumes input, and an
// accepted value is exactly what its characters say.
#include "entry.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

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

template <typename Number>
bool readAndCheck(std::istringstream& in, const std::string& text, bool startOfInput)
{
    const auto before = position(in);
    std::ostringstream out;
    std::ostringstream err;
    Number value{};
    const bool accepted = readEntry(in, out, err, "?", value, startOfInput);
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
    const std::string entry = text.substr(start, end - start);
    require(!entry.empty());
    char* parsedTo = nullptr;
    errno = 0;
    if constexpr (std::is_integral_v<Number>) {
        const long long expected = std::strtoll(entry.c_str(), &parsedTo, 10);
        require(errno == 0 && expected == value);
    } else {
        const double expected = std::strtod(entry.c_str(), &parsedTo);
        require(std::isfinite(value) && expected == value);
    }
    require(parsedTo == entry.c_str() + entry.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    const std::array<bool, 4> wholeNumbers{true, true, false, false};
    bool startOfInput = true;
    [[maybe_unused]] const bool allRead =
        std::all_of(wholeNumbers.begin(), wholeNumbers.end(), [&](bool wholeNumber) {
            const bool start = std::exchange(startOfInput, false);
            return wholeNumber ? readAndCheck<std::int32_t>(in, text, start)
                               : readAndCheck<double>(in, text, start);
        });
    return 0;
}
