/*
 * Checks that PrintableText keeps printable ASCII and well-formed UTF-8 characters and writes
 * every other byte as \x and two uppercase hex digits. This covers controls below 32, 127, C1
 * controls, even in well-formed UTF-8, and bytes that form no character, such as a lone lead byte
 * or a truncated sequence.
 */
#include "textutil/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, KeepsCharactersAndWritesEveryOtherByteInHex) {
  const struct {
    std::string Bytes;
    std::string Shown;
  } cases[] = {
      {"", ""},
      {"REPORT.TXT", "REPORT.TXT"},
      {"C:\\DOCS\\name with blanks", "C:\\DOCS\\name with blanks"},
      {"rapport-\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84", "rapport-été € 📄"},
      {"bell\x07 tab\t lf\n cr\r esc\x1b[2J del\x7f",
       "bell\\x07 tab\\x09 lf\\x0A cr\\x0D esc\\x1B[2J del\\x7F"},
      // C1 controls, raw and as UTF-8; bytes that form no UTF-8 character.
      {"\x9b"
       "31m \xc2\x9b \xc3( \xff \xe2\x80",
       "\\x9B31m \\xC2\\x9B \\xC3( \\xFF \\xE2\\x80"},
      {std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.Bytes), c.Shown) << c.Shown;
}

// Feeding all 256 byte values at once checks that no output byte is below 32 or equal to 127.
TEST(PrintableText, NoByteOfTheResultIsAControl) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  for (const char c : PrintableText(every)) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 32 && byte != 127) << int{byte};
  }
}

}  // namespace
