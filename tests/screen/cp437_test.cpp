// The code-page-437 glyph table and the way back from typed UTF-8.
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The code point of a code's glyph, read back from its UTF-8 form.
std::uint32_t GlyphCodePoint(int code) {
  const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
  std::uint32_t decoded = 0;
  EXPECT_EQ(DecodeUtf8(glyph, decoded), static_cast<int>(glyph.size())) << code;
  return decoded;
}

TEST(Cp437Test, EveryGlyphIsOneWholeUtf8CharacterAndNoControlCode) {
  for (int code = 0; code < 256; ++code) {
    const std::uint32_t decoded = GlyphCodePoint(code);
    EXPECT_GE(decoded, 0x20u) << code;
    EXPECT_FALSE(decoded >= 0x7F && decoded < 0xA0) << code;
  }
}

TEST(Cp437Test, EveryCodeButZeroComesBackFromItsGlyph) {
  std::set<std::uint32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const std::uint32_t codePoint = GlyphCodePoint(code);
    EXPECT_TRUE(seen.insert(codePoint).second) << "glyph used twice: " << code;
    EXPECT_EQ(Cp437FromCodePoint(codePoint), code);
  }
  EXPECT_EQ(GlyphCodePoint(0), 0x20u);  // 0 is shown as a blank; a typed blank is 32
}

TEST(Cp437Test, KnownGlyphs) {
  const std::pair<int, const char*> cases[] = {
      {1, "☺"},   {7, "•"},   {8, "◘"},   {10, "◙"},       {12, "♀"},  {13, "♪"},
      {26, "→"},  {27, "←"},  {127, "⌂"}, {128, "Ç"},      {176, "░"}, {179, "│"},
      {186, "║"}, {187, "╗"}, {188, "╝"}, {200, "╚"},      {201, "╔"}, {205, "═"},
      {219, "█"}, {225, "ß"}, {254, "■"}, {255, "\u00a0"}, {65, "A"},  {32, " "}};
  for (const auto& [code, glyph] : cases) {
    EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(code)), glyph) << code;
  }
}

TEST(Cp437Test, CodePointsOutsideTheCodePageHaveNoCode) {
  for (std::uint32_t codePoint : {0x20ACu, 0x0000u, 0x001Bu, 0x0080u, 0x4E2Du, 0x1F600u}) {
    EXPECT_EQ(Cp437FromCodePoint(codePoint), -1) << codePoint;
  }
}

struct Utf8Case {
  std::string Bytes;
  int Result;
  std::uint32_t CodePoint;
};

TEST(Cp437Test, DecodeUtf8) {
  const Utf8Case cases[] = {
      {"A", 1, 'A'},
      {"\xc3\xa9rest", 2, 0xE9},
      {"\xe2\x98\xba", 3, 0x263A},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xc3", 0, 0},           // incomplete: wait for more
      {"\xe2\x98", 0, 0},       // incomplete
      {"\x80", -1, 0},          // a continuation byte cannot start
      {"\xc0\x80", -1, 0},      // overlong
      {"\xe0\x80\xaf", -1, 0},  // overlong
      {"\xed\xa0\x80", -1, 0},  // surrogate
      {"\xc3\x41", -1, 0},      // broken by a plain byte
      {"\xff", -1, 0},
  };
  for (const Utf8Case& c : cases) {
    std::uint32_t codePoint = 0;
    EXPECT_EQ(DecodeUtf8(c.Bytes, codePoint), c.Result) << c.Bytes;
    if (c.Result > 0) {
      EXPECT_EQ(codePoint, c.CodePoint) << c.Bytes;
    }
  }
}

}  // namespace
