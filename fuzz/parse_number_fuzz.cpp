// ParseNumber against a reference written another way: the text is cut into
// blanks, sign, "$" and digits first, the digits' leading zeros are dropped,
// and the range test is made on the count of significant digits before any
// arithmetic. Low16Signed is checked against the arithmetic definition.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "textutil/parse_number.h"

namespace {

struct ReferenceResult {
  std::int32_t Value = 0;
  bool Ok = false;
};

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
std::int64_t DigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

ReferenceResult ReferenceParse(std::string_view text) {
  const std::size_t firstNonBlank = text.find_first_not_of(' ');
  if (firstNonBlank == std::string_view::npos) return {};
  std::string_view rest = text.substr(firstNonBlank);
  bool negative = false;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  if (rest.empty()) return {};
  for (const char c : rest) {
    if (hex ? !IsHexDigit(c) : !IsDecimalDigit(c)) return {};
  }
  const std::size_t firstSignificant = rest.find_first_not_of('0');
  const std::string_view significant = firstSignificant == std::string_view::npos
                                           ? std::string_view{}
                                           : rest.substr(firstSignificant);
  // 2^31 has 10 decimal digits; 32 bits are 8 hexadecimal digits.
  if (significant.size() > (hex ? 8u : 10u)) return {};
  std::int64_t magnitude = 0;
  for (const char c : significant) magnitude = magnitude * (hex ? 16 : 10) + DigitValue(c);
  if (!hex && magnitude >= 2147483648LL) return {};
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  // The 32-bit pattern of the value: reduce modulo 2^32 into the signed range.
  std::int64_t wrapped = ((signedValue % 4294967296LL) + 4294967296LL) % 4294967296LL;
  if (wrapped >= 2147483648LL) wrapped -= 4294967296LL;
  return {static_cast<std::int32_t>(wrapped), true};
}

std::int32_t ReferenceLow16Signed(std::int32_t value) {
  std::int64_t low = ((static_cast<std::int64_t>(value) % 65536) + 65536) % 65536;
  if (low >= 32768) low -= 65536;
  return static_cast<std::int32_t>(low);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  const ParsedNumber parsed = ParseNumber(text);
  const ReferenceResult expected = ReferenceParse(text);
  const auto detail = [&] {
    return "text \"" + Escaped(text) + "\": got " + std::to_string(parsed.Value) +
           (parsed.Ok ? " ok" : " invalid") + ", expected " + std::to_string(expected.Value) +
           (expected.Ok ? " ok" : " invalid");
  };
  FUZZ_CHECK(parsed.Ok == expected.Ok, detail());
  FUZZ_CHECK(parsed.Value == expected.Value, detail());
  FUZZ_CHECK(parsed.Ok || parsed.Value == 0, detail());
  FUZZ_CHECK(Low16Signed(parsed.Value) == ReferenceLow16Signed(parsed.Value), detail());
  return 0;
}
