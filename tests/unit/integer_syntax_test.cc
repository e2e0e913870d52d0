/*
 * Checks parsing of a complete text into an optional 32-bit value, where trailing characters or a
 * value out of range give an empty result.
 */
#include "text/integer_syntax.h"

#include <gtest/gtest.h>

#include <string>

using text_stream::parse_integer;

TEST(ParseInteger, WholeTextMustBeOneNumber) {
  EXPECT_EQ(parse_integer("12"), 12);
  EXPECT_EQ(parse_integer(""), std::nullopt);
  EXPECT_EQ(parse_integer("12 "), std::nullopt);
  EXPECT_EQ(parse_integer("16#FF#x"), std::nullopt);
  EXPECT_EQ(parse_integer("+"), std::nullopt);
}

TEST(ParseInteger, ValuesNeverOverflowWhateverTheDigits) {
  EXPECT_EQ(parse_integer(std::string(250, '9')), std::nullopt);
  EXPECT_EQ(parse_integer(std::string(250, '0') + "42"), 42);
  EXPECT_EQ(parse_integer("16#" + std::string(100, 'F') + "#"), std::nullopt);
  // A zero stays zero under a huge exponent, while a one overflows.
  EXPECT_EQ(parse_integer("0E99999999999999999999"), 0);
  EXPECT_EQ(parse_integer("1E99999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_integer("2E9"), 2000000000);
  // The exponent scales by the number's own base: -1 * 2^31 just fits, and the positive value does
  // not.
  EXPECT_EQ(parse_integer("-2#1#E31"), -2147483647 - 1);
  EXPECT_EQ(parse_integer("2#1#E31"), std::nullopt);
  EXPECT_EQ(parse_integer("99999999999999999999#1#"), std::nullopt);
}
