#include "plaintxt/utf8_decoder.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "plaintxt/character_bytes.h"
#include "screen/cp437.h"

namespace {

constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
constexpr std::size_t kCharacterRoom = 8;  // `PutCharacterBytes` stores 8 bytes

void TakeRead(Utf8Decoder& decoder, SourceReader read) {
  // At most 3 bytes are left: the start of a character cut by the last read.
  const std::size_t carried = decoder.End - decoder.Pos;
  std::uint8_t* const readStart = decoder.Source + Utf8Decoder::kCarryRoom;
  std::memmove(readStart - carried, decoder.Source + decoder.Pos, carried);
  decoder.Pos = Utf8Decoder::kCarryRoom - carried;
  const std::size_t got = read(readStart, kReadBlockSize);
  decoder.End = Utf8Decoder::kCarryRoom + got;
  decoder.SourceEnded = got == 0;
  decoder.NeedsRead = false;
}

// Decodes the bytes held until they or the room in `out` run out.
Utf8Block DecodeHeld(Utf8Decoder& decoder, std::uint8_t* out, std::size_t capacity) {
  const std::uint8_t* const start = decoder.Source + decoder.Pos;
  const std::uint8_t* const end = decoder.Source + decoder.End;
  std::uint8_t* const outStart = out;
  std::uint8_t* const outEnd = out + capacity;
  const std::uint8_t* p = start;
  bool cut = false;
  while (p < end) {
    // ASCII eight bytes at a time: stored whole, kept up to the first byte
    // above 127.
    if (end - p >= 8 && outEnd - out >= 8) {
      std::uint64_t eight;
      std::memcpy(&eight, p, 8);
      std::memcpy(out, &eight, 8);
      const std::uint64_t high = eight & kTopBits;
      if (high == 0) {
        p += 8;
        out += 8;
        continue;
      }
      const int plain = std::countr_zero(high) / 8;
      p += plain;
      out += plain;
    } else if (*p < 0x80) {
      if (out == outEnd) break;
      *out++ = *p++;
      continue;
    }
    if (outEnd - out < static_cast<std::ptrdiff_t>(kCharacterRoom)) break;
    std::uint32_t codePoint = 0;
    const int length = DecodeUtf8(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)),
        codePoint);
    if (length > 0) {
      out = PutCharacterBytes(codePoint, decoder.StripHigh, out);
      p += length;
    } else if (length == 0 && !decoder.SourceEnded) {
      cut = true;  // the next read completes it
      break;
    } else {
      *out++ = *p++;  // not part of a well-formed character; cut by the end of the source
    }
  }
  decoder.Pos = static_cast<std::size_t>(p - decoder.Source);
  decoder.NeedsRead = !decoder.SourceEnded && (cut || p == end);
  return Utf8Block{static_cast<std::size_t>(out - outStart), static_cast<std::size_t>(p - start)};
}

}  // namespace

void StartUtf8Decoder(Utf8Decoder& decoder, bool stripHigh) {
  decoder.Pos = decoder.End = Utf8Decoder::kCarryRoom;
  decoder.NeedsRead = true;
  decoder.SourceEnded = false;
  decoder.StripHigh = stripHigh;
}

Utf8Block ReadUtf8Block(Utf8Decoder& decoder, SourceReader read, std::uint8_t* out,
                        std::size_t capacity) {
  Utf8Block total;
  // A read may decode to nothing (zero-width characters, the start of a
  // cut character): go on until there are bytes or the source has ended.
  while (total.Bytes == 0) {
    if (decoder.NeedsRead) TakeRead(decoder, read);
    if (decoder.SourceEnded && decoder.Pos == decoder.End) break;
    const Utf8Block block = DecodeHeld(decoder, out, capacity);
    total.Bytes += block.Bytes;
    total.SourceBytes += block.SourceBytes;
  }
  return total;
}
