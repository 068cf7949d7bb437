// contbld's one straight run: names, old contents, line index, make file,
// new contents. Each failure that the run tests for ends in an alert and
// exit code 1.
#include <string_view>

#include "contbld/contents/contents_file.h"
#include "contbld/contents/contents_table.h"
#include "contbld/driver/driver.h"
#include "contbld/lineindex/line_index.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/runtime_error.h"
#include "platform/text_file.h"
#include "screen/console.h"
#include "screen/popup.h"

namespace {

[[noreturn]] void AlertAndExit(std::string_view message) {
  Alert(message);
  ExitProgram(1);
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
  // The old contents come first: the make file adds to them unless it
  // clears them. Nothing is written back before the end of the run.
  ReadContentsFile(Driver.ContentsName);
  if (!OpenIndexedDocument(Driver.DocumentName, Driver.IndexName)) {
    AlertAndExit("Could not open text file or index file!");
  }
  if (!OpenMakeFile()) AlertAndExit("Could not open make file!");
  ClearWindow();
  RunMakeFile();
  // A document whose own extension is the contents file's must never be
  // written over by its contents.
  if (IsSameFile(Driver.ContentsName, Driver.DocumentName) ||
      !WriteContentsFile(Driver.ContentsName, static_cast<std::int16_t>(Contents.EntryCount),
                         static_cast<std::int16_t>(Contents.WordCount))) {
    AlertAndExit("Could not create contents file!");
  }
  CloseOpenFiles();
  // The prompt for the document name leaves the cursor hidden.
  ShowCursor();
  return 0;
}
