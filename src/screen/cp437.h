// Code page 437: the glyph of every character code as Unicode and UTF-8, and
// the way back from a typed Unicode character to its code. Codes 1-31 and 127
// have graphic glyphs (☺ ☻ ♥ ... ⌂), so that no code ever acts as a control
// code when shown; 0 is shown as a blank and 255 as a no-break space.
#pragma once

#include <cstdint>
#include <string_view>

#include "textutil/utf8.h"  // DecodeUtf8

// The UTF-8 form of the glyph of `code` (1 to 3 bytes).
std::string_view Cp437Glyph(std::uint8_t code);
// The code whose glyph is `codePoint`, or -1 when code page 437 has none.
// Plain ASCII 32-126 maps to itself.
int Cp437FromCodePoint(std::uint32_t codePoint);
