#include "plaintxt/character_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/transliteration.h"
#include "screen/cp437.h"

namespace {

constexpr std::uint32_t kNoBreakSpace = 0xA0;

bool IsUnicodeSpace(std::uint32_t c) {
  return c == kNoBreakSpace || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Characters that take no room in the text. U+FEFF is the byte order mark
// at the start of a file and the zero-width no-break space anywhere else.
bool IsInvisible(std::uint32_t c) {
  constexpr std::uint32_t kSoftHyphen = 0xAD;
  constexpr std::uint32_t kZeroWidthSpace = 0x200B, kZeroWidthNonJoiner = 0x200C;
  constexpr std::uint32_t kZeroWidthJoiner = 0x200D, kWordJoiner = 0x2060;
  constexpr std::uint32_t kZeroWidthNoBreakSpace = 0xFEFF;
  return c == kSoftHyphen || c == kZeroWidthSpace || c == kZeroWidthNonJoiner ||
         c == kZeroWidthJoiner || c == kWordJoiner || c == kZeroWidthNoBreakSpace;
}

// The byte from 160 to 255 whose glyph is `codePoint`, or -1. No glyph
// stands for two bytes but the blank (0 and 32).
int HighCp437Code(std::uint32_t codePoint) {
  const int code = Cp437FromCodePoint(codePoint);
  return code >= 160 ? code : -1;
}

CharacterText OneByte(std::uint8_t b) {
  CharacterText text;
  text.Bytes[0] = b;
  text.Length = 1;
  return text;
}

static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kFilled = 1ULL << 63;  // tells an empty text from an entry not filled yet

std::uint64_t Packed(const CharacterText& text) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.Bytes, text.Length);
  return word | (std::uint64_t{text.Length} << kCharacterLengthShift) | kFilled;
}

// One entry for each character of the Basic Multilingual Plane, with and
// without -S, 0 until filled; only the pages of the table that a document
// touches take memory. The rarer characters beyond it share a small table
// in which a later character may take the place of an earlier one.
constexpr std::uint32_t kBasicPlaneSize = 0x10000;
std::uint64_t gBasicPlane[2][kBasicPlaneSize];

constexpr std::size_t kOtherPlanesEntries = 1024;
struct OtherPlanesEntry {
  std::uint32_t CodePoint = 0;
  std::uint64_t Word = 0;
};
OtherPlanesEntry gOtherPlanes[2][kOtherPlanesEntries];

}  // namespace

CharacterText CharacterBytes(std::uint32_t codePoint, bool stripHigh) {
  if (codePoint < 0x80) return OneByte(static_cast<std::uint8_t>(codePoint));
  if (!stripHigh) {
    const int code = HighCp437Code(codePoint);
    if (code >= 0) return OneByte(static_cast<std::uint8_t>(code));
  }
  // The C library turns some spaces (the figure space) into "?", and the
  // soft hyphen into "-" and the zero-width joiners into "?".
  if (IsUnicodeSpace(codePoint)) return OneByte(' ');
  if (IsInvisible(codePoint)) return CharacterText{};

  const AsciiText ascii = AsciiTransliteration(codePoint);
  CharacterText text;
  text.Length = static_cast<std::uint8_t>(std::min<std::size_t>(ascii.Length, kMaxCharacterBytes));
  std::memcpy(text.Bytes, ascii.Bytes, text.Length);
  return text;
}

std::uint64_t CharacterWord(std::uint32_t codePoint, bool stripHigh) {
  if (codePoint < kBasicPlaneSize) {
    std::uint64_t& word = gBasicPlane[stripHigh][codePoint];
    if (word == 0) word = Packed(CharacterBytes(codePoint, stripHigh));
    return word;
  }
  OtherPlanesEntry& entry = gOtherPlanes[stripHigh][codePoint % kOtherPlanesEntries];
  if (entry.CodePoint != codePoint) {
    entry.CodePoint = codePoint;
    entry.Word = Packed(CharacterBytes(codePoint, stripHigh));
  }
  return entry.Word;
}
