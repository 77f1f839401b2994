// What one read takes from the input and what it leaves for the next one.
#include "entry.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct Read {
    const char* input;
    bool accepted;
    std::int32_t value;
    const char* left;  // what the next read sees
    int prompts;       // how often the prompt was written
};

void PrintTo(const Read& read, std::ostream* out)
{
    *out << testing::PrintToString(std::string(read.input));
}

class ReadWholeNumber : public testing::TestWithParam<Read> {};

TEST_P(ReadWholeNumber, TakesTheEntryAndOneCharacterAfterIt)
{
    std::istringstream in(GetParam().input);
    std::ostringstream out;
    std::ostringstream err;
    std::int32_t value = -1;

    EXPECT_EQ(readEntry(in, out, err, "? ", value), GetParam().accepted);
    EXPECT_EQ(value, GetParam().value);
    in.clear();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), GetParam().left);
    std::string expectedPrompts;
    for (int i = 0; i < GetParam().prompts; ++i) {
        expectedPrompts += "? ";
    }
    EXPECT_EQ(out.str(), expectedPrompts);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadWholeNumber,
    testing::Values(Read{"7\n8\n", true, 7, "8\n", 1},     // the line break is discarded
                    Read{"  -7\n", true, -7, "", 1},       // leading blanks are skipped
                    Read{"3 4\n", true, 3, "4\n", 1},      // one blank is discarded
                    Read{"3  4\n", true, 3, " 4\n", 1},    // ... and only one
                    Read{"5\r\n", true, 5, "\n", 1},       // CR ends the entry, LF stays
                    Read{"9", true, 9, "", 1},             // no final line break
                    Read{"12abc 4\n6\n", true, 6, "", 2},  // the whole bad line goes
                    Read{"\n\n  \n", false, -1, "", 1},    // only blank lines: input ends
                    Read{"x", false, -1, "", 2}));         // rejected, then input ends

TEST(ReadEntry, ExplainsEachRejectionOnItsOwnLine)
{
    std::istringstream in("1.5.5\n$3\n2.25\n");
    std::ostringstream out;
    std::ostringstream err;
    double value = 0.0;

    ASSERT_TRUE(readEntry(in, out, err, "amount: ", value));
    EXPECT_EQ(value, 2.25);
    EXPECT_EQ(out.str(), "amount: amount: amount: ");
    EXPECT_EQ(err.str(), "Please enter an amount, such as 125.50.\n"
                         "Please enter an amount, such as 125.50.\n");
}

TEST(ReadEntry, AwaitsNothingWhenThePromptCannotBeWritten)
{
    std::istringstream in("5\n");
    std::ostringstream out;
    std::ostringstream err;
    out.setstate(std::ios::badbit);
    std::int32_t value = -1;

    EXPECT_FALSE(readEntry(in, out, err, "? ", value));
    EXPECT_EQ(in.tellg(), 0);
}

}  // namespace
