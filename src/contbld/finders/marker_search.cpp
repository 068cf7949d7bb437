// The marker search behind the make-file commands "M" and "T": every line
// that holds the marker text yields an entry for the line at the given
// offset from it, titled with the prefix and that line's text.
#include <cstdint>

#include "contbld/contents/contents_table.h"
#include "contbld/finders/finders.h"
#include "contbld/finders/scan_progress.h"
#include "contbld/lineindex/line_index.h"
#include "textutil/text_helpers.h"

namespace {

constexpr std::int16_t kMarkerBoxWidth = 22;
constexpr std::size_t kMarkerTitleLength = 39;

// Case counts; an empty marker matches every line that is not empty.
bool LineHoldsMarker(const ShortString<80>& line, const ShortString<40>& marker) {
  if (marker.Empty()) return !line.Empty();
  return line.View().find(marker.View()) != std::string_view::npos;
}

}  // namespace

void FindMarker(const ShortString<80>& marker, std::uint16_t& current, bool& found) {
  const ShortString<40> searched(marker);
  found = ScanLines(
      static_cast<std::uint32_t>(current) + 1, kMarkerBoxWidth,
      [&searched](const ShortString<80>& text) { return LineHoldsMarker(text, searched); },
      current);
}

void CollectMarkers(const ShortString<80>& marker, const ShortString<80>& prefix,
                    std::int16_t offset) {
  // Line 0 stands before the first line, so the scan begins with line 1.
  std::uint16_t current = 0;
  bool found = false;
  do {
    FindMarker(marker, current, found);
    if (!found) break;
    // A target before the first line or after the last adds nothing, so
    // the table never points at a line the document does not have.
    const std::int32_t target = static_cast<std::int32_t>(current) + offset;
    if (target < 1 || target > static_cast<std::int32_t>(LastScannedLine())) continue;
    const auto targetLine = static_cast<std::uint16_t>(target);
    ShortString<255> title = prefix + TrimSpaces(FetchLine(targetLine).View());
    title.Truncate(kMarkerTitleLength);
    AddEntry(targetLine, UpperCase(title).View());
  } while (found);
  SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount));
}
