// The number form and the reading rules for numbers.
#include <gtest/gtest.h>

#include <climits>

#include "metadata.h"

namespace {

// Checks FormatNumber against fixed strings, then puts a table of texts through the 32-bit and
// 64-bit readers. Each row pairs one text with the result expected at both widths, so it shows
// where the two differ. Failure looks different too: TryReadNumber32 gives nullopt, while
// ReadNumber32 and ReadNumber64 fall back to 0.
TEST(NumberForm, DollarAndTwelveUpperCaseDigits) {
  EXPECT_EQ(FormatNumber(1234), u"$0000000004D2");
  // The value must widen without its sign: sign extension would put F digits where the four
  // leading zeros belong.
  EXPECT_EQ(FormatNumber(0xFFFFFFFFu), u"$0000FFFFFFFF");
  EXPECT_EQ(FormatNumber(0), u"$000000000000");
  EXPECT_EQ(FormatNumber(0xCBF43926u), u"$0000CBF43926");
  EXPECT_EQ(FormatNumber(0x80000000u).size(), 13u);
}

// An expected as64 of 0 is ambiguous: it stands for the number zero and also for a text that can't
// be read.
struct TNumberCase {
  const char16_t* text;
  std::optional<std::int32_t> as32;
  std::int64_t as64;
};

class NumberReading : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(NumberReading, FollowsTheRules) {
  const TNumberCase& c = GetParam();
  EXPECT_EQ(TryReadNumber32(c.text), c.as32);
  EXPECT_EQ(ReadNumber32(c.text), c.as32.value_or(0));
  EXPECT_EQ(ReadNumber64(c.text), c.as64);
}

// Hexadecimal digits fill the bit pattern, so $80000000 is INT_MIN in 32 bits but 2147483648 in
// 64. Decimal text is checked against the signed range instead, so 2147483648 fails in 32 bits.
// Leading zeros don't count towards the digit limit.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberReading,
    ::testing::Values(
        TNumberCase{u"$0000000004D2", 1234, 1234}, TNumberCase{u"$0000FFFFFFFF", -1, 0xFFFFFFFF},
        TNumberCase{u"$000000000000", 0, 0},
        // Nine significant digits are too many for 32 bits, not for 64.
        TNumberCase{u"$000100000000", std::nullopt, 0x100000000},
        TNumberCase{u"$123456789ABC", std::nullopt, 0x123456789ABC},
        TNumberCase{u"$FFFFFFFFFFFFFFFF", std::nullopt, -1},
        TNumberCase{u"$1FFFFFFFFFFFFFFFF", std::nullopt, 0},
        TNumberCase{u"$00000000000000000000000012", 0x12, 0x12},
        TNumberCase{u"$80000000", INT_MIN, 0x80000000}, TNumberCase{u"x1f", 31, 31},
        TNumberCase{u"X1F", 31, 31}, TNumberCase{u"0x1F", 31, 31}, TNumberCase{u"0XaB", 0xAB, 0xAB},
        // A bare "0x" reads as 0 in 32 bits only; other bare prefixes fail.
        TNumberCase{u"0x", 0, 0}, TNumberCase{u"$", std::nullopt, 0},
        TNumberCase{u"x", std::nullopt, 0}, TNumberCase{u"12", 12, 12}, TNumberCase{u"+12", 12, 12},
        TNumberCase{u"-12", -12, -12}, TNumberCase{u"   12", 12, 12},
        TNumberCase{u"2147483647", INT_MAX, INT_MAX}, TNumberCase{u"-2147483648", INT_MIN, INT_MIN},
        TNumberCase{u"2147483648", std::nullopt, 2147483648LL},
        TNumberCase{u"-2147483649", std::nullopt, -2147483649LL},
        TNumberCase{u"9223372036854775807", std::nullopt, LLONG_MAX},
        TNumberCase{u"9223372036854775808", std::nullopt, 0},
        // Anything else fails.
        TNumberCase{u"", std::nullopt, 0}, TNumberCase{u"12 ", std::nullopt, 0},
        TNumberCase{u"64k", std::nullopt, 0}, TNumberCase{u"\t12", std::nullopt, 0},
        TNumberCase{u"-$10", std::nullopt, 0}, TNumberCase{u"$1G", std::nullopt, 0},
        TNumberCase{u"+", std::nullopt, 0}, TNumberCase{u"1.5", std::nullopt, 0}));

}  // namespace
