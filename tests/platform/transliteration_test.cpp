// The C library's transliteration, whatever locale the program runs in.
#include <locale.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/transliteration.h"

namespace {

std::string Text(const AsciiText& text) {
  return std::string(text.Bytes, text.Length);
}

TEST(AsciiTransliteration, SameAnswerInAnyLocale) {
  // In the plain C locale iconv itself knows no transliteration at all.
  const char* const locales[] = {"C", "C.UTF-8", "POSIX"};
  for (const char* name : locales) {
    ASSERT_NE(setlocale(LC_ALL, name), nullptr) << name;
    EXPECT_EQ(Text(AsciiTransliteration(0xE9)), "e") << name;          // é
    EXPECT_EQ(Text(AsciiTransliteration(0x20AC)), "EUR") << name;      // €
    EXPECT_EQ(Text(AsciiTransliteration(0x2014)), "--") << name;       // em dash
    EXPECT_EQ(Text(AsciiTransliteration(0x0301)), "") << name;         // combining acute accent
    EXPECT_EQ(Text(AsciiTransliteration(0x4E2D)), "?") << name;        // 中
    EXPECT_EQ(Text(AsciiTransliteration(0x1D400)), "A") << name;       // bold A
    EXPECT_EQ(Text(AsciiTransliteration(0x33AF)), "rad/s^2") << name;  // the longest
    // The locale object is the converter's alone: the thread's is given back.
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), LC_GLOBAL_LOCALE) << name;
  }
  setlocale(LC_ALL, "C");
}

}  // namespace
