/*
 * Checks that ShortString<N> holds at most N bytes: construction, conversion from a wider
 * ShortString, appending and joining all keep the first bytes that fit and drop the rest. Every
 * byte value is kept as it is, including zero and bytes above 127.
 */
#include "textutil/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShortString, AssigningMoreThanFitsKeepsTheFirstN) {
  const ShortString<5> cut("abcdefgh");
  EXPECT_EQ(cut.View(), "abcde");
  EXPECT_EQ(cut.Length(), 5u);
  const ShortString<3> fromLarger(ShortString<40>("wxyz"));
  EXPECT_EQ(fromLarger.View(), "wxy");
  const ShortString<255> full(std::string(300, 'q'));
  EXPECT_EQ(full.Length(), 255u);
}

// After "abcde" one place is left, so "fgh" adds only "f" and 'z' adds nothing; Truncate only
// shortens.
TEST(ShortString, AppendingStopsAtTheCapacity) {
  ShortString<6> text("abc");
  text += "de";
  EXPECT_EQ(text.View(), "abcde");
  text += "fgh";
  EXPECT_EQ(text.View(), "abcdef");
  text += 'z';
  EXPECT_EQ(text.View(), "abcdef");
  text.Truncate(2);
  EXPECT_EQ(text.View(), "ab");
  text.Truncate(9);  // a longer value changes nothing
  EXPECT_EQ(text.View(), "ab");
}

// At(3) must be 255 rather than -1, and the zero byte sits second, which is what text[1] reads.
TEST(ShortString, KeepsEveryByteIncludingZeroAndHighBytes) {
  const std::string bytes("a\0\xFF\x80z", 5);
  const ShortString<10> text(bytes);
  EXPECT_EQ(text.Length(), 5u);
  EXPECT_EQ(text.Str(), bytes);
  EXPECT_EQ(text.At(3), 0xFF);  // 1-based, unsigned
  EXPECT_EQ(text[1], '\0');
}

TEST(ShortString, JoiningGivesAtMost255) {
  const ShortString<200> a(std::string(200, 'a'));
  const ShortString<80> b(std::string(80, 'b'));
  // 200 plus 80 is 280, so the joined ShortString<255> keeps all 200 'a' and the first 55 'b'.
  const ShortString<255> joined = a + b;
  EXPECT_EQ(joined.Str(), std::string(200, 'a') + std::string(55, 'b'));
  EXPECT_EQ((ShortString<40>("Title") + "/" + ShortString<80>("12")).View(), "Title/12");
  EXPECT_EQ(("x" + ShortString<5>("y")).View(), "xy");
  // Stored in a smaller field, the join is cut there.
  const ShortString<4> stored = ShortString<40>("abc") + "def";
  // The join itself holds "abcdef"; the ShortString<4> it is stored in keeps four bytes.
  EXPECT_EQ(stored.View(), "abcd");
}

}  // namespace
