#include "plaintxt/utf8_decoder.h"

#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plaintxt/character_bytes.h"
#include "screen/cp437.h"

static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kCharacterRoom = 8;  // `PutCharacterWord` stores 8 bytes

std::string_view AsText(const std::uint8_t* p, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(p), size);
}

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

// One step of decoding: an ASCII byte, a character, or a byte that is not
// part of a well-formed character. False when `p` starts a character that
// the bytes held do not complete and more may come.
bool DecodeStep(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t*& out,
                const Utf8Decoder& decoder) {
  if (*p < 0x80) {
    *out++ = *p++;
    return true;
  }
  std::uint32_t codePoint = 0;
  const int length = DecodeUtf8(AsText(p, static_cast<std::size_t>(end - p)), codePoint);
  if (length > 0) {
    out = PutCharacterWord(CharacterWord(codePoint, decoder.StripHigh), out);
    p += length;
  } else if (length == 0 && !decoder.SourceEnded) {
    return false;
  } else {
    *out++ = *p++;  // not part of a well-formed character; cut by the end of the source
  }
  return true;
}

// The source is taken in windows of 64 bytes. While this much is held and
// this much room is left, a window needs no further test of either: its
// characters may reach 2 bytes past it, and a run of ASCII is copied as 64
// bytes from wherever it starts; its at most 32 characters write at most 7
// bytes each, its runs 64 bytes in all, and the last store 64 more.
constexpr std::uint32_t kWindow = 64;
constexpr std::ptrdiff_t kFastHeld = 2 * kWindow + 8;
constexpr std::ptrdiff_t kFastRoom = 32 * 8 + 3 * kWindow;

void CopyWindow(std::uint8_t* out, const std::uint8_t* p) {
  std::memcpy(out, p, kWindow);
}

// The entry of `Recent` for the bytes of a character (the first lowest):
// a multiplicative hash, since the bytes of neighbouring characters differ
// in their last bits.
Utf8Decoder::RecentCharacter& RecentEntry(Utf8Decoder& decoder, std::uint32_t bytes) {
  constexpr int kHashShift = 32 - std::countr_zero(Utf8Decoder::kRecentCharacters);
  return decoder.Recent[(bytes * 0x9E3779B1u) >> kHashShift];
}

// Makes `entry` the character of `length` bytes `bytes`; false when they are
// not a well-formed character of that length.
bool RememberCharacter(Utf8Decoder::RecentCharacter& entry, std::uint32_t bytes, int length,
                       bool stripHigh) {
  char text[4];
  std::memcpy(text, &bytes, 4);
  std::uint32_t codePoint = 0;
  if (DecodeUtf8(std::string_view(text, static_cast<std::size_t>(length)), codePoint) != length) {
    return false;
  }
  entry.Bytes = bytes;
  entry.Word = CharacterWord(codePoint, stripHigh);
  return true;
}

#if defined(__SSE2__)
// The bytes of a window, and of them bit i for byte i.
struct WindowBytes {
  __m128i Part[4];
};

WindowBytes WindowAt(const std::uint8_t* p) {
  const auto load = [p](int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  };
  return WindowBytes{{load(0), load(1), load(2), load(3)}};
}

std::uint64_t BitsOf(__m128i bytes) {  // the bytes above 127
  return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
}

std::uint64_t BitsAbove127(const WindowBytes& w) {
  return BitsOf(w.Part[0]) | (BitsOf(w.Part[1]) << 16) | (BitsOf(w.Part[2]) << 32) |
         (BitsOf(w.Part[3]) << 48);
}

// The bytes at least b, of 129 to 255.
[[gnu::always_inline]] inline std::uint64_t BitsAtLeast(const WindowBytes& w, int b) {
  // As signed bytes, the bytes above 127 are the negative ones.
  const __m128i below = _mm_set1_epi8(static_cast<char>(b - 1));
  const auto atLeast = [&](__m128i part) {
    return BitsOf(_mm_and_si128(_mm_cmpgt_epi8(part, below), part));
  };
  return atLeast(w.Part[0]) | (atLeast(w.Part[1]) << 16) | (atLeast(w.Part[2]) << 32) |
         (atLeast(w.Part[3]) << 48);
}
#endif

