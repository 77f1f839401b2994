// What one read takes from the input and what it leaves for the next one.
#include "cases.hpp"
#include "entry.hpp"
#include "texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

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

// What an entry is, one entry at a time: its text, and the value it gives
// as the program shows it, or the notice that refuses it. A refused entry
// drops the rest of its line, and the 0 on the next one is taken instead.
enum class Asked { wholeNumber, amount };

struct Grammar {
    const char* name;
    Asked asked;
    std::string text;
    std::string result;  // the value shown, or the notice
};

void PrintTo(const Grammar& row, std::ostream* out)
{
    constexpr std::size_t shown = 80;
    *out << row.name << ": " << testing::PrintToString(row.text.substr(0, shown))
         << (row.text.size() > shown ? "..." : "");
}

Grammar whole(const char* name, const std::string& text, const std::string& value)
{
    return {name, Asked::wholeNumber, text, value};
}

Grammar refusedWhole(const char* name, const std::string& text)
{
    return {name, Asked::wholeNumber, text, wholeNumberNotice};
}

Grammar amount(const char* name, const std::string& text, const std::string& shown)
{
    return {name, Asked::amount, text, shown};
}

Grammar refusedAmount(const char* name, const std::string& text)
{
    return {name, Asked::amount, text, amountNotice};
}

