/*
 * Provides the fuzz programs with a per-process scratch directory, whole-file reads and writes, a
 * sorted directory listing, and failure reporting that ends in abort. ScratchDirectory makes the
 * directory lazily with mkdtemp under TMPDIR or /tmp and registers RemoveScratch to empty and
 * delete it at exit. ScratchPath and ListScratchDirectory call ScratchDirectory themselves, so any
 * of them may come first. TreatProgramStopAsFinding routes the program's exit hook and run-time
 * error writer here, so its own stops abort instead.
 */
#include "fuzz_support.h"

#include "platform/process.h"
#include "platform/runtime_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Stays empty until ScratchDirectory makes the directory; RemoveScratch then has nothing to
// remove.
std::string scratch;

void RemoveScratch() {
  if (scratch.empty()) return;
  if (DIR* dir = opendir(scratch.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // rmdir below fails on a directory that still holds entries, so each file is unlinked first.
      if (name != "." && name != "..") unlink((scratch + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(scratch.c_str());
}

std::string ScratchParent() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

void WriteReportToStandardError(const char* report, const char* reason) {
  std::fprintf(stderr, "\n%s\n%s\n", report, reason);
}

// Runs in place of the program's exit: async-signal-safe calls only.
void AbortOnProgramStop() {
  static const char kMessage[] = "\n==== FUZZ FINDING: the program stopped itself (see above)\n";
  // The size minus one leaves out the terminating NUL of the array.
  const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  static_cast<void>(written);
  std::abort();
}

}  // namespace

void FuzzFailure(const char* what, std::string_view detail) {
  std::fprintf(stderr, "\n==== FUZZ INVARIANT BROKEN: %s\n", what);
  if (!detail.empty())
    std::fprintf(stderr, "     %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

const std::string& ScratchDirectory() {
  if (scratch.empty()) {
    std::string pattern = ScratchParent() + "/fz-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) FuzzFailure("cannot make a scratch directory", pattern);
    scratch = name.data();
    // Registered once only, because this branch runs only while scratch is still empty.
    std::atexit(RemoveScratch);
  }
  return scratch;
}

std::string ScratchPath(std::string_view name) {
  std::string path = ScratchDirectory() + "/" + std::string(name);
  // The programs keep file names in texts of 80 bytes.
  if (path.size() > 70)
    FuzzFailure("the scratch path is too long for the programs; set TMPDIR", path);
  return path;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, which flushes, so errors that show only on the flush are caught too.
  if (!out) FuzzFailure("cannot write a scratch file", path);
}

std::string ReadWholeFile(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) FuzzFailure("cannot read a file", path);
  std::string bytes;
  char block[16384];
  for (;;) {
    // read may return fewer bytes than asked for; only 0 means end of file.
    const ssize_t got = read(file, block, sizeof block);
    if (got < 0) FuzzFailure("cannot read a file", path);
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  close(file);
  return bytes;
}

std::string ListScratchDirectory() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(ScratchDirectory().c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // Sorted so the result compares as one fixed string, such as "doc.ARI doc.txt", whatever order
  // readdir gives.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

void DetachStandardInput() {
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0) FuzzFailure("cannot open /dev/null");
  // If standard input was closed, open returns 0 and the descriptor already is standard input, so
  // it must not be closed.
  if (null != STDIN_FILENO) {
    dup2(null, STDIN_FILENO);
    close(null);
  }
}

void TreatProgramStopAsFinding() {
  SetExitHook(AbortOnProgramStop);
  SetRuntimeErrorWriter(WriteReportToStandardError);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    std::signal(signalNumber, SIG_DFL);
}

std::string Escaped(std::string_view bytes) {
  std::ostringstream out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so an input holding the text \x0A cannot be confused with
    // the escaped byte 0x0A.
    if (byte >= 32 && byte < 127 && byte != '\\') {
      out << c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out << code;
    }
  }
  return out.str();
}