// The characters of 2 and 3 bytes, which most text beyond ASCII is made
// of, a window at a time (SSE2: every x86-64 processor). The window moves
// on by 64 bytes whatever it holds, so that no load waits for the decoding
// of the character before it. The lead bytes of a window (11xxxxxx) are
// where its characters start; the bytes between its characters are copied
// as they are, ASCII or stray continuation bytes alike, which is what a
// step would do with them; a 3-byte character leaves `carried` continuation
// bytes at the start of the next window. Each character must be one that
// `Recent` holds or that proves well formed when it is put there, which
// also refuses the leads of overlong forms, surrogates and characters of 4
// bytes: a window with any other is done again one step at a time. Returns
// where the step-by-step decoding goes on.
const std::uint8_t* DecodeWindows(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint8_t*& out, std::uint8_t* outEnd, Utf8Decoder& decoder) {
#if defined(__SSE2__)
  if (end - p < kFastHeld || outEnd - out < kFastRoom) return p;
  const std::uint8_t* const lastWindow = end - kFastHeld;
  const std::uint8_t* const lastOut = outEnd - kFastRoom;
  std::uint32_t carried = 0;  // bit i for byte i: 0, 1 or 3
  while (p <= lastWindow && out <= lastOut) {
    const WindowBytes window = WindowAt(p);
    if (BitsAbove127(window) == 0) {
      CopyWindow(out, p);
      p += kWindow;
      out += kWindow;
      continue;
    }
    const std::uint64_t leads = BitsAtLeast(window, 0xC0);
    const std::uint64_t threeLeads = BitsAtLeast(window, 0xE0);
    const std::uint32_t skip = (carried & 1) + (carried >> 1);
    std::uint8_t* const windowOut = out;
    bool wellFormed = true;
    std::uint32_t pos = skip;
    for (std::uint64_t left = leads; left != 0; left &= left - 1) {
      const auto at = static_cast<std::uint32_t>(std::countr_zero(left));
      CopyWindow(out, p + pos);
      out += at - pos;
      const auto three = static_cast<std::uint32_t>((threeLeads >> at) & 1);
      std::uint32_t bytesRead;
      std::memcpy(&bytesRead, p + at, 4);
      bytesRead &= 0xFFFFu | (0xFF0000u & (0u - three));
      Utf8Decoder::RecentCharacter& recent = RecentEntry(decoder, bytesRead);
      if (recent.Bytes != bytesRead &&
          !RememberCharacter(recent, bytesRead, static_cast<int>(2 + three), decoder.StripHigh)) {
        wellFormed = false;
        break;
      }
      out = PutCharacterWord(recent.Word, out);
      pos = at + 2 + three;
    }
    if (!wellFormed) {
      out = windowOut;
      const std::uint8_t* const windowEnd = p + kWindow;
      p += skip;
      while (p < windowEnd) DecodeStep(p, end, out, decoder);
      carried = 0;
      continue;
    }
    CopyWindow(out, p + pos);
    out += (kWindow - pos) & (0u - static_cast<std::uint32_t>(pos < kWindow));
    // The continuation bytes called for past the window: byte 64 after a
    // lead at 63 or a 3-byte lead at 62, byte 65 after a 3-byte lead at 63.
    carried = static_cast<std::uint32_t>((leads >> 63) | ((threeLeads >> 62) & 1) |
                                         ((threeLeads >> 63) << 1));
    p += kWindow;
  }
  return p + (carried & 1) + (carried >> 1);
#else
  static_cast<void>(end), static_cast<void>(out), static_cast<void>(outEnd),
      static_cast<void>(decoder);
  return p;
#endif
}

// Decodes the bytes held until they or the room in `out` run out.
Utf8Block DecodeHeld(Utf8Decoder& decoder, std::uint8_t* out, std::size_t capacity) {
  const std::uint8_t* const start = decoder.Source + decoder.Pos;
  const std::uint8_t* const end = decoder.Source + decoder.End;
  std::uint8_t* const outStart = out;
  std::uint8_t* const outEnd = out + capacity;
  const std::uint8_t* p = DecodeWindows(start, end, out, outEnd, decoder);

  bool cut = false;
  while (p < end) {
    const std::ptrdiff_t room = outEnd - out;
    if (room == 0 || (*p >= 0x80 && room < static_cast<std::ptrdiff_t>(kCharacterRoom))) break;
    if (!DecodeStep(p, end, out, decoder)) {
      cut = true;  // the next read completes it
      break;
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
  // What a character becomes depends on -S.
  for (Utf8Decoder::RecentCharacter& recent : decoder.Recent) recent = {};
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
