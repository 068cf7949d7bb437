/*
 * Checks ParseNumber against a table of texts, each with the expected Ok flag and Value, and
 * checks Low16Signed on values around the 16-bit boundaries. The table fixes the accepted form:
 * leading code-32 blanks, one optional sign, an optional $ for hexadecimal digits in either case,
 * then digits up to the end.
 */
#include "textutil/parse_number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Decimal magnitudes must fit in 31 bits, so even "-2147483648" fails, while hexadecimal may fill
// all 32 bits: "$FFFFFFFF" is the int32 bit pattern of -1.
TEST(ParseNumber, AcceptsAndRejects) {
  const struct {
    std::string Text;
    bool Ok;
    std::int32_t Value;
  } cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"   7", true, 7},
      {"  -7", true, -7},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},   // magnitude 2^31
      {"-2147483648", false, 0},  // the magnitude counts, not the value
      {"99999999999999999999", false, 0},
      {"$0", true, 0},
      {"$1f", true, 31},
      {"$1F", true, 31},
      {"-$10", true, -16},
      {"  +$7FFFFFFF", true, 2147483647},
      {"$80000000", true, std::int32_t(-2147483647 - 1)},  // all 32 bits as written
      {"$FFFFFFFF", true, -1},
      {"$00000000FF", true, 255},  // leading zeros need no bits
      {"$100000000", false, 0},    // 33 bits
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"7 ", false, 0},   // nothing may follow
      {"\t7", false, 0},  // only code 32 is blank
      {"- 7", false, 0},
      {"+-7", false, 0},
      {"12a", false, 0},
      {"$G", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"$ 1", false, 0},
  };
  for (const auto& c : cases) {
    const ParsedNumber number = ParseNumber(c.Text);
    EXPECT_EQ(number.Ok, c.Ok) << '"' << c.Text << '"';
    // Value is compared on failures too, so a rejected text must leave Value at 0.
    EXPECT_EQ(number.Value, c.Value) << '"' << c.Text << '"';
  }
}

// Only the low 16 bits count, read as signed: 65541 is 0x10005 and keeps 5, 65535 is 0xFFFF and
// gives -1, and -65536 has all low bits zero.
TEST(ParseNumber, Low16SignedKeepsTheLowBits) {
  EXPECT_EQ(Low16Signed(65535), -1);
  EXPECT_EQ(Low16Signed(32768), -32768);
  EXPECT_EQ(Low16Signed(65536 + 5), 5);
  EXPECT_EQ(Low16Signed(-1), -1);
  EXPECT_EQ(Low16Signed(-65536), 0);
}

}  // namespace
