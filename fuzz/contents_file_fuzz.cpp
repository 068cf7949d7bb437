// The contents-file reader and writer over any bytes. Reading a file and
// writing it back normalises it (sorted lists, "/" in texts turned into
// blanks, invalid numbers made -1, colours checked); a second read and write
// of that normalised file must give the same bytes again, with one
// exception: the list sort (a quicksort whose scans stop on equal keys)
// swaps elements with equal keys on a sorted list, and the word list is
// sorted once per round (the entries twice, which restores their order), so
// word-list texts equal but for case come back in another order. Those runs
// are compared as sets; every other byte must match. Each write must succeed and leave no temporary
// file behind, and the file it writes must hold exactly the lines its header announces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contbld/contents/contents_file.h"
#include "contbld/contents/contents_table.h"
#include "fuzz_support.h"
#include "textutil/parse_number.h"

namespace {

// Where two byte strings first differ, with a little of each around it.
std::string Difference(const std::string& first, const std::string& second) {
  const std::size_t common = std::min(first.size(), second.size());
  std::size_t at = 0;
  while (at < common && first[at] == second[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "first difference at byte " + std::to_string(at) + ": first write \"" +
         Escaped(std::string_view(first).substr(from, 120)) + "\", second write \"" +
         Escaped(std::string_view(second).substr(from, 120)) + "\"";
}

std::vector<std::string> SplitLines(const std::string& written) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = 0; (at = written.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(written.substr(from, at - from));
  return lines;
}

std::string WordKey(const std::string& line) {
  std::string key = line;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Lines [from, to) of both files hold the same upper-cased texts in the same
// order, and each run of equal ones holds the same lines in some order.
bool SameUpToEqualWords(std::vector<std::string> a, std::vector<std::string> b, std::size_t from,
                        std::size_t to) {
  const auto key = WordKey;
  std::size_t runStart = from;
  while (runStart < to) {
    std::size_t runEnd = runStart + 1;
    while (runEnd < to && key(a[runEnd]) == key(a[runStart])) ++runEnd;
    for (std::size_t i = runStart; i < runEnd; ++i) {
      if (key(b[i]) != key(a[runStart])) return false;
    }
    std::sort(a.begin() + static_cast<std::ptrdiff_t>(runStart),
              a.begin() + static_cast<std::ptrdiff_t>(runEnd));
    std::sort(b.begin() + static_cast<std::ptrdiff_t>(runStart),
              b.begin() + static_cast<std::ptrdiff_t>(runEnd));
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(runStart),
                    a.begin() + static_cast<std::ptrdiff_t>(runEnd),
                    b.begin() + static_cast<std::ptrdiff_t>(runStart)))
      return false;
    runStart = runEnd;
  }
  return true;
}

// The two writes agree but for the order of word-list texts equal but for case.
bool SameContents(const std::string& first, const std::string& second, std::size_t entries,
                  std::size_t words) {
  if (first.size() != second.size()) return false;
  const std::vector<std::string> a = SplitLines(first);
  const std::vector<std::string> b = SplitLines(second);
  const std::size_t wordsStart = 1 + entries;
  const std::size_t positionsStart = wordsStart + words;
  if (a.size() != b.size() || a.size() != positionsStart + 2) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(wordsStart), b.begin()) &&
         SameUpToEqualWords(a, b, wordsStart, positionsStart) &&
         a[positionsStart] == b[positionsStart] && a[positionsStart + 1] == b[positionsStart + 1];
}

std::string ReadAndWrite(const std::string& path) {
  Contents = ContentsState{};
  const PathName name = path;
  ReadContentsFile(name);
  FUZZ_CHECK(WriteContentsFile(name, static_cast<std::int16_t>(Contents.EntryCount),
                               static_cast<std::int16_t>(Contents.WordCount)),
             "the contents file could not be written");
  FUZZ_CHECK(ListScratchDirectory() == "c.ARD", "left behind: " + ListScratchDirectory());
  return ReadWholeFile(path);
}

struct Counts {
  std::size_t Entries = 0;
  std::size_t Words = 0;
};

// Header counts against the lines that follow: entries, words, two positions.
Counts CheckShape(const std::string& written) {
  FUZZ_CHECK(written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0,
             "the file does not end with CR LF");
  const std::size_t headerEnd = written.find("\r\n");
  const std::string_view header = std::string_view(written).substr(0, headerEnd);
  const std::size_t slash = header.find('/');
  const std::size_t slash2 = header.find('/', slash + 1);
  FUZZ_CHECK(slash != std::string_view::npos && slash2 != std::string_view::npos,
             "header \"" + Escaped(header) + "\"");
  const ParsedNumber entries = ParseNumber(header.substr(0, slash));
  const ParsedNumber words = ParseNumber(header.substr(slash + 1, slash2 - slash - 1));
  FUZZ_CHECK(entries.Ok && words.Ok && entries.Value >= 0 && entries.Value <= 500 &&
                 words.Value >= 0 && words.Value <= 500,
             "header \"" + Escaped(header) + "\"");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  FUZZ_CHECK(lines == 1 + static_cast<std::size_t>(entries.Value + words.Value) + 2,
             std::to_string(lines) + " lines under the header \"" + Escaped(header) + "\"");
  return {static_cast<std::size_t>(entries.Value), static_cast<std::size_t>(words.Value)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  TreatProgramStopAsFinding();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchPath("c.ARD");
  WriteWholeFile(path, AsText(data, size));
  const std::string first = ReadAndWrite(path);
  const Counts counts = CheckShape(first);
  const std::string second = ReadAndWrite(path);
  FUZZ_CHECK(first == second || SameContents(first, second, counts.Entries, counts.Words),
             Difference(first, second));
  return 0;
}
