// What one non-ASCII character of a UTF-8 source becomes under -U, before
// the filter sees it:
//
// - a character that code page 437 holds at a byte from 160 to 255 becomes
//   that byte (á ñ ½ « » the shades, box drawing, Greek letters, no-break
//   space); code page 437's bytes 128 to 159 are not used, because the
//   filter drops them. With -S this step is left out: a byte lowered by 127
//   would be junk.
// - every other Unicode space becomes a space; the soft hyphen and the
//   zero-width characters (the byte order mark among them) become nothing;
// - anything else becomes the C library's ASCII transliteration
//   ("e" for é, "--" for an em dash, "EUR" for €), or "?" when it has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// No character becomes more than this many bytes.
inline constexpr std::size_t kMaxCharacterBytes = 7;

struct CharacterText {
  std::uint8_t Bytes[kMaxCharacterBytes];
  std::uint8_t Length = 0;
};

// The rules above for `codePoint` (above 127, not a surrogate), worked out
// afresh on every call.
CharacterText CharacterBytes(std::uint32_t codePoint, bool stripHigh);

// The bytes of `CharacterBytes` packed into one word, the first byte
// lowest and their length in bits 56 to 59, so that writing them is one
// 8-byte store; from a cache that each character fills on its first use.
std::uint64_t CharacterWord(std::uint32_t codePoint, bool stripHigh);
inline constexpr int kCharacterLengthShift = 56;

// Writes the bytes of a `CharacterWord` at `out`, which needs 8 bytes of
// room; returns the end of the bytes.
inline std::uint8_t* PutCharacterWord(std::uint64_t word, std::uint8_t* out) {
  std::memcpy(out, &word, 8);
  return out + ((word >> kCharacterLengthShift) & 0x0F);
}
