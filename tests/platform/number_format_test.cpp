/*
 * Pins the number formatting and scanning helpers to the behaviour of printf and sscanf through
 * tables of inputs and expected results. Scanning is checked twice, against the table and against
 * the C library's own answer, and then by reading back what the two decimal formatters write.
 * Values beyond the range of int have a test of their own, where the table alone decides.
 */
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace pelorin::platform {
namespace {

TEST(FormatDecimal, WritesPercentD) {
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {100, "100"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDecimal(c.value), c.text) << c.value;
  }
}

TEST(FormatDecimal02, PadsToTwoWithZeros) {
  // The width of two counts the minus sign, as with %02d: -1 already fills it and stays "-1", not
  // "-01".
  const struct {
    int value;
    const char* text;
  } cases[] = {
      {0, "00"},    {1, "01"},  {9, "09"},  {10, "10"},   {99, "99"},
      {100, "100"}, {-1, "-1"}, {-9, "-9"}, {-10, "-10"}, {INT_MIN, "-2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDecimal02(c.value), c.text) << c.value;
  }
}

TEST(FormatItemKey, WritesTwoUpperCaseHexDigits) {
  // Two digits are the minimum, not a limit: 255 gives FF, and 256 grows to 100 rather than being
  // cut to 00.
  const struct {
    int index;
    const char* key;
  } cases[] = {
      {0, "ITEM00"},  {9, "ITEM09"},  {10, "ITEM0A"},  {15, "ITEM0F"},
      {16, "ITEM10"}, {31, "ITEM1F"}, {255, "ITEMFF"}, {256, "ITEM100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatItemKey(c.index), c.key) << c.index;
  }
}

// The C library's own reading of the same text, NUL-terminated as sscanf sees it.
std::optional<int> Sscanf(const std::string& text) {
  int value = 0;
  // sscanf returns 0 when the text does not start with a number and EOF when it runs out first, as
  // for "" or blanks; both become nullopt.
  if (std::sscanf(text.c_str(), "%d", &value) != 1) {
    return std::nullopt;
  }
  return value;
}

TEST(ScanDecimal, ReadsExactlyAsSscanfDoes) {
  const struct {
    // A std::string with an explicit length, so that a row can carry a NUL inside. Those literals
    // are split after \0 because a following digit would otherwise be read as part of the octal
    // escape.
    std::string text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"42", 42},
      {"007", 7},
      {"-1", -1},
      {"+7", 7},
      {"-0", 0},
      {"  42", 42},
      {"\t\n\v\f\r 13", 13},
      {"\n-5", -5},
      {"12abc", 12},
      {"12 34", 12},
      {"3.9", 3},
      {"0x1F", 0},
      {"1,000", 1},
      {"5\n", 5},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"+-3", std::nullopt},
      {"--3", std::nullopt},
      {".5", std::nullopt},
      {"x12", std::nullopt},
      {"\x82\x50", std::nullopt},  // a full-width digit one in CP932
      {std::string("5\0"
                   "7",
                   3),
       5},
      {std::string("\0"
                   "5",
                   2),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ScanDecimal(c.text), c.value);
    EXPECT_EQ(ScanDecimal(c.text), Sscanf(c.text));
  }
}

TEST(ScanDecimal, ReadsBackWhatFormatDecimalWrites) {
  for (int value = -1000; value <= 1000; ++value) {
    // An ASSERT stops at the first mismatch instead of reporting up to 2001 of them.
    ASSERT_EQ(ScanDecimal(FormatDecimal(value)), value);
    ASSERT_EQ(ScanDecimal(FormatDecimal02(value)), value);
  }
}

TEST(ScanDecimal, SaturatesBeyond32Bits) {
  // No comparison with sscanf here: its result is undefined when the value does not fit an int.
  // The rows with leading zeros show that the length of the text must not decide: a long run of
  // zeros before 1 still reads as 1, and INT_MIN is reached exactly, not by clamping.
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"2147483648", INT_MAX},
      {"4294967296", INT_MAX},  // would wrap round to 0
      {"4294967297", INT_MAX},  // would wrap round to 1
      {"99999999999999999999", INT_MAX},
      {"2147483648abc", INT_MAX},
      {"-2147483649", INT_MIN},
      {"-4294967296", INT_MIN},
      {"-99999999999999999999", INT_MIN},
      // Leading zeros are no magnitude.
      {"000000000000000000000000000001", 1},
      {"-000000000000000000002147483648", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanDecimal(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace pelorin::platform
