/*
 * Tests the text helpers that return ShortString values: repeating a character, writing 16-bit
 * numbers, trimming blanks, stepping through delimited fields and upper-casing. Positions passed
 * to NextField are 1-based and are updated in place, so successive calls on the same string walk
 * it field by field.
 */
#include "textutil/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The int16 count is clamped: zero and negatives give an empty result, anything above 80 gives 80.
TEST(RepeatChar, CountsAreCutToEightyAndNothingBelowOne) {
  const struct {
    std::int16_t Count;
    std::size_t Length;
  } cases[] = {{0, 0}, {-5, 0}, {-32768, 0}, {1, 1}, {80, 80}, {81, 80}, {1000, 80}, {32767, 80}};
  for (const auto& c : cases) {
    EXPECT_EQ(RepeatChar('-', c.Count).View(), std::string(c.Length, '-')) << c.Count;
  }
}

// The values sit on both sides of every change in digit count, plus both int16 ends; -32768 has no
// positive int16 counterpart.
TEST(IntToText, DigitsOnBothSidesOfEveryChangeOfWidth) {
  const struct {
    std::int16_t Value;
    const char* Text;
  } cases[] = {{0, "0"},         {9, "9"},         {10, "10"},         {99, "99"},
               {100, "100"},     {999, "999"},     {1000, "1000"},     {9999, "9999"},
               {10000, "10000"}, {10001, "10001"}, {32767, "32767"},   {-1, "-1"},
               {-10, "-10"},     {-9999, "-9999"}, {-10000, "-10000"}, {-32768, "-32768"}};
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.Value).View(), c.Text) << c.Value;
}

// 32768 and 65535 would be negative as int16; as uint16 they must print without a sign.
TEST(WordToText, ValuesAboveTheSignedRangeHaveNoSign) {
  const struct {
    std::uint16_t Value;
    const char* Text;
  } cases[] = {{0, "0"},         {9, "9"},         {10, "10"},       {9999, "9999"},
               {10000, "10000"}, {32767, "32767"}, {32768, "32768"}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_EQ(WordToText(c.Value).View(), c.Text) << c.Value;
}

// Only code 32 is trimmed, from both ends of the first 120 characters; a text of blanks alone
// becomes one blank, and an empty one stays empty.
TEST(TrimSpaces, OnlyCode32IsBlankAndBlanksAloneLeaveOne) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"", ""},
      {" ", " "},
      {"     ", " "},
      {"  a b  ", "a b"},
      {"x", "x"},
      {" x", "x"},
      {"x ", "x"},
      {"\ta\t", "\ta\t"},  // tabs stay
      {" \xFF ", "\xFF"},  // so do bytes above 127
      {std::string("  \0  ", 5), std::string(1, '\0')},
      {std::string(120, ' ') + "abc", " "},  // the blanks fill the first 120
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpaces(c.In).Str(), c.Out) << '"' << c.In << '"';
}

// Two blanks, 117 'a' and one blank make exactly 120 characters, so that last blank is trimmed and
// " tail" is never seen; 130 'b' are cut to 120.
TEST(TrimSpaces, LooksOnlyAtTheFirst120Characters) {
  const std::string text = "  " + std::string(117, 'a') + " tail";  // 124 characters
  EXPECT_EQ(TrimSpaces(text).Str(), std::string(117, 'a'));
  EXPECT_EQ(TrimSpaces(std::string(130, 'b')).Length(), 120u);
}

struct FieldStep {
  const char* Field;
  bool Found;
  std::int16_t Pos;  // after the call
};

// found is preset to the opposite of the expected value, so each check proves that NextField wrote
// it, and pos carries over from call to call.
void ExpectFields(const std::string& s, std::int16_t pos, const std::vector<FieldStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    bool found = !steps[i].Found;
    const ShortString<80> field = NextField(s, pos, '/', found);
    EXPECT_EQ(field.View(), steps[i].Field) << '"' << s << "\" call " << i + 1;
    EXPECT_EQ(found, steps[i].Found) << '"' << s << "\" call " << i + 1;
    EXPECT_EQ(pos, steps[i].Pos) << '"' << s << "\" call " << i + 1;
  }
}

// A delimiter moves pos just past itself; the last field sets found to false and pos to the length
// plus 1, e.g. 6 for "a/b/c". Starting at 3 skips "M ".
TEST(NextField, WalksThroughTheFields) {
  ExpectFields("a/b/c", 1, {{"a", true, 3}, {"b", true, 5}, {"c", false, 6}, {"", false, 6}});
  ExpectFields("title/12", 1, {{"title", true, 7}, {"12", false, 9}});
  ExpectFields("a//b", 1, {{"a", true, 3}, {"", true, 4}, {"b", false, 5}});
  ExpectFields("M marker/1", 3, {{"marker", true, 10}, {"1", false, 11}});
}

// With a delimiter in the last place, pos stays on it (4 in "a/b/") and every later call returns
// an empty field with found true.
TEST(NextField, ADelimiterInTheLastPlaceKeepsThePositionOnIt) {
  ExpectFields("a/b/", 1, {{"a", true, 3}, {"b", true, 4}, {"", true, 4}, {"", true, 4}});
  ExpectFields("/", 1, {{"", true, 1}, {"", true, 1}});
  ExpectFields("", 1, {{"", false, 1}});
  ExpectFields("ab", 5, {{"", false, 5}});  // beyond the end: nothing moves
}

// The first 80 bytes are kept while pos moves past all 85 and the delimiter: 80 + 5 + 1 + 1 = 87,
// the position of 'z'.
TEST(NextField, AnOverlongFieldKeepsItsFirst80AndMovesPastTheRest) {
  const std::string first(80, 'x');
  const std::string s = first + "yyyyy/z";
  std::int16_t pos = 1;
  bool found = false;
  EXPECT_EQ(NextField(s, pos, '/', found).Str(), first);
  EXPECT_TRUE(found);
  EXPECT_EQ(pos, 87);
  EXPECT_EQ(NextField(s, pos, '/', found).View(), "z");
  EXPECT_FALSE(found);
}

TEST(NextField, AnyDelimiter) {
  std::int16_t pos = 1;
  bool found = false;
  EXPECT_EQ(NextField("key=value", pos, '=', found).View(), "key");
  EXPECT_TRUE(found);
  EXPECT_EQ(NextField("key=value", pos, '=', found).View(), "value");
}

// Neighbours of the letter ranges ('`', '{', '@', '[') and bytes above 127 must stay as they are.
TEST(UpperCase, OnlyLettersAToZChange) {
  const ShortString<80> mixed("az AZ 09 .,/-_ {}` @[ \x81\x82\xA4\xFF");
  EXPECT_EQ(UpperCase(mixed).View(), "AZ AZ 09 .,/-_ {}` @[ \x81\x82\xA4\xFF");
  EXPECT_EQ(UpperCase(ShortString<40>("")).Length(), 0u);
}

}  // namespace
