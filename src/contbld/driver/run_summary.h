// What a person learns after a contbld run: a few lines on standard error,
// each beginning "contbld: ", after the program's last screen (on the normal
// screen when the run had a terminal). A run that got past the file names
// says what became of the document and the contents file and adds a notice
// for each thing that may have cost it entries; an alert that ended the run
// is repeated with the file and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct StoppedScan {
  std::uint16_t MakeFileLine = 0;
  char Command = 0;
  std::uint16_t DocumentLine = 0;  // the line the scan had come to
};

inline constexpr int kStopsListed = 8;

struct RunSummaryState {
  bool NamesResolved = false;
  bool DocumentOpened = false;
  std::uint64_t DocumentLines = 0;  // every line of the document, also those past 65,535
  bool IndexRebuilt = false;
  bool DocumentLfOnly = false;  // LF line ends but no CR: the document is one line
  bool MakeFileLfOnly = false;  // a make-file line holds an LF: it ends no line
  // The make file named on the command line, when another was used instead.
  std::string UnusedMakeFile;
  std::string UnusedMakeFileReason;
  StoppedScan Stops[kStopsListed];
  int StopCount = 0;  // may exceed kStopsListed
  bool ContentsWritten = false;
  std::uint16_t EntriesWritten = 0;
  std::uint16_t WordsWritten = 0;
  // "contbld: MESSAGE" and "contbld: NAME: reason" of the alerts that ended the run.
  std::string EndingAlerts;
};
// Tests start afresh with `Summary = RunSummaryState{}`.
extern RunSummaryState Summary;

// Looks at the open document: its number of lines, and whether it has LF
// line ends without a CR. Nothing here stops the run: it only informs.
void InspectDocument();
void NoteStoppedScan(std::uint16_t makeFileLine, char command, std::uint16_t documentLine);
// An alert that ends the run, with the reason given ("" for none).
void NoteEndingAlert(std::string_view message, std::string_view reason);
// "NAME: reason" of the file layer's last failure, "" when none is known.
std::string LastFailureText();

// The summary as the run stands, in the lines that the console writes at
// exit. Posted after each step of the run, so that every way out, a signal
// included, shows what was done.
std::string SummaryLines();
void PostRunSummary();
