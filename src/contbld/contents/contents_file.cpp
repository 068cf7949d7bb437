#include "contbld/contents/contents_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "contbld/contents/contents_table.h"
#include "platform/files.h"
#include "platform/runtime_error.h"
#include "platform/text_file.h"
#include "textutil/parse_number.h"
#include "textutil/text_helpers.h"

namespace {

constexpr char kSeparator = '/';
// Entry, word-list and header lines are read up to 80 bytes. Position lines
// are read whole (a position text of 80 bytes, "/" and a number exceed 80),
// up to this length, which is far beyond anything the writer produces.
constexpr std::size_t kPositionLineLimit = 64 * 1024;

// Large buffers; one file is open at a time.
TextFileReader gReader;
TextFileWriter gWriter;

std::string gLine;  // the line being read, kept to avoid an allocation per line

// The next line, or the empty line at the end of the file.
std::string_view ReadNextLine(std::size_t capacity) {
  bool eof = true;
  STOP_ON_IO_ERROR(TextEof(gReader, eof), kUnitContentsFile);
  gLine.clear();
  if (!eof) STOP_ON_IO_ERROR(ReadTextLine(gReader, gLine, capacity), kUnitContentsFile);
  return gLine;
}

// Passes over announced lines that the table has no room for, so that the
// sections after them stay in place.
void SkipLines(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    bool eof = true;
    STOP_ON_IO_ERROR(TextEof(gReader, eof), kUnitContentsFile);
    if (eof) return;
    STOP_ON_IO_ERROR(ReadTextLine(gReader, gLine, 0), kUnitContentsFile);
  }
}

void ReadEntry(ContentsEntry& entry) {
  const std::string_view line = ReadNextLine(80);
  std::int16_t pos = 1;
  bool found = false;
  entry.Title = NextField(line, pos, kSeparator, found);
  entry.Line = 0;
  if (!found) return;
  const ParsedNumber number = ParseNumber(NextField(line, pos, kSeparator, found).View());
  if (number.Ok) entry.Line = static_cast<std::uint16_t>(number.Value);
}

void ReadPosition(PositionRecord& record) {
  const std::string_view line = ReadNextLine(kPositionLineLimit);
  const std::size_t slash = line.find(kSeparator);
  record.Text = ShortString<80>(line.substr(0, slash));
  record.Number = -1;
  if (slash == std::string_view::npos) return;
  const std::string_view rest = line.substr(slash + 1);
  const ParsedNumber number = ParseNumber(rest.substr(0, rest.find(kSeparator)));
  if (number.Ok) record.Number = Low16Signed(number.Value);
}

void TakeColour(std::uint8_t& colour, std::int16_t value, std::int16_t highest) {
  if (value >= 1 && value <= highest) colour = static_cast<std::uint8_t>(value);
}

void WriteLine(std::string_view text) {
  STOP_ON_IO_ERROR(WriteTextLine(gWriter, text), kUnitContentsFile);
}

void WriteHeader(std::int16_t entries, std::int16_t words) {
  const ScreenColours& colours = Contents.Colours;
  ShortString<80> header = IntToText(entries);
  header += kSeparator;
  header.Append(IntToText(words));
  header += "/1/";
  header.Append(IntToText(colours.TextColour));
  header += kSeparator;
  header.Append(IntToText(colours.Background));
  header += kSeparator;
  header.Append(IntToText(colours.Highlight));
  WriteLine(header.View());
}

void WriteBody(std::int16_t entries, std::int16_t words) {
  if (Contents.EntryCount > 0) SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount));
  for (std::int16_t i = 1; i <= entries; ++i) {
    ContentsEntry& entry = Contents.ContentsTable[i];
    SlashesToSpaces(entry.Title);
    WriteLine((entry.Title + "/" + WordToText(entry.Line)).View());
  }
  for (std::int16_t i = 1; i <= words; ++i) WriteLine(Contents.WordList[i].View());
  for (PositionRecord& record : Contents.Positions) SlashesToSpaces(record.Text);
  for (const PositionRecord& record : Contents.Positions) {
    WriteLine((record.Text + "/" + IntToText(record.Number)).View());
  }
}

}  // namespace

