// What the three scans share: the progress line in their box and the key
// that stops them.
#pragma once

#include <cstdint>

// The inside width of the progress box of the heading scans ("N", "A", "U").
inline constexpr std::int16_t kHeadingBoxWidth = 20;
// The highest line number: a scan that has taken it stops rather than wrap to 0.
inline constexpr std::uint16_t kLastLineNumber = 0xFFFF;

// Only A to Z are capitals; the letters above 127 are not.
constexpr bool IsCapital(char c) {
  return c >= 'A' && c <= 'Z';
}

// Writes a line end into the progress box, then "Searching line " and n.
void ShowSearchingLine(std::uint16_t n);
// After a scan: a key that is still waiting has stopped it; it is taken.
void DropWaitingKey();
