// Headings written in capitals, behind the make-file command "U".
#include <cstdint>

#include "contbld/contents/contents_table.h"
#include "contbld/finders/finders.h"
#include "contbld/finders/scan_progress.h"
#include "contbld/lineindex/line_index.h"
#include "textutil/text_helpers.h"

namespace {

constexpr std::size_t kShortestHeading = 4;

// Only a to z and A to Z are letters; bytes above 127 are not.
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsLetter(char c) {
  return IsLower(c) || IsCapital(c);
}

}  // namespace

bool IsCapitalisedHeading(const ShortString<80>& text) {
  const ShortString<80> s(TrimSpaces(text.View()));
  const std::size_t length = s.Length();
  if (length < kShortestHeading) return false;
  // The last character takes no part in the test: "TITLEs" passes.
  const std::size_t beforeLast = length - 1;
  std::size_t first = 0;
  while (first < beforeLast && !IsLetter(s[first])) ++first;
  if (first == beforeLast) return false;
  for (std::size_t i = first; i < beforeLast; ++i) {
    if (IsLower(s[i])) return false;
  }
  return IsCapital(s[length - 2]) && IsCapital(s[length - 3]) && IsCapital(s[length - 4]);
}

void FindCapitalisedHeading(std::uint16_t start, std::uint16_t& line, bool& found) {
  found = ScanLines(start, kHeadingBoxWidth, IsCapitalisedHeading, line);
}

void CollectCapitalisedHeadings() {
  std::uint16_t current = 1;
  bool found = false;
  do {
    FindCapitalisedHeading(current, current, found);
    if (!found) break;
    // AddEntry keeps the first 40 characters: one more than the other scans.
    AddEntry(current, UpperCase(TrimSpaces(FetchLine(current).View())).View());
    // After the largest line number there is nothing left to scan.
    if (current == kLastLineNumber) break;
    ++current;
  } while (found);
  SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount));
}
