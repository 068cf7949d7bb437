// The last failure of the file layer: which file, and the system's reason.
// Every failing operation of files.h notes it, so that the message that
// follows a failure can name the file and say why, as Linux tools do
// ("plaintxt: /tmp/out.txt: No space left on device").
#pragma once

#include <string>
#include <string_view>

struct FileFailure {
  std::string Name;     // the file as the program named it
  int SystemError = 0;  // the errno of the failed call; 0 when Reason says it
  std::string Reason;   // the program's own reason, where no errno fits
};

// Notes a failure on a named file: with the system's error number, or with
// a reason of the program's own ("not a regular file").
void NoteFileFailure(std::string_view name, int systemError);
void NoteFileFailure(std::string_view name, std::string_view reason);
// The same for an open file: it is named by the name it was opened under.
void NoteHandleFailure(int handle, int systemError);
void NoteHandleFailure(int handle, std::string_view reason);
// The name an open file goes by in failure messages, until it is closed.
void NameOpenFile(int handle, std::string_view name);
void ForgetOpenFile(int handle);

void ClearFileFailure();
bool HasFileFailure();
const FileFailure& LastFileFailure();
// True when the failure says that the file (or a directory on its way) is not there.
bool IsMissingFile(const FileFailure& failure);
// The system's text for the error number, or the program's own reason.
std::string FailureReason(const FileFailure& failure);
// "NAME: reason", the name in printable form.
std::string FailureText(const FileFailure& failure);
