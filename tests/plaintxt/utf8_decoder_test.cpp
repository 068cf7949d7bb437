// The decoder of -U on its own: reads of any size, output of any room, and
// the cache of character bytes against the rules worked out afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plaintxt/character_bytes.h"
#include "plaintxt/utf8_decoder.h"

namespace {

// The source that `ReadInPieces` hands out, `gPieceSize` bytes a read at most,
// as a pipe may.
std::string gSource;
// Read position in `gSource`; `Decode` resets it to 0 before each run.
std::size_t gSourcePos = 0;
std::size_t gPieceSize = 0;

// Hands out the smallest of the room asked for, `gPieceSize` and what is left of `gSource`. For
// example, a request for 16 with pieces of 5 and 3 bytes left gives 3. Once the source is used up
// it returns 0.
std::size_t ReadInPieces(std::uint8_t* into, std::size_t size) {
  const std::size_t count = std::min({size, gPieceSize, gSource.size() - gSourcePos});
  std::memcpy(into, gSource.data() + gSourcePos, count);
  gSourcePos += count;
  return count;
}

// Shared by every call to `Decode`, which restarts it with `StartUtf8Decoder` so that nothing
// carries over from one run to the next.
Utf8Decoder gDecoder;

// What one run yields: the output bytes, and the sum of the source bytes each block reports it
// consumed.
struct Decoded {
  std::string Bytes;
  std::size_t SourceBytes = 0;
};

// Calls `ReadUtf8Block` until it returns a block with no output. `room` must not exceed
// `kReadBlockSize`, the size of `out`.
Decoded Decode(const std::string& source, std::size_t pieceSize, std::size_t room,
               bool stripHigh = false) {
  gSource = source;
  gSourcePos = 0;
  gPieceSize = pieceSize;
  StartUtf8Decoder(gDecoder, stripHigh);
  Decoded decoded;
  std::uint8_t out[kReadBlockSize];
  for (;;) {
    const Utf8Block block = ReadUtf8Block(gDecoder, ReadInPieces, out, room);
    EXPECT_LE(block.Bytes, room);
    // Counted before the break, because a block with no output can still report consumed source.
    // The zero-width test relies on this to reach the full source size.
    decoded.SourceBytes += block.SourceBytes;
    if (block.Bytes == 0) break;
    decoded.Bytes.append(reinterpret_cast<const char*>(out), block.Bytes);
  }
  return decoded;
}

// Reads as small as 1 byte split multi-byte characters across reads. Rooms of 8, 9 and 15 are
// smaller than a full block. The sample ends in a truncated sequence with nothing after it.
TEST(Utf8Decoder, ReadsOfAnySizeAndAnyRoomGiveTheSameBytes) {
  const std::string sample =
      "\xef\xbb\xbf"
      "Łódź “quoted” — ½ € 😀 \U0001D400 e\u0301 \u200d\u00ad caf\xe9 \xe2\x82 \x80\xbf "
      "\xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf abcdefghijklmnop\r\n\xe2\x82";
  // The leading byte order mark has no bytes here. Ill-formed and truncated sequences appear byte
  // for byte as in the sample.
  const std::string want =
      "L\xa2"
      "dz \"quoted\" -- \xab EUR ? A e  caf\xe9 \xe2\x82 \x80\xbf \xf0\x9f\x98 \xed\xa0\x80 "
      "\xc0\xaf abcdefghijklmnop\r\n\xe2\x82";
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                            std::size_t{64}, kReadBlockSize}) {
    for (std::size_t room : {std::size_t{8}, std::size_t{9}, std::size_t{15}, kReadBlockSize}) {
      const Decoded decoded = Decode(sample, piece, room);
      EXPECT_EQ(decoded.Bytes, want) << "reads of " << piece << ", room " << room;
      EXPECT_EQ(decoded.SourceBytes, sample.size()) << "reads of " << piece << ", room " << room;
    }
  }
}

