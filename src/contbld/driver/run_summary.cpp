/*
 * Builds the lines that contbld leaves on standard error, from the shared Summary state and the
 * Driver's file names. Each run step records what it did in Summary, and PostRunSummary rebuilds
 * the whole text and passes it to SetExitNotes, so the latest call decides what is shown.
 * SummaryLines orders the text as the document line, the contents line, the notices, and then the
 * ending alerts. Until the names are resolved, only the alerts appear.
 */
#include "contbld/driver/run_summary.h"

#include <cstring>

#include "contbld/driver/driver.h"
#include "contbld/lineindex/line_index.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/console.h"
#include "textutil/utf8.h"

RunSummaryState Summary;

namespace {

// A document of one line is looked at this far for an LF.
constexpr std::size_t kInspectedBytes = 64 * 1024;
// Static storage, reused by each InspectDocument call for the first bytes of a one-line document.
unsigned char gInspected[kInspectedBytes];

// The last line number there is: lines after it are never scanned.
constexpr std::uint64_t kLastLineNumber = 65535;

std::string Prefix() {
  return PrintableText(ProgramName()) + ": ";
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A name as a shell takes it, for a command to copy.
std::string ShellWord(std::string_view name) {
  std::string shown = PrintableText(name);
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // An empty name is not plain and comes out as ''. A name such as it's becomes 'it'\''s'.
  if (!shown.empty() && shown.find_first_not_of(kPlain) == std::string::npos) return shown;
  std::string quoted = "'";
  for (const char c : shown) {
    if (c == '\'') {
      // This closes the quote, adds an escaped quote and reopens the quote, because a single quote
      // cannot appear inside single quotes.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Only CR ends a line; the notice names the plaintxt command that turns
// every line end into CR LF.
std::string LineEndNotice(std::string_view name, std::string_view consequence) {
  // For notes.txt the command reads: plaintxt notes.txt notes.txt.crlf && mv notes.txt.crlf
  // notes.txt.
  const std::string converted = std::string(name) + ".crlf";
  // The consequence follows directly after "only CR ends a line", so it is either empty or begins
  // with ": ".
  return Prefix() + PrintableText(name) + ": LF line ends, but only CR ends a line" +
         std::string(consequence) + "; to convert it:\n" + Prefix() + "  plaintxt " +
         ShellWord(name) + " " + ShellWord(converted) + " && mv " + ShellWord(converted) + " " +
         ShellWord(name) + "\n";
}

std::string DocumentLine() {
  return Prefix() + PrintableText(Driver.DocumentName) + ": " +
         Counted(Summary.DocumentLines, "line", "lines") +
         (Summary.IndexRebuilt ? ", index rebuilt\n" : ", index current\n");
}

std::string ContentsLine() {
  std::string line = Prefix() + PrintableText(Driver.ContentsName) + ": ";
  // This stays "not written" until WriteContents has succeeded and set ContentsWritten.
  if (!Summary.ContentsWritten) return line + "not written\n";
  return line + Counted(Summary.EntriesWritten, "entry", "entries") + ", " +
         Counted(Summary.WordsWritten, "word", "words") + "\n";
}

std::string Notices() {
  std::string lines;
  const std::string prefix = Prefix();
  if (!Summary.UnusedMakeFile.empty()) {
    lines += prefix + PrintableText(Summary.UnusedMakeFile) + ": " + Summary.UnusedMakeFileReason +
             "; used " + PrintableText(Driver.MakeFileName) + " instead\n";
  }
  if (Summary.MakeFileLfOnly) lines += LineEndNotice(Driver.MakeFileName, "");
  if (Summary.DocumentLfOnly) {
    lines += LineEndNotice(Driver.DocumentName, ": it reads as one line");
  }
  if (Summary.DocumentLines > kLastLineNumber) {
    lines += prefix + PrintableText(Driver.DocumentName) + ": lines after line " +
             std::to_string(kLastLineNumber) + " were not scanned (it has " +
             std::to_string(Summary.DocumentLines) + ")\n";
  }
  // At most kStopsListed (8) stops get a line each. With a StopCount of 11, eight lines are
  // written, followed by "and 3 more scans stopped by a key".
  const int listed = Summary.StopCount < kStopsListed ? Summary.StopCount : kStopsListed;
  for (int i = 0; i < listed; ++i) {
    const StoppedScan& stop = Summary.Stops[i];
    lines += prefix + PrintableText(Driver.MakeFileName) + ":" + std::to_string(stop.MakeFileLine) +
             ": \"" + std::string(1, stop.Command) + "\" stopped by a key at line " +
             std::to_string(stop.DocumentLine) + "\n";
  }
  if (Summary.StopCount > listed) {
    lines +=
        prefix + "and " +
        Counted(static_cast<std::uint64_t>(Summary.StopCount - listed), "more scan", "more scans") +
        " stopped by a key\n";
  }
  return lines;
}

}  // namespace

void InspectDocument() {
  Summary.DocumentOpened = true;
  Summary.IndexRebuilt = LineIndex.Build == IndexBuild::kRebuilt;
  // The index has a record for every line, also for those past the last
  // line number.
  std::uint64_t indexBytes = 0;
  if (FileSize(LineIndex.IndexFile, indexBytes) != kIoOk) {
    // When the index size cannot be read, the count falls back to LineCount + 1 records of 4 bytes
    // each.
    indexBytes = (std::uint64_t{LineIndex.LineCount} + 1) * 4;
  }
  // Each record is 4 bytes, so a 40-byte index counts as 10 lines.
  Summary.DocumentLines = indexBytes / 4;
  // Only an index of one record or none leads on to reading the document's bytes.
  if (Summary.DocumentLines > 1) return;
  std::size_t got = 0;
  if (ReadBytesAt(LineIndex.DocumentFile, 0, gInspected, sizeof gInspected, got) != kIoOk) return;
  // An empty document still has one index record, but it has no lines.
  if (got == 0) Summary.DocumentLines = 0;
  // A one-line document with a CR in it (such as a single CR LF) is not
  // one that needs converting.
  Summary.DocumentLfOnly = std::memchr(gInspected, '\n', got) != nullptr &&
                           std::memchr(gInspected, '\r', got) == nullptr;
}

void NoteStoppedScan(std::uint16_t makeFileLine, char command, std::uint16_t documentLine) {
  // Stops past the eighth are counted but not stored, so Notices can report how many more there
  // were.
  if (Summary.StopCount < kStopsListed) {
    Summary.Stops[Summary.StopCount] = StoppedScan{makeFileLine, command, documentLine};
  }
  ++Summary.StopCount;
}

void NoteEndingAlert(std::string_view message, std::string_view reason) {
  // Alerts accumulate in order. OpenDocumentAndIndex notes the failed index build first and the
  // open failure after it, and the summary repeats both.
  Summary.EndingAlerts += Prefix() + std::string(message) + "\n";
  if (!reason.empty()) Summary.EndingAlerts += Prefix() + std::string(reason) + "\n";
}

std::string LastFailureText() {
  return HasFileFailure() ? FailureText(LastFileFailure()) : std::string();
}

std::string SummaryLines() {
  std::string lines;
  // Before the names are resolved, only the ending alerts are shown. After that, the contents line
  // always appears, and the document line appears once the document has been opened.
  if (Summary.NamesResolved) {
    if (Summary.DocumentOpened) lines += DocumentLine();
    lines += ContentsLine();
    lines += Notices();
  }
  return lines + Summary.EndingAlerts;
}

void PostRunSummary() {
  SetExitNotes(SummaryLines());
}
