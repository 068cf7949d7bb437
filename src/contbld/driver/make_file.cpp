#include <cstdint>
#include <limits>

#include "contbld/contents/contents_table.h"
#include "contbld/driver/driver.h"
#include "contbld/driver/run_summary.h"
#include "contbld/finders/finders.h"
#include "platform/runtime_error.h"
#include "platform/text_file.h"
#include "textutil/parse_number.h"
#include "textutil/text_helpers.h"

namespace {

constexpr char kFieldSeparator = '/';
// The marker commands' fields start after the letter and one skipped character.
constexpr std::int16_t kFirstFieldPosition = 3;

char CommandLetter(const ShortString<80>& line) {
  const char letter = line[0];
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// An offset outside the 16-bit range counts as no number at all rather than
// wrapping round to some unrelated line.
bool ParseOffset(std::string_view field, std::int16_t& offset) {
  const ParsedNumber number = ParseNumber(field);
  if (!number.Ok || number.Value < std::numeric_limits<std::int16_t>::min() ||
      number.Value > std::numeric_limits<std::int16_t>::max()) {
    return false;
  }
  offset = static_cast<std::int16_t>(number.Value);
  return true;
}

// "M" and "T": marker text / line offset / title prefix.
void RunMarkerCommand(const ShortString<80>& line) {
  std::int16_t pos = kFirstFieldPosition;
  bool more = false;
  std::int16_t offset = 0;
  ShortString<80> prefix;
  const ShortString<80> marker = NextField(line.View(), pos, kFieldSeparator, more);
  if (more) {
    const ShortString<80> offsetField = NextField(line.View(), pos, kFieldSeparator, more);
    ParseOffset(offsetField.View(), offset);
    if (more) prefix = NextField(line.View(), pos, kFieldSeparator, more);
  }
  CollectMarkers(marker, prefix, offset);
}

void RunCommand(const ShortString<80>& line) {
  switch (CommandLetter(line)) {
    case 'C':
      Contents.EntryCount = 0;
      break;
    case 'M':
    case 'T':
      RunMarkerCommand(line);
      break;
    case 'A':
      CollectNumberedHeadings(0);
      break;
    case 'N':
      CollectNumberedHeadings(1);
      break;
    case 'U':
      CollectCapitalisedHeadings();
      break;
    default:
      break;  // no command: the line is skipped
  }
}

}  // namespace

void RunMakeFile() {
  std::uint16_t lineNumber = 0;
  for (;;) {
    bool eof = true;
    STOP_ON_IO_ERROR(TextEof(Driver.MakeFile, eof), kUnitContbldMakeFile);
    if (eof) return;
    ShortString<80> line;
    STOP_ON_IO_ERROR(ReadTextLine(Driver.MakeFile, line), kUnitContbldMakeFile);
    if (lineNumber < UINT16_MAX) ++lineNumber;
    // An LF alone ends no line: a make file written with LF line ends reads
    // as one line, and only its first command counts.
    if (line.View().find('\n') != std::string_view::npos) Summary.MakeFileLfOnly = true;
    if (line.Empty()) continue;
    ScanStop = ScanStopState{};
    RunCommand(line);
    if (ScanStop.StoppedAtLine != 0) {
      NoteStoppedScan(lineNumber, CommandLetter(line), ScanStop.StoppedAtLine);
    }
  }
}
