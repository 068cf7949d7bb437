// The source of plaintxt -U, read as UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) and handed to the filter as bytes:
// ASCII as itself, every other character as the bytes of `CharacterBytes`,
// and each byte that is not part of a well-formed character as the byte it
// is, so that a binary or Latin-1 file is filtered as without -U. A
// character cut by the end of one read is completed by the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plaintxt/plaintxt.h"

// Reads up to `size` source bytes into `into`; 0 at the end of the source.
using SourceReader = std::size_t (*)(std::uint8_t* into, std::size_t size);

struct Utf8Decoder {
  // The bytes of a cut character carried over from the last read stand just
  // before the new read, so that the character is whole again.
  static constexpr std::size_t kCarryRoom = 8;
  alignas(64) std::uint8_t Source[kCarryRoom + kReadBlockSize];
  std::size_t Pos = 0;
  std::size_t End = 0;
  bool NeedsRead = true;  // all held bytes decoded, but for a cut character
  bool SourceEnded = false;
  bool StripHigh = false;  // -S: every character as its ASCII transliteration

  // The characters of 2 and 3 bytes met lately, by their bytes as read (the
  // first one lowest), with their `CharacterWord`.
  struct RecentCharacter {
    std::uint32_t Bytes = 0;
    std::uint64_t Word = 0;
  };
  static constexpr std::size_t kRecentCharacters = 4096;
  RecentCharacter Recent[kRecentCharacters];
};

void StartUtf8Decoder(Utf8Decoder& decoder, bool stripHigh);

struct Utf8Block {
  std::size_t Bytes = 0;        // decoded bytes written
  std::size_t SourceBytes = 0;  // source bytes they came from
};

// Writes the next decoded bytes at `out`, at most `capacity`, reading the
// source through `read` when the decoder has used up what it holds. Bytes
// is 0 only at the end of the source.
Utf8Block ReadUtf8Block(Utf8Decoder& decoder, SourceReader read, std::uint8_t* out,
                        std::size_t capacity);
