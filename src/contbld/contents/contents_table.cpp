#include "contbld/contents/contents_table.h"

#include <algorithm>
#include <cstddef>

#include "textutil/text_helpers.h"

ContentsState Contents;

namespace {

// Word-list texts compare by their upper-cased bytes as unsigned values; when
// one is the start of the other, the shorter comes first.
int CompareWords(const ShortString<40>& a, const ShortString<40>& b) {
  const ShortString<40> upperA = UpperCase(a);
  const ShortString<40> upperB = UpperCase(b);
  const std::size_t common = std::min(upperA.Length(), upperB.Length());
  for (std::size_t i = 1; i <= common; ++i) {
    if (upperA.At(i) != upperB.At(i)) return upperA.At(i) < upperB.At(i) ? -1 : 1;
  }
  if (upperA.Length() == upperB.Length()) return 0;
  return upperA.Length() < upperB.Length() ? -1 : 1;
}

bool EntryBefore(const ContentsEntry& a, const ContentsEntry& b) {
  return a.Line < b.Line;
}
bool WordBefore(const ShortString<40>& a, const ShortString<40>& b) {
  return CompareWords(a, b) < 0;
}

// The quicksort with a middle pivot whose scans both stop at keys equal to
// the pivot's. Elements with equal keys come out in the order this very
// procedure gives, and that order is part of the contents file, so it must
// stay exactly this sort.
template <typename Element, typename Before>
void QuickSort(Element* elements, std::int16_t lo, std::int16_t hi, Before before) {
  std::int16_t i = lo;
  std::int16_t j = hi;
  const Element x = elements[(lo + hi) / 2];
  do {
    while (before(elements[i], x)) ++i;
    while (before(x, elements[j])) --j;
    if (i <= j) {
      std::swap(elements[i], elements[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) QuickSort(elements, lo, j, before);
  if (i < hi) QuickSort(elements, i, hi, before);
}

// Keeps a range inside the elements 1..limit of a list.
bool ClampRange(std::int16_t& lo, std::int16_t& hi, std::uint16_t limit) {
  lo = std::max<std::int16_t>(lo, 1);
  hi = std::min<std::int16_t>(hi, static_cast<std::int16_t>(limit));
  return lo < hi;
}

}  // namespace

void AddEntry(std::uint16_t line, std::string_view title) {
  if (Contents.EntryCount >= kMaxEntries) return;
  ++Contents.EntryCount;
  ContentsEntry& entry = Contents.ContentsTable[Contents.EntryCount];
  entry.Line = line;
  entry.Title = ShortString<40>(title);
}

void SortEntries(std::int16_t lo, std::int16_t hi) {
  if (ClampRange(lo, hi, kMaxEntries)) QuickSort(Contents.ContentsTable, lo, hi, EntryBefore);
}

void SortWords(std::int16_t lo, std::int16_t hi) {
  if (ClampRange(lo, hi, kMaxWords)) QuickSort(Contents.WordList, lo, hi, WordBefore);
}
