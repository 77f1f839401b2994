/*
 * Checks the two additions by exact comparison: whole-number sums at and beyond both ends of the
 * 32-bit range, and deposits as plain double sums.
 */
#include "calculations.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Sum {
    std::int32_t first;
    std::int32_t second;
    std::int64_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Sum.
void PrintTo(const Sum& sum, std::ostream* out)
{
    *out << sum.first << " + " << sum.second;
}

class AddNumbers : public testing::TestWithParam<Sum> {};

TEST_P(AddNumbers, IsExactOverTheWholeRange)
{
    // addNumbers takes its operands from these globals, so both are set before the call.
    firstNumber = GetParam().first;
    secondNumber = GetParam().second;
    EXPECT_EQ(addNumbers(), GetParam().expected);
}

constexpr auto maxWhole = std::numeric_limits<std::int32_t>::max();
constexpr auto minWhole = std::numeric_limits<std::int32_t>::min();

// The last four sums need 64 bits: maxWhole twice is 2 * 2147483647 = 4294967294.
INSTANTIATE_TEST_SUITE_P(Sums, AddNumbers,
                         testing::Values(Sum{0, 0, 0}, Sum{3, 4, 7}, Sum{-5, 3, -2},
                                         Sum{maxWhole, 1, 2147483648LL},
                                         Sum{minWhole, -1, -2147483649LL},
                                         Sum{maxWhole, maxWhole, 4294967294LL},
                                         Sum{minWhole, minWhole, -4294967296LL}));

TEST(AddDeposit, IsOneRoundedDoubleAddition)
{
    EXPECT_EQ(addDeposit(100.0, 25.5), 125.5);
    // No rounding to cents here: that is the output's business.
    EXPECT_EQ(addDeposit(0.1, 0.2), 0.30000000000000004);
    // The sum is one double above 0.3, so a result rounded to cents would fail here.
    EXPECT_NE(addDeposit(0.1, 0.2), 0.3);
}

TEST(AddDeposit, TakesANegativeDepositBelowZero)
{
    EXPECT_EQ(addDeposit(100.0, -150.0), -50.0);
}

}  // namespace
