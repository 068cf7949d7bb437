// Key sequences of a terminal, turned into the codes of a PC keyboard:
// printable bytes as themselves, cursor and function keys (xterm's CSI and
// SS3 forms) as 0 and the scan code, typed UTF-8 characters as their
// code-page-437 code where one exists. A typed character (not a control)
// is marked as such, so that a line can keep its bytes as they came.
#include <cstdint>
#include <string_view>

#include "screen/console_internal.h"
#include "screen/cp437.h"

namespace {

DecodedKey Key(int consumed, std::uint8_t code) {
  return DecodedKey{consumed, 1, {code, 0}, false};
}
DecodedKey TypedKey(int consumed, std::uint8_t code) {
  return DecodedKey{consumed, 1, {code, 0}, true};
}
DecodedKey TypedWithoutCode(int consumed) {
  return DecodedKey{consumed, 0, {}, true};
}
DecodedKey ScanKey(int consumed, std::uint8_t scan) {
  return DecodedKey{consumed, 2, {0, scan}, false};
}
DecodedKey NoKey(int consumed) {
  return DecodedKey{consumed, 0, {}, false};
}
DecodedKey MoreNeeded() {
  return DecodedKey{};
}

constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83, kF1 = 59, kF6 = 64,
                       kF11 = 133, kF12 = 134, kShiftTab = 15;

// The scan code for the final letter of CSI and SS3 sequences, 0 for none.
std::uint8_t ScanForLetter(char letter) {
  switch (letter) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    case 'Z':
      return kShiftTab;
    default:
      return 0;
  }
}

// The scan code for CSI n ~, 0 for none.
std::uint8_t ScanForNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(kF1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(kF6 + number - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return 0;
  }
}

DecodedKey Scanned(int consumed, std::uint8_t scan) {
  return scan != 0 ? ScanKey(consumed, scan) : NoKey(consumed);
}

// Esc [ parameters final. Unknown sequences are swallowed whole, so that
// none of their bytes turns up as typed text.
DecodedKey DecodeCsi(std::string_view bytes, bool final) {
  // The Linux console sends F1-F5 as Esc [ [ A to Esc [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return final ? Key(1, 27) : MoreNeeded();
    const char letter = bytes[3];
    return Scanned(
        4, letter >= 'A' && letter <= 'E' ? static_cast<std::uint8_t>(kF1 + letter - 'A') : 0);
  }
  std::size_t end = 2;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
  if (end == bytes.size()) return final ? Key(1, 27) : MoreNeeded();
  const char letter = bytes[end];
  if (letter < 0x40 || letter > 0x7E) return Key(1, 27);
  const int consumed = static_cast<int>(end + 1);
  const std::string_view parameters = bytes.substr(2, end - 2);
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) return NoKey(consumed);
  if (letter != '~') return Scanned(consumed, ScanForLetter(letter));
  int number = 0;
  for (std::size_t i = 0; i < parameters.size() && parameters[i] >= '0' && parameters[i] <= '9';
       ++i) {
    number = std::min(number * 10 + (parameters[i] - '0'), 1000);
  }
  return Scanned(consumed, ScanForNumber(number));
}

// Esc O letter: cursor keys in application mode and F1-F4.
DecodedKey DecodeSs3(std::string_view bytes, bool final) {
  if (bytes.size() < 3) return final ? Key(1, 27) : MoreNeeded();
  if (bytes[2] == 'M') return Key(3, 13);  // Enter on the keypad
  return Scanned(3, ScanForLetter(bytes[2]));
}

DecodedKey DecodeEscape(std::string_view bytes, bool final) {
  if (bytes.size() == 1) return final ? Key(1, 27) : MoreNeeded();
  if (bytes[1] == '[') return DecodeCsi(bytes, final);
  if (bytes[1] == 'O') return DecodeSs3(bytes, final);
  return Key(1, 27);  // Esc typed on its own, followed quickly by another key
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return MoreNeeded();
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (first == 27) return DecodeEscape(bytes, final);
  if (first == 127) return Key(1, 8);    // the Backspace key of most terminals
  if (first == 0) return ScanKey(1, 3);  // Ctrl-@, as a PC keyboard gives it
  if (first < 32) return Key(1, first);
  if (first < 128) return TypedKey(1, first);
  std::uint32_t codePoint = 0;
  const int length = DecodeUtf8(bytes, codePoint);
  if (length == 0) return final ? NoKey(static_cast<int>(bytes.size())) : MoreNeeded();
  if (length < 0) return NoKey(1);
  if (!IsPrintableCodePoint(codePoint)) return NoKey(length);  // a C1 control
  const int code = Cp437FromCodePoint(codePoint);
  return code < 0 ? TypedWithoutCode(length) : TypedKey(length, static_cast<std::uint8_t>(code));
}
