// contbld's one straight run: names, old contents, line index, make file,
// new contents. Each failure that the run tests for ends in an alert and
// exit code 1; the summary after the run says what was done, and repeats
// the alert with the file and the reason.
#include <string_view>

#include "contbld/contents/contents_file.h"
#include "contbld/contents/contents_table.h"
#include "contbld/driver/driver.h"
#include "contbld/driver/run_summary.h"
#include "contbld/lineindex/line_index.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/runtime_error.h"
#include "platform/text_file.h"
#include "screen/console.h"
#include "screen/popup.h"

namespace {

[[noreturn]] void AlertAndExit(std::string_view message, std::string_view reason) {
  NoteEndingAlert(message, reason);
  PostRunSummary();
  Alert(message);
  ExitProgram(1);
}

void OpenDocumentAndIndex() {
  ClearFileFailure();
  if (OpenIndexedDocument(Driver.DocumentName, Driver.IndexName)) {
    InspectDocument();
    PostRunSummary();
    return;
  }
  constexpr std::string_view kNotOpened = "Could not open text file or index file!";
  // A failed build has had its own alert; its reason is the reason of both.
  if (LineIndex.Build == IndexBuild::kFailed) {
    NoteEndingAlert("Could not create index!", LastFailureText());
    AlertAndExit(kNotOpened, {});
  }
  AlertAndExit(kNotOpened, LastFailureText());
}

void WriteContents() {
  constexpr std::string_view kNotCreated = "Could not create contents file!";
  ClearFileFailure();
  // A document whose own extension is the contents file's must never be
  // written over by its contents.
  if (IsSameFile(Driver.ContentsName, Driver.DocumentName)) {
    NoteFileFailure(Driver.ContentsName, "is the document itself");
    AlertAndExit(kNotCreated, LastFailureText());
  }
  if (!WriteContentsFile(Driver.ContentsName, static_cast<std::int16_t>(Contents.EntryCount),
                         static_cast<std::int16_t>(Contents.WordCount))) {
    AlertAndExit(kNotCreated, LastFailureText());
  }
  Summary.ContentsWritten = true;
  Summary.EntriesWritten = Contents.EntryCount;
  Summary.WordsWritten = Contents.WordCount;
  PostRunSummary();
}

void CloseOpenFiles() {
  STOP_ON_IO_ERROR(CloseFile(LineIndex.DocumentFile), kUnitContbldDriver);
  LineIndex.DocumentFile = kNoFile;
  STOP_ON_IO_ERROR(CloseFile(LineIndex.IndexFile), kUnitContbldDriver);
  LineIndex.IndexFile = kNoFile;
  STOP_ON_IO_ERROR(CloseTextReader(Driver.MakeFile), kUnitContbldDriver);
}

}  // namespace

int RunContbld() {
  ResolveFileNames();
  Summary.NamesResolved = true;
  PostRunSummary();
  // The old contents come first: the make file adds to them unless it
  // clears them. Nothing is written back before the end of the run.
  ReadContentsFile(Driver.ContentsName);
  OpenDocumentAndIndex();
  ClearFileFailure();
  if (!OpenMakeFile()) AlertAndExit("Could not open make file!", LastFailureText());
  PostRunSummary();
  ClearWindow();
  RunMakeFile();
  PostRunSummary();
  WriteContents();
  CloseOpenFiles();
  // The prompt for the document name leaves the cursor hidden.
  ShowCursor();
  return 0;
}