std::array<std::int16_t, 6> SplitHeader(std::string_view header) {
  std::array<std::int16_t, 6> numbers;
  numbers.fill(-1);
  std::int16_t pos = 1;
  bool found = true;
  for (std::size_t i = 0; i < numbers.size() && found; ++i) {
    const ParsedNumber number = ParseNumber(NextField(header, pos, kSeparator, found).View());
    if (number.Ok) numbers[i] = Low16Signed(number.Value);
  }
  return numbers;
}

void ReadContentsFile(const PathName& contentsName) {
  for (PositionRecord& record : Contents.Positions) record = PositionRecord{};
  const IoError opened = OpenTextForReading(gReader, contentsName);
  // No file can be there when the name is longer than the system takes.
  if (opened == kIoFileNotFound || opened == kIoPathNotFound) {
    Contents.EntryCount = 0;
    Contents.WordCount = 0;
    return;
  }
  // A contents file that is there but cannot be read would otherwise be
  // replaced at the end by one without its entries, words, positions and
  // colours: the run stops before anything is lost.
  STOP_ON_IO_ERROR(opened, kUnitContentsFile);
  const std::array<std::int16_t, 6> header = SplitHeader(ReadNextLine(80));
  const std::int16_t announcedEntries = std::max<std::int16_t>(header[0], 0);
  const std::int16_t announcedWords = std::max<std::int16_t>(header[1], 0);
  Contents.EntryCount = std::min<std::uint16_t>(announcedEntries, kMaxEntries);
  Contents.WordCount = std::min<std::uint16_t>(announcedWords, kMaxWords);
  TakeColour(Contents.Colours.TextColour, header[3], 15);
  TakeColour(Contents.Colours.Background, header[4], 7);
  TakeColour(Contents.Colours.Highlight, header[5], 15);

  for (std::uint16_t i = 1; i <= Contents.EntryCount; ++i) ReadEntry(Contents.ContentsTable[i]);
  SkipLines(announcedEntries - Contents.EntryCount);
  for (std::uint16_t i = 1; i <= Contents.WordCount; ++i) {
    Contents.WordList[i] = ShortString<40>(ReadNextLine(80));
  }
  SkipLines(announcedWords - Contents.WordCount);
  for (PositionRecord& record : Contents.Positions) ReadPosition(record);
  STOP_ON_IO_ERROR(CloseTextReader(gReader), kUnitContentsFile);

  if (Contents.EntryCount > 0) SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount));
  if (Contents.WordCount > 0) SortWords(1, static_cast<std::int16_t>(Contents.WordCount));
}

bool WriteContentsFile(const PathName& contentsName, std::int16_t entries, std::int16_t words) {
  // Counts beyond the lists would write what is not there.
  entries = std::clamp<std::int16_t>(entries, 0, kMaxEntries);
  words = std::clamp<std::int16_t>(words, 0, kMaxWords);
  if (!MayReplaceFile(contentsName)) return false;

  // The new file is built beside the old one and moved over it only when
  // complete, so that the old file is never lost or left half-written.
  OutputFile file;
  if (CreateReplacement(contentsName, file) != kIoOk) return false;
  AttachTextWriter(gWriter, file.Handle);
  WriteHeader(entries, words);
  WriteBody(entries, words);
  STOP_ON_IO_ERROR(FlushTextWriter(gWriter), kUnitContentsFile);
  // A close that fails may have lost what was written: the run stops, the old file stays.
  STOP_ON_IO_ERROR(CloseOutputFile(file), kUnitContentsFile);
  return PutOutputFileInPlace(file) == kIoOk;
}
