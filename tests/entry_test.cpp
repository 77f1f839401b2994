// What one read takes from the input and what it leaves for the next one.
#include "entry.hpp"
#include "texts.hpp"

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

std::string rest(std::istream& in)
{
    in.clear();
    return {std::istreambuf_iterator<char>(in), {}};
}

class ReadWholeNumber : public testing::TestWithParam<Read> {};

TEST_P(ReadWholeNumber, TakesTheEntryAndOneCharacterAfterIt)
{
    std::istringstream in(GetParam().input);
    std::ostringstream out;
    std::ostringstream err;
    std::int32_t value = -1;

    EXPECT_EQ(readWholeNumber(in, out, err, "? ", value), GetParam().accepted);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(rest(in), GetParam().left);
    std::string expectedPrompts;
    for (int i = 0; i < GetParam().prompts; ++i) {
        expectedPrompts += "? ";
    }
    EXPECT_EQ(out.str(), expectedPrompts);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadWholeNumber,
    testing::Values(Read{"7\n8\n", true, 7, "8\n", 1},           // the line break is discarded
                    Read{"  -7\n", true, -7, "", 1},             // leading blanks are skipped
                    Read{"3 4\n", true, 3, "4\n", 1},            // one blank is discarded
                    Read{"3  4\n", true, 3, " 4\n", 1},          // ... and only one
                    Read{"5\r\n", true, 5, "\n", 1},             // CR ends the entry, LF stays
                    Read{"9", true, 9, "", 1},                   // no final line break
                    Read{"12abc 4\n6\n", true, 6, "", 2},        // the whole bad line goes
                    Read{"12abc\t4\n6\n", true, 6, "", 2},       // ... tabs and all
                    Read{"x 4\r6\r", true, 6, "", 2},            // ... also where CR ends it
                    Read{"x 4\r\n6\n", true, 6, "", 2},          // CR LF is one line end
                    Read{"\xEF\xBB\xBF-2 1", true, -2, "1", 1},  // a mark at the very start
                    Read{"\n\n  \n", false, -1, "", 1},          // only blank lines: input ends
                    Read{"x", false, -1, "", 2}));               // rejected, then input ends

TEST(ReadEntry, ExplainsEachRejectionOnItsOwnLine)
{
    std::istringstream in("1.5.5\n$3\n2.25\n");
    std::ostringstream out;
    std::ostringstream err;
    double value = 0.0;

    ASSERT_TRUE(readAmount(in, out, err, "amount: ", value));
    EXPECT_EQ(value, 2.25);
    EXPECT_EQ(out.str(), "amount: amount: amount: ");
    EXPECT_EQ(err.str(), std::string(amountNotice) + amountNotice);
}

// The mark is skipped on the stream's first read only, not on a later one
// nor on the line read again after a refusal.
TEST(ReadEntry, SkipsAByteOrderMarkOnlyAtTheVeryStart)
{
    const std::string mark = "\xEF\xBB\xBF";
    std::istringstream in("x\n" + mark + "1\n2 " + mark + "3\n4\n");
    std::ostringstream out;
    std::ostringstream err;
    std::int32_t value = 0;

    ASSERT_TRUE(readWholeNumber(in, out, err, "? ", value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(readWholeNumber(in, out, err, "? ", value));
    EXPECT_EQ(value, 4);
    EXPECT_EQ(err.str(), std::string(wholeNumberNotice) + wholeNumberNotice + wholeNumberNotice);
}

// A refused deposit drops the rest of its line, as every refused entry does.
TEST(ReadEntry, RefusedDepositDropsTheRestOfItsLine)
{
    std::istringstream in("2000000000000 -5\n3\n");
    std::ostringstream out;
    std::ostringstream err;
    double deposit = 0.0;

    ASSERT_TRUE(readDeposit(in, out, err, "? ", 9000000000000.0, deposit));
    EXPECT_EQ(deposit, 3.0);
    EXPECT_EQ(err.str(), depositNotice);
}

TEST(ReadEntry, AwaitsNothingWhenThePromptCannotBeWritten)
{
    std::istringstream in("5\n");
    std::ostringstream out;
    std::ostringstream err;
    out.setstate(std::ios::badbit);
    std::int32_t value = -1;

    EXPECT_FALSE(readWholeNumber(in, out, err, "? ", value));
    EXPECT_EQ(in.tellg(), 0);
}

}  // namespace
