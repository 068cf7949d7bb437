// What the three scans share: the walk over the lines in a progress box,
// stopped by a waiting key, and the character tests.
#pragma once

#include <cstdint>

#include "contbld/finders/finders.h"
#include "contbld/lineindex/line_index.h"
#include "screen/console.h"
#include "screen/popup.h"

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

// Tests the lines from `first` to the last one, showing each number in a
// progress box of the given inside width, until `isHit` accepts a line's
// text or a key is waiting. Gives whether a line was found, and then its
// number in `line`; otherwise `line` stays as it was. A key that stops the
// scan is taken and leaves its line in ScanStop. A key that comes after the
// scan's last look is left waiting: after a hit the next scan stops at once
// on it, so a key typed during a run of scans always stops one of them.
template <typename LineTest>
bool ScanLines(std::uint32_t first, std::int16_t boxWidth, LineTest isHit, std::uint16_t& line) {
  bool found = false;
  bool stoppedByKey = false;
  PopupBox box;
  OpenMessageBox(boxWidth, 1, box);
  // Wider than a line number, so that a scan ending at line 65,535 stops.
  const std::uint32_t last = LastScannedLine();
  std::uint32_t n = first;
  while (n <= last && !found) {
    if (KeyPressed()) {
      stoppedByKey = true;
      break;
    }
    const auto tested = static_cast<std::uint16_t>(n);
    ShowSearchingLine(tested);
    found = isHit(FetchLine(tested));
    ++n;
  }
  if (found) line = static_cast<std::uint16_t>(n - 1);
  if (stoppedByKey) ScanStop.StoppedAtLine = static_cast<std::uint16_t>(n);
  CloseMessageBox(box);
  if (stoppedByKey) ReadKey();
  return found;
}