// Random text of ASCII, characters of every length and ill-formed bytes:
// decoded in windows of 16 bytes where it may, and one step at a time where
// the room for the output is too small for a window.
TEST(Utf8Decoder, WindowsGiveTheBytesOfSteps) {
  // A fixed seed, so a failure comes back with the same text.
  std::mt19937 random(20260413);
  const std::vector<std::string> pieces = {"é",
                                           "ñ",
                                           "½",
                                           "€",
                                           "“",
                                           "—",
                                           "\u00ad",
                                           "\ufeff",
                                           "中",
                                           "😀",
                                           "\U0001D400",
                                           "\xe2\x82",
                                           "\x80",
                                           "\xbf",
                                           "\xc0\xaf",
                                           "\xc1",
                                           "\xe0\x80\xaf",
                                           "\xed\xa0\x80",
                                           "\xf4\x90\x80\x80",
                                           "\xf0\x9f\x98",
                                           "\xf5",
                                           "\xff",
                                           "\r\n",
                                           "\t"};
  std::string text;
  // About a quarter of the additions are a listed piece. The rest are runs of 1 to 12 copies of
  // one lowercase letter. The text grows to at least 400000 bytes.
  while (text.size() < 400000) {
    const unsigned pick = random() % 100;
    text += pick < 25 ? pieces[random() % pieces.size()]
                      : std::string(1 + random() % 12, static_cast<char>('a' + random() % 26));
  }
  for (bool stripHigh : {false, true}) {
    // Room 8 forces the step path; room `kReadBlockSize` lets the window path run.
    const Decoded steps = Decode(text, kReadBlockSize, 8, stripHigh);
    const Decoded windows = Decode(text, kReadBlockSize, kReadBlockSize, stripHigh);
    ASSERT_EQ(steps.SourceBytes, text.size());
    ASSERT_EQ(windows.SourceBytes, text.size());
    ASSERT_TRUE(windows.Bytes == steps.Bytes) << (stripHigh ? "with -S" : "");
  }
}

TEST(Utf8Decoder, StripHighLeavesOutCodePage437) {
  // Pieces of 1 byte hand the decoder each UTF-8 byte in its own read.
  EXPECT_EQ(Decode("Łódź ½ ─", 1, 8, true).Bytes, "Lodz  1/2  -");
}

TEST(Utf8Decoder, NothingButZeroWidthCharactersDecodesToNothing) {
  const std::string invisible = "\u200b\ufeff\u00ad";
  std::string source;
  while (source.size() < 3 * kReadBlockSize) source += invisible;
  const Decoded decoded = Decode(source, kReadBlockSize, kReadBlockSize);
  EXPECT_EQ(decoded.Bytes, "");
  EXPECT_EQ(decoded.SourceBytes, source.size());
}

// Every character of the Basic Multilingual Plane and a sample beyond it:
// from the cache, first and second use alike, the bytes of the rules.
TEST(CharacterBytes, TheCacheGivesTheBytesOfTheRules) {
  for (bool stripHigh : {false, true}) {
    // Steps by 1 through the Basic Multilingual Plane and by 97 beyond it. Surrogates are skipped
    // because they are no characters.
    for (std::uint32_t c = 0x80; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const CharacterText rules = CharacterBytes(c, stripHigh);
      const std::string want(reinterpret_cast<const char*>(rules.Bytes), rules.Length);
      ASSERT_LE(rules.Length, kMaxCharacterBytes);
      for (int use = 0; use < 2; ++use) {
        std::uint8_t out[8];
        // `end - out` is the number of bytes written from the cache.
        const std::uint8_t* end = PutCharacterWord(CharacterWord(c, stripHigh), out);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(out), end - out), want)
            << std::hex << "U+" << c << (stripHigh ? " with -S" : "") << ", use " << use;
      }
      // With stripHigh every byte is below 128. Without it, no byte falls in 128 to 159.
      for (const std::uint8_t b : want) ASSERT_TRUE(stripHigh ? b < 128 : !(b >= 128 && b < 160));
    }
  }
}

}  // namespace
