// Helpers shared by the fuzz programs: a failure that libFuzzer records as a
// finding, a scratch directory, whole-file reads and writes, and a standard
// input that never holds a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Prints what went wrong and aborts, so that libFuzzer saves the input.
[[noreturn]] void FuzzFailure(const char* what, std::string_view detail = {});

#define FUZZ_CHECK(condition, detail)                                   \
  do {                                                                  \
    if (!(condition)) FuzzFailure("check failed: " #condition, detail); \
  } while (false)

// A directory of this process for the files of one input; made on first use
// under $TMPDIR (or /tmp) and removed at exit. Paths stay short: the
// programs keep file names in texts of 80 bytes.
const std::string& ScratchDirectory();
std::string ScratchPath(std::string_view name);

void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);
// The names in the scratch directory, sorted and separated by blanks, for
// checks that nothing was left behind.
std::string ListScratchDirectory();

// Points standard input at /dev/null: a headless console then never sees a
// key waiting and never waits for one.
void DetachStandardInput();

// Makes the program's own ways of stopping (the run-time error report, any
// ExitProgram) abort instead, so that libFuzzer keeps the input that caused
// them, and gives SIGINT, SIGTERM, SIGHUP and SIGQUIT their default action
// again. Called at start-up, after the console has been started.
void TreatProgramStopAsFinding();

// The bytes as text with the unprintable ones escaped, for failure messages.
std::string Escaped(std::string_view bytes);

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}
