// The four file names of a run: the document, found as named or with one of
// the usual extensions, and its companions beside it.
#include <string>
#include <string_view>

#include "contbld/driver/driver.h"
#include "contbld/driver/run_summary.h"
#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/popup.h"

DriverState Driver;

namespace {

constexpr std::int16_t kPromptFieldWidth = 25;

// Tried in this order after the name as given; Linux names are
// case-sensitive, so the lower-case forms come last.
constexpr std::string_view kDocumentExtensions[] = {".DOC", ".TXT", ".doc", ".txt"};

}  // namespace

PathName ChangeExtension(PathName& name, const ShortString<40>& extension) {
  name = ExpandPath(name);
  const std::size_t lastSeparator = name.rfind('/');
  const std::size_t componentStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  // The base name runs to the first dot of the last component, not the last.
  const std::size_t baseEnd = name.find('.', componentStart);
  PathName changed = name.substr(0, baseEnd);
  changed += extension.View();
  return changed;
}

bool FileExists(std::string_view name) {
  // Read access is enough: a read-only document still counts. A directory
  // fails to open and so counts as absent; so does a name too long for the
  // system, like a path that does not exist.
  FileHandle handle = kNoFile;
  if (OpenForReading(name, handle) != kIoOk) return false;
  CloseFile(handle);
  return true;
}

void ResolveFileNames() {
  if (ParamCount() >= 1) {
    Driver.DocumentName = ParamStr(1);
  } else {
    Prompt("Name of file to read", Driver.DocumentName, kPromptFieldWidth);
  }
  // Each call also turns DocumentName into its full path.
  Driver.ContentsName = ChangeExtension(Driver.DocumentName, ".ARD");
  Driver.IndexName = ChangeExtension(Driver.DocumentName, ".ARI");
  Driver.MakeFileName = ChangeExtension(Driver.DocumentName, ".MAK");

  // The reason given when none is found: the first candidate that is there
  // but could not be opened (no permission, not a regular file), else the
  // name as given, which is not there.
  FileFailure reason;
  bool telling = false;
  const auto found = [&](std::string_view name) {
    if (FileExists(name)) return true;
    const FileFailure& failure = LastFileFailure();
    if (!telling && (reason.Name.empty() || !IsMissingFile(failure))) {
      reason = failure;
      telling = !IsMissingFile(failure);
    }
    return false;
  };
  if (found(Driver.DocumentName)) return;
  for (const std::string_view extension : kDocumentExtensions) {
    Driver.DocumentName = ChangeExtension(Driver.DocumentName, ShortString<40>(extension));
    if (found(Driver.DocumentName)) return;
  }
  std::string text = FailureText(reason);
  if (!telling) text += " (nor with .DOC, .TXT, .doc or .txt)";
  constexpr std::string_view kNotFound = "Could not find text file!";
  NoteEndingAlert(kNotFound, text);
  PostRunSummary();
  Alert(kNotFound);
  ExitProgram(1);
}

bool OpenMakeFile() {
  const std::string_view given = ParamStr(2);
  if (ParamCount() >= 2 && FileExists(given)) {
    Driver.MakeFileName = given;
  } else {
    if (ParamCount() >= 2) {
      // Not used, and the summary says so and why.
      Summary.UnusedMakeFile = given;
      Summary.UnusedMakeFileReason = FailureReason(LastFileFailure());
    }
    if (!FileExists(Driver.MakeFileName)) {
      PathName lowerCase = Driver.MakeFileName;
      lowerCase = ChangeExtension(lowerCase, ".mak");
      if (FileExists(lowerCase)) Driver.MakeFileName = lowerCase;
    }
  }
  return OpenTextForReading(Driver.MakeFile, Driver.MakeFileName) == kIoOk;
}
