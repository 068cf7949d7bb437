#include "contbld/finders/scan_progress.h"

#include <algorithm>

#include "contbld/finders/finders.h"
#include "contbld/lineindex/line_index.h"
#include "screen/console.h"
#include "textutil/text_helpers.h"

ScanStopState ScanStop;

std::uint16_t LastScannedLine() {
  const std::uint32_t last = static_cast<std::uint32_t>(LineIndex.LineCount) + 1;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(last, 0xFFFF));
}

void ShowSearchingLine(std::uint16_t n) {
  WriteLineEnd();
  WriteText("Searching line ");
  // Every write lets a terminal redraw, but only now and then: a scan does
  // not wait for the screen.
  WriteText(WordToText(n).View());
}
