// Decoding the bytes a terminal sends into PC key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/console_internal.h"

namespace {

// The bytes given to DecodeKey, whether no more input will follow (Final), the byte count it must
// report as consumed, and the exact codes it must produce. An empty Codes means the bytes yield no
// key.
struct KeyCase {
  std::string Bytes;
  bool Final;
  int Consumed;
  std::vector<int> Codes;
};

// Bytes outside 32..126 are written as "\x" and the decimal value, so ESC prints as "\x27", not in
// hex.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes)
    text += c < 32 || c > 126 ? "\\x" + std::to_string(c) : std::string(1, static_cast<char>(c));
  return text;
}

void ExpectCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    const DecodedKey key = DecodeKey(c.Bytes, c.Final);
    EXPECT_EQ(key.Consumed, c.Consumed) << Printable(c.Bytes);
    // DecodedKey gives a pointer and Count. Copying them into a vector lets one comparison check
    // both how many codes there are and their values.
    std::vector<int> codes(key.Codes, key.Codes + key.Count);
    EXPECT_EQ(codes, c.Codes) << Printable(c.Bytes);
  }
}

// Only the first byte is consumed ("ab" consumes 1). 0x7F is delivered as 8, the same as "\b", and
// a NUL byte gives the two codes 0 and 3.
TEST(KeyDecoderTest, PlainKeys) {
  ExpectCases({
      {"a", false, 1, {97}},
      {"ab", false, 1, {97}},
      {"\r", false, 1, {13}},
      {"\t", false, 1, {9}},
      {"\b", false, 1, {8}},
      {"\x7f", false, 1, {8}},  // Backspace on most terminals
      {"\x1a", false, 1, {26}},
      {std::string(1, '\0'), false, 1, {0, 3}},
  });
}

// Extended keys expect two codes, 0 and then the scan code (Up 72, F1 59). The "[", "O", "[[" and
// "~" forms of one key map to the same scan code.
TEST(KeyDecoderTest, CursorAndFunctionKeysGiveZeroThenTheScanCode) {
  ExpectCases({
      {"\x1b[A", false, 3, {0, 72}},
      {"\x1b[B", false, 3, {0, 80}},
      {"\x1b[C", false, 3, {0, 77}},
      {"\x1b[D", false, 3, {0, 75}},
      {"\x1b[H", false, 3, {0, 71}},
      {"\x1b[F", false, 3, {0, 79}},
      {"\x1bOA", false, 3, {0, 72}},
      {"\x1bOB", false, 3, {0, 80}},
      {"\x1bOC", false, 3, {0, 77}},
      {"\x1bOD", false, 3, {0, 75}},
      {"\x1bOH", false, 3, {0, 71}},
      {"\x1bOF", false, 3, {0, 79}},
      {"\x1bOP", false, 3, {0, 59}},
      {"\x1bOQ", false, 3, {0, 60}},
      {"\x1bOR", false, 3, {0, 61}},
      {"\x1bOS", false, 3, {0, 62}},
      {"\x1b[1~", false, 4, {0, 71}},
      {"\x1b[2~", false, 4, {0, 82}},
      {"\x1b[3~", false, 4, {0, 83}},
      {"\x1b[4~", false, 4, {0, 79}},
      {"\x1b[5~", false, 4, {0, 73}},
      {"\x1b[6~", false, 4, {0, 81}},
      {"\x1b[7~", false, 4, {0, 71}},
      {"\x1b[8~", false, 4, {0, 79}},
      {"\x1b[11~", false, 5, {0, 59}},
      {"\x1b[12~", false, 5, {0, 60}},
      {"\x1b[13~", false, 5, {0, 61}},
      {"\x1b[14~", false, 5, {0, 62}},
      {"\x1b[15~", false, 5, {0, 63}},
      {"\x1b[17~", false, 5, {0, 64}},
      {"\x1b[18~", false, 5, {0, 65}},
      {"\x1b[19~", false, 5, {0, 66}},
      {"\x1b[20~", false, 5, {0, 67}},
      {"\x1b[21~", false, 5, {0, 68}},
      {"\x1b[23~", false, 5, {0, 133}},
      {"\x1b[24~", false, 5, {0, 134}},
      {"\x1b[[A", false, 4, {0, 59}},
      {"\x1b[[E", false, 4, {0, 63}},
      {"\x1b[Z", false, 3, {0, 15}},
      // With a modifier (Ctrl, Shift) the key is still the key.
      {"\x1b[1;5A", false, 6, {0, 72}},
      {"\x1b[3;2~", false, 6, {0, 83}},
      {"\x1b[1;2P", false, 6, {0, 59}},
      // Only the first key is taken.
      {"\x1b[Ax", false, 3, {0, 72}},
  });
}

// Without Final, an unfinished prefix consumes 0 bytes so the caller can wait for more. With
// Final, the lone ESC is delivered as 27 after consuming 1 byte. An ESC that no sequence follows
// is taken alone, leaving the rest for the next call.
TEST(KeyDecoderTest, EscAloneAndSequencesCutShort) {
  ExpectCases({
      {"\x1b", false, 0, {}},  // more may follow
      {"\x1b", true, 1, {27}},
      {"\x1b[", false, 0, {}},
      {"\x1b[", true, 1, {27}},
      {"\x1b[1;5", false, 0, {}},
      {"\x1bO", false, 0, {}},
      {"\x1bO", true, 1, {27}},
      {"\x1b[[", false, 0, {}},
      {"\x1b\x1b[A", false, 1, {27}},  // Esc, then Up
      {"\x1bx", false, 1, {27}},
  });
}

// Sequences of a recognised shape but no known key are consumed whole with no codes. For example,
// the 7-byte "\x1b[?1;2c" produces no keys.
TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  ExpectCases({
      {"\x1b[99~", false, 5, {}},
      {"\x1b[?1;2c", false, 7, {}},
      {"\x1b[200~", false, 6, {}},
      {"\x1bOx", false, 3, {}},
      {"\x1b[E", false, 3, {}},
  });
}

// Code points with no code-page-437 code, cut-short input and invalid bytes are consumed and
// produce no key. Only an incomplete sequence without Final consumes 0 bytes and waits for more.
TEST(KeyDecoderTest, TypedUtf8GivesItsCodePage437Code) {
  ExpectCases({
      {"\xc3\xa9", false, 2, {130}},      // é
      {"\xc3\x87", false, 2, {128}},      // Ç
      {"\xe2\x98\xba", false, 3, {1}},    // ☺
      {"\xe2\x96\x91", false, 3, {176}},  // ░
      {"\xc2\xa0", false, 2, {255}},      // no-break space
      {"\xe2\x82\xac", false, 3, {}},     // € has no code: dropped
      {"\xc3", false, 0, {}},             // more to come
      {"\xc3", true, 1, {}},              // cut short: dropped
      {"\xff", false, 1, {}},             // not UTF-8: dropped
      {"\xc3\xa9x", false, 2, {130}},
  });
}

}  // namespace
