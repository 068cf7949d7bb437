// Numbered headings, behind the make-file commands "N" (section numbers of
// digits and dots) and "A" (a capital letter and a dot). The dots give the
// level; levels below the first are marked with dashes in the title.
#include <cstdint>

#include "contbld/contents/contents_table.h"
#include "contbld/finders/finders.h"
#include "contbld/finders/scan_progress.h"
#include "contbld/lineindex/line_index.h"
#include "textutil/text_helpers.h"

namespace {

constexpr std::size_t kNumberedTitleLength = 39;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::int16_t CountLevelDots(const ShortString<80>& text) {
  std::int16_t count = 0;
  // The last character is never looked at: "1." has no dot that counts.
  for (std::size_t i = 0; i + 1 < text.Length() && (IsDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') ++count;
  }
  return count;
}

bool IsNumberedHeading(const ShortString<80>& text, std::uint8_t mode, std::int16_t& level) {
  const ShortString<80> s(TrimSpaces(text.View()));
  if (mode != 0) {
    if (s.Empty() || !IsDigit(s[0])) return false;
    const std::int16_t dots = CountLevelDots(s);
    if (dots <= 0) return false;
    level = dots;
    return true;
  }
  if (s.Length() < 2 || !IsCapital(s[0]) || s[1] != '.') return false;
  level = static_cast<std::int16_t>(CountLevelDots(ShortString<80>(s.View().substr(2))) + 1);
  return true;
}

void FindNumberedHeading(std::uint16_t start, std::uint8_t mode, std::uint16_t& line,
                         std::int16_t& level, bool& found) {
  found = ScanLines(
      start, kHeadingBoxWidth,
      [mode, &level](const ShortString<80>& text) { return IsNumberedHeading(text, mode, level); },
      line);
}

void CollectNumberedHeadings(std::uint8_t mode) {
  std::uint16_t current = 1;
  std::int16_t level = 0;
  bool found = false;
  do {
    FindNumberedHeading(current, mode, current, level, found);
    if (!found) break;
    const ShortString<120> text = TrimSpaces(FetchLine(current).View());
    ShortString<255> title;
    if (level > 1) {
      title = RepeatChar('-', static_cast<std::int16_t>(level - 1)) + " ";
      title += text.View();
    } else {
      title = text.View();
    }
    title.Truncate(kNumberedTitleLength);
    AddEntry(current, UpperCase(title).View());
    // After the largest line number there is nothing left to scan.
    if (current == kLastLineNumber) break;
    ++current;
  } while (found);
  SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount));
}
