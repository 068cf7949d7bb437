// The one text-to-number conversion of both programs.
#pragma once

#include <cstdint>
#include <string_view>

struct ParsedNumber {
  std::int32_t Value = 0;  // 0 when the text is invalid
  bool Ok = false;
};

// Leading blanks (code 32 only), an optional sign, then decimal digits or
// "$" and hexadecimal digits; nothing may follow. Decimal magnitudes of 2^31
// and more, and hexadecimal values wider than 32 bits, are invalid.
ParsedNumber ParseNumber(std::string_view text);

// The low 16 bits of a value, read as a signed number.
constexpr std::int16_t Low16Signed(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}
