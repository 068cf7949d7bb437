/*
 * Keeps the latest file failure as a name with either a system error number or a text reason, and
 * can name a descriptor by the file registered for it. Each note replaces the one before, so only
 * the latest failure survives until ClearFileFailure. NameOpenFile belongs right after an open and
 * ForgetOpenFile at its close, so that a reused descriptor is not reported under an earlier name.
 */
#include "platform/file_failure.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "textutil/utf8.h"

namespace {

// Noted tells "no failure" apart from a failure whose fields happen to be empty.
struct FailureState {
  bool Noted = false;
  FileFailure Last;
  // Names of the open files by descriptor; a descriptor beyond the table
  // is named by its number.
  std::array<std::string, 256> OpenNames;
};

FailureState gFailures;

// A negative, unregistered or too-high descriptor falls back to its number, for example "file
// descriptor 300".
std::string HandleName(int handle) {
  if (handle >= 0 && static_cast<std::size_t>(handle) < gFailures.OpenNames.size() &&
      !gFailures.OpenNames[static_cast<std::size_t>(handle)].empty()) {
    return gFailures.OpenNames[static_cast<std::size_t>(handle)];
  }
  return "file descriptor " + std::to_string(handle);
}

void Note(std::string name, int systemError, std::string_view reason) {
  gFailures.Noted = true;
  gFailures.Last.Name = std::move(name);
  gFailures.Last.SystemError = systemError;
  gFailures.Last.Reason.assign(reason);
}

}  // namespace

void NoteFileFailure(std::string_view name, int systemError) {
  Note(std::string(name), systemError, {});
}

void NoteFileFailure(std::string_view name, std::string_view reason) {
  Note(std::string(name), 0, reason);
}

void NoteHandleFailure(int handle, int systemError) {
  Note(HandleName(handle), systemError, {});
}

void NoteHandleFailure(int handle, std::string_view reason) {
  Note(HandleName(handle), 0, reason);
}

// Descriptors outside 0 to 255 are not recorded, so their failures are named by number.
void NameOpenFile(int handle, std::string_view name) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= gFailures.OpenNames.size()) return;
  gFailures.OpenNames[static_cast<std::size_t>(handle)].assign(name);
}

void ForgetOpenFile(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= gFailures.OpenNames.size()) return;
  gFailures.OpenNames[static_cast<std::size_t>(handle)].clear();
}

void ClearFileFailure() {
  gFailures.Noted = false;
  gFailures.Last = FileFailure{};
}

bool HasFileFailure() {
  return gFailures.Noted;
}

const FileFailure& LastFileFailure() {
  return gFailures.Last;
}

// ENOTDIR counts as missing because it means some part of the path is not a directory.
bool IsMissingFile(const FileFailure& failure) {
  return failure.SystemError == ENOENT || failure.SystemError == ENOTDIR;
}

// A system error wins over the text. The reason overloads store 0, so their text is what gets
// returned.
std::string FailureReason(const FileFailure& failure) {
  if (failure.SystemError != 0) return std::strerror(failure.SystemError);
  return failure.Reason;
}

// The name passes through PrintableText, while the reason is used as it is.
std::string FailureText(const FileFailure& failure) {
  return PrintableText(failure.Name) + ": " + FailureReason(failure);
}
