// The C library's transliteration of Unicode characters into ASCII (iconv's
// "ASCII//TRANSLIT"), always in the C.UTF-8 locale: the user's LC_ALL,
// LC_CTYPE or LANG never changes the answer, so the same file converts to
// the same bytes everywhere.
#pragma once

#include <cstdint>

struct AsciiText {
  char Bytes[16];
  std::uint8_t Length = 0;
};

// What the C library writes for `codePoint` (not a surrogate): "e" for é,
// "EUR" for €, nothing for a combining accent, "?" for a character it knows
// no transliteration for. A text longer than 16 bytes is cut; the longest the
// C library holds is 7 ("rad/s^2").
AsciiText AsciiTransliteration(std::uint32_t codePoint);
