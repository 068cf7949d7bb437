#include "textutil/text_helpers.h"

#include <cstdint>

namespace {

constexpr char kBlank = ' ';
// Positions are 16-bit signed; the text a field is taken from never needs
// more than this, so the position one past its end still fits.
constexpr std::size_t kLongestFieldSource = 32766;

// Decimal digits of a magnitude, most significant first.
ShortString<80> Digits(std::uint32_t magnitude) {
  char reversed[10];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortString<80> text;
  while (count > 0) text.Append(reversed[--count]);
  return text;
}

}  // namespace

ShortString<80> RepeatChar(char ch, std::int16_t n) {
  ShortString<80> text;
  for (std::int16_t i = 0; i < n && text.Length() < text.kCapacity; ++i) text.Append(ch);
  return text;
}

ShortString<80> IntToText(std::int16_t n) {
  if (n >= 0) return Digits(static_cast<std::uint32_t>(n));
  ShortString<80> text("-");
  // Widened first, so that -32768 has a magnitude.
  text.Append(Digits(static_cast<std::uint32_t>(-static_cast<std::int32_t>(n))));
  return text;
}

ShortString<80> WordToText(std::uint16_t n) {
  return Digits(n);
}

ShortString<120> TrimSpaces(std::string_view s) {
  const ShortString<120> cut(s);
  if (cut.Empty()) return cut;
  // The search for the first non-blank stops at the last character, so a
  // text of blanks keeps one of them.
  std::size_t first = 0;
  while (first + 1 < cut.Length() && cut[first] == kBlank) ++first;
  std::size_t end = cut.Length();
  while (end > first + 1 && cut[end - 1] == kBlank) --end;
  return ShortString<120>(cut.View().substr(first, end - first));
}

ShortString<80> NextField(std::string_view s, std::int16_t& pos, char delimiter, bool& found) {
  if (s.size() > kLongestFieldSource) s = s.substr(0, kLongestFieldSource);
  const std::int32_t length = static_cast<std::int32_t>(s.size());
  std::int32_t at = pos < 1 ? 1 : pos;
  found = false;
  ShortString<80> field;
  // An overlong field is passed over whole; Append keeps its first 80 bytes.
  while (at <= length && s[static_cast<std::size_t>(at - 1)] != delimiter) {
    field.Append(s[static_cast<std::size_t>(at - 1)]);
    ++at;
  }
  if (at <= length) {
    found = true;
    // A delimiter in the last place leaves the position on it, so every
    // further call finds an empty field there.
    if (at < length) ++at;
  }
  pos = static_cast<std::int16_t>(at);
  return field;
}
