// UTF-8 as file names and typed text carry it: decoding one character, and
// a form of any bytes that is safe to write to a terminal or a log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes the UTF-8 character at the start of `bytes`. Returns the number of
// bytes it takes (1-4), 0 when `bytes` is a correct but incomplete start, or
// -1 when the first byte cannot start a character there (the caller skips it).
int DecodeUtf8(std::string_view bytes, std::uint32_t& codePoint);

// True for a code point that is shown, not acted on: not a C0 or C1 control
// and not DEL.
constexpr bool IsPrintableCodePoint(std::uint32_t codePoint) {
  return codePoint >= 0x20 && codePoint != 0x7F && (codePoint < 0x80 || codePoint >= 0xA0);
}

// `bytes` with every printable character kept as it is and every other byte
// (controls, and bytes that form no UTF-8 character) written as \xNN, so
// that a name can be shown in a message without acting on the terminal.
std::string PrintableText(std::string_view bytes);
