// The one-line tests of the numbered and capitalised headings.
#include <gtest/gtest.h>

#include <string>

#include "contbld/finders/finders.h"

namespace {

// Each expected count is the number of dots met before the first character that is neither a digit
// nor a dot, with the final character left out: "1.2." gives 1, "9..." gives 2, "1.2a.3" stops at
// the a and gives 1, and "." gives 0.
TEST(CountLevelDots, CountsDotsOfTheSectionNumberButNeverTheLastCharacter) {
  struct Case {
    const char* text;
    int dots;
  };
  const Case cases[] = {
      {"1.2.", 1},         {"1.", 0},     {"1.2", 1},  {"1.2.3 Detail", 2}, {"1.2. Scope", 2},
      {"12 Angry men", 0}, {"", 0},       {".", 0},    {"..x", 2},          {"3.14 is pi", 1},
      {"a.b.c", 0},        {"1.2a.3", 1}, {"9...", 2}, {"2.3.1.4 Deep", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountLevelDots(ShortString<80>(c.text)), c.dots) << '"' << c.text << '"';
  }
}

// The expected result of one call: mode 1 wants a digit first and mode 0 a capital, and level is
// checked only where heading is true.
struct NumberedCase {
  const char* text;
  int mode;
  bool heading;
  int level;  // when a heading
};

TEST(IsNumberedHeading, DigitAndLetterHeadings) {
  // Blanks around the text do not matter, and each expected level equals the CountLevelDots count
  // of the text: "1.2. Scope" has two counted dots and level 2, while "1.2 Scope" has one and
  // level 1.
  const NumberedCase cases[] = {
      // Mode 1: a digit first and a dot before the last character.
      {"1. Introduction", 1, true, 1},
      {"1.2 Scope", 1, true, 1},
      {"1.2. Scope", 1, true, 2},
      {"2.3.1 Detail", 1, true, 2},
      {"1 Introduction", 1, false, 0},
      {"3.14 is pi", 1, true, 1},
      {"1.", 1, false, 0},
      {"1.2", 1, true, 1},
      {"    4. Indented heading   ", 1, true, 1},
      {"", 1, false, 0},
      {"     ", 1, false, 0},
      {"A. Introduction", 1, false, 0},
      {".1 Dot first", 1, false, 0},
      // Mode 0: a capital and a dot.
      {"A. Introduction", 0, true, 1},
      {"B.1 Scope", 0, true, 1},
      {"B.1. Scope", 0, true, 2},
      {"C.2.3 Detail", 0, true, 2},
      {"a. lower", 0, false, 0},
      {"I.e. something", 0, true, 1},
      {"A.", 0, true, 1},
      {"A", 0, false, 0},
      {"AB. Two capitals", 0, false, 0},
      {"1. Digits", 0, false, 0},
      {"  D.4.5.6 Deep", 0, true, 3},
      {"\x8E. Accented capital", 0, false, 0},
  };
  for (const NumberedCase& c : cases) {
    // Preset to a value no case expects, so a call that reports a heading without writing the
    // level fails the check below.
    std::int16_t level = -7;
    const bool heading =
        IsNumberedHeading(ShortString<80>(c.text), static_cast<std::uint8_t>(c.mode), level);
    EXPECT_EQ(heading, c.heading) << '"' << c.text << "\" mode " << c.mode;
    if (c.heading) {
      EXPECT_EQ(level, c.level) << '"' << c.text << "\" mode " << c.mode;
    }
  }
}

TEST(IsCapitalisedHeading, CapitalsUpToTheLastCharacter) {
  struct Case {
    const char* text;
    bool heading;
  };
  // Digits, dots and blanks may come before the capitals, but a lower-case letter, a digit after
  // the capitals or a sign such as * refuses the line; "ABCD" passing where "ABC" fails shows that
  // three capitals are needed before the final character, which is never examined.
  const Case cases[] = {
      {"INTRODUCTION", true},
      {"SUMMARY:", true},
      {"1. GENERAL TERMS", true},
      {"THE END.", true},
      {"ABCD", true},
      {"ABC", false},
      {"CHAPTER 12", false},
      {"Note: SEE BELOW", false},
      {"*** WARNING ***", false},
      {"TITLEs", true},
      {"   INDENTED HEADING   ", true},
      {"1234567", false},
      {"----", false},
      {"          ", false},
      {"\x8E\x99\x9A \x8E\x99\x9A", false},  // capitals above 127 are no letters
      {"...X", false},                       // a letter in the last place alone does not count
      {"ABC1", true},                        // the last character is not examined
      {"AB1C", false},
      {"x ABCD", false},  // a lower-case letter first
      {"1 x ABCD", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCapitalisedHeading(ShortString<80>(c.text)), c.heading) << '"' << c.text << '"';
  }
}

}  // namespace
