// Small operations on bounded texts shared by contbld: they keep no state,
// touch no file or screen and never fail.
#pragma once

#include <cstdint>
#include <string_view>

#include "textutil/short_string.h"

// n copies of ch; more than 80 gives 80, 0 or less gives the empty text.
ShortString<80> RepeatChar(char ch, std::int16_t n);
// Decimal digits of a signed 16-bit value, "-" in front when negative.
ShortString<80> IntToText(std::int16_t n);
// Decimal digits of an unsigned 16-bit value.
ShortString<80> WordToText(std::uint16_t n);
// Only code 32 is blank; a text of blanks gives one blank (see the .cpp).
ShortString<120> TrimSpaces(std::string_view s);
// One field of s from the 1-based position pos up to the delimiter.
ShortString<80> NextField(std::string_view s, std::int16_t& pos, char delimiter, bool& found);
// a to z become A to Z; every other byte stays.
template <std::size_t N>
ShortString<N> UpperCase(const ShortString<N>& s) {
  ShortString<N> upper = s;
  for (std::size_t i = 0; i < upper.Length(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  return upper;
}
