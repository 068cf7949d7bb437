// What the cell operations and the output side of the console tell each
// other, and the decoder of terminal key sequences. Not for program code.
#pragma once

#include <cstdint>
#include <string_view>

// The cells changed: the terminal side redraws when a redraw is due.
void NoteScreenWrite();
// A 7 was written: terminal mode rings the bell, headless ignores it.
void RingBell();

// One key decoded from the start of the bytes read from a terminal.
struct DecodedKey {
  int Consumed = 0;  // bytes taken; 0 when more bytes are needed
  int Count = 0;     // key codes produced: 0, 1, or 2 (0 + scan code)
  std::uint8_t Codes[2] = {};
};
// Decodes the first key of `bytes`. When the bytes may be the start of a
// longer sequence, Consumed is 0 unless `final` says that nothing more is
// coming (a lone Esc, a cut-off sequence).
DecodedKey DecodeKey(std::string_view bytes, bool final);