// An amount as the program shows it: its cents, with two decimals.
std::string inCents(double value)
{
    const auto cents = std::llround(value * 100);
    const auto magnitude = cents < 0 ? -cents : cents;
    const auto decimals = std::to_string(magnitude % 100);
    return (cents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
           (decimals.size() < 2 ? "0" : "") + decimals;
}

class EntryGrammar : public testing::TestWithParam<Grammar> {};

TEST_P(EntryGrammar, ValueOrNotice)
{
    std::istringstream in(GetParam().text + "\n0\n");
    std::ostringstream out;
    std::ostringstream err;
    std::string value;
    if (GetParam().asked == Asked::wholeNumber) {
        std::int32_t number = -1;
        ASSERT_TRUE(readWholeNumber(in, out, err, "? ", number));
        value = std::to_string(number);
    } else {
        double read = -1.0;
        ASSERT_TRUE(readAmount(in, out, err, "? ", read));
        value = inCents(read);
    }
    EXPECT_EQ(err.str().empty() ? value : err.str(), GetParam().result);
    if (!err.str().empty()) {
        EXPECT_EQ(std::stod(value), 0.0) << "the entry after the refused line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryGrammar,
    testing::Values(
        // What a whole number is: a sign and decimal digits, in 32 bits.
        whole("WholeNumberWithPlus", "+7", "7"), whole("WholeNumberWithLeadingZeros", "007", "7"),
        whole("NegativeZero", "-0", "0"), whole("LargestWholeNumber", "2147483647", "2147483647"),
        whole("SmallestWholeNumber", "-2147483648", "-2147483648"),
        whole("WholeNumberOf256Characters", std::string(255, '0') + "5", "5"),
        refusedWhole("WholeNumberOf257Characters", std::string(256, '0') + "5"),
        refusedWhole("TextAfterWholeNumber", "12abc"),
        refusedWhole("FractionForWholeNumber", "3.5"), refusedWhole("GroupedWholeNumber", "1,000"),
        refusedWhole("ExponentForWholeNumber", "1e3"),
        refusedWhole("HexadecimalWholeNumber", "0x10"), refusedWhole("SignAlone", "-"),
        refusedWhole("TwoSigns", "+-3"), refusedWhole("WholeNumberAboveRange", "2147483648"),
        refusedWhole("WholeNumberBelowRange", "-2147483649"),
        refusedWhole("WordForWholeNumber", "seven 7"),
        // What an amount is: a decimal number with an optional exponent, under
        // ten trillion dollars.
        amount("AmountWithLeadingZeros", "007.50", "7.50"), amount("AmountWithPlus", "+7", "7.00"),
        amount("PointAfterTheDigits", "5.", "5.00"), amount("PointBeforeTheDigits", ".5", "0.50"),
        amount("MillionWithoutExponent", "1000000", "1000000.00"),
        amount("AmountWithExponent", "1e3", "1000.00"),
        amount("CapitalExponentWithSign", "2.5E-1", "0.25"), amount("TinyAmount", "1e-310", "0.00"),
        amount("AmountBelowTheSmallestDouble", "1e-400", "0.00"),
        amount("NegativeAmountShownAsZero", "-0.001", "0.00"),
        amount("NegativeCents", "-0.01", "-0.01"),
        amount("LargestAmount", "9999999999999.99", "9999999999999.99"),
        amount("SmallestAmount", "-9999999999999.99", "-9999999999999.99"),
        amount("AmountThatRoundsToTheLargest", "9999999999999.994", "9999999999999.99"),
        refusedAmount("AmountThatRoundsBeyondTheLargest", "9999999999999.996"),
        refusedAmount("TenTrillion", "10000000000000"),
        // Amounts are taken to the cent as typed, halves away from zero.
        amount("HalfCentRoundsUp", "2.675", "2.68"),
        amount("NegativeHalfCentRoundsDown", "-2.675", "-2.68"),
        amount("HalfCentAfterZeroCents", "1.005", "1.01"),
        amount("HalfCentOfAnEighth", "0.125", "0.13"),
        amount("HalfCentOfThreeEighths", "0.375", "0.38"),
        amount("NegativeHalfCentOfAnEighth", "-0.125", "-0.13"),
        amount("JustBelowHalfACent", "0.0049999", "0.00"),
        amount("NegativeJustBelowHalfACent", "-0.0049999", "0.00"),
        amount("HalfACentInAnExponent", "5e-3", "0.01"),
        // The digit that rounds the cents stands just before the first one typed.
        amount("HundredthOfACentInAnExponent", "1e-4", "0.00"),
        amount("HalfATenthOfACentInAnExponent", "5e-4", "0.00"),
        amount("CentsInAnExponent", "1.2345e2", "123.45"),
        amount("MoreDecimalsOfALargeAmount", "8800000000000.0147", "8800000000000.01"),
        amount("HalfCentOfALargeAmount", "8800000000000.005", "8800000000000.01"),
        amount("NegativeAmountThatRoundsToTheSmallest", "-9999999999999.994", "-9999999999999.99"),
        refusedAmount("AmountThatRoundsToTenTrillion", "9999999999999.995"),
        refusedAmount("NegativeAmountThatRoundsToTenTrillion", "-9999999999999.995"),
        refusedAmount("AmountJustBelowTenTrillionInAnExponent", "9.9999999999999995e12"),
        refusedAmount("MinusTenTrillion", "-1e13"),
        refusedAmount("AmountBeyondTheCents", "90071992547409.99"),
        refusedAmount("AmountBeyondADouble", "1e999"), refusedAmount("Infinity", "inf"),
        refusedAmount("MinusInfinity", "-inf"), refusedAmount("InfinityInFull", "Infinity"),
        refusedAmount("NotANumber", "nan"), refusedAmount("HexadecimalAmount", "0x1p3"),
        refusedAmount("HexadecimalWholeAmount", "0x10"), refusedAmount("PointAlone", "."),
        refusedAmount("ExponentAlone", "e3"), refusedAmount("ExponentWithoutDigits", "1e"),
        refusedAmount("ExponentSignWithoutDigits", "1e+"), refusedAmount("TwoPoints", "1.5.5"),
        refusedAmount("DecimalComma", "1,5"), refusedAmount("TextAfterAmount", "25.5abc"),
        refusedAmount("DollarSignBeforeAmount", "$100"), refusedAmount("WordForAmount", "plenty"),
        refusedAmount("AmountLongerThanAnyNumber", "1" + std::string(300, '0')),
        // The exponent and leading zeros do not count against an amount's digits.
        amount("TenDigitsByAnExponent", "1.25e10", "12500000000.00"),
        amount("CentsByAnExponentWithPlus", "1.2555e+2", "125.55"),
        amount("HalfCentByAnExponentWithPlus", "1.25555e+2", "125.56"),
        amount("ZeroWithALargeExponent", "0e20", "0.00"),
        amount("LeadingZerosBeyondTheDigits", "000000000000000125.50", "125.50")),
    cases::byName);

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
