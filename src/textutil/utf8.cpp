/*
 * Decodes one UTF-8 character at a time with DecodeUtf8, which checks the lead byte's range, each
 * continuation byte, the smallest value for the length, the top limit and surrogates.
 * PrintableText walks a byte string with it, copying each printable character whole and escaping
 * each other byte as \xNN, then trying again from the next byte.
 */
#include "textutil/utf8.h"

int DecodeUtf8(std::string_view bytes, std::uint32_t& codePoint) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  int length = 0;
  std::uint32_t value = 0;
  std::uint32_t smallest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size()) return 0;
    const auto next = static_cast<std::uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) return -1;
    value = (value << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 builds 0, below 0x800), values above 0x10FFFF that F4 90 and
  // higher would give, and the UTF-16 surrogate range.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  codePoint = value;
  return length;
}

std::string PrintableText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    std::uint32_t codePoint = 0;
    const int length = DecodeUtf8(bytes, codePoint);
    if (length > 0 && IsPrintableCodePoint(codePoint)) {
      shown.append(bytes.substr(0, static_cast<std::size_t>(length)));
      bytes.remove_prefix(static_cast<std::size_t>(length));
      continue;
    }
    // Covers both -1 and 0, so an incomplete character at the end is escaped byte by byte rather
    // than dropped.
    const auto byte = static_cast<std::uint8_t>(bytes.front());
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
    bytes.remove_prefix(1);
  }
  return shown;
}
