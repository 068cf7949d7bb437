// The run-time error stop: an input/output failure that the program does not
// handle itself ends it at once with "Runtime error NNN at UUUU:LLLL." and
// the number NNN as exit code. UUUU names the source unit below and LLLL is
// the line of the failing call in that unit, both in hexadecimal, so that a
// maintainer can go straight from a report to the call. A line for the user
// follows it: "PROGRAM: NAME: reason", the file and the system's reason.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_error.h"

enum SourceUnit : std::uint16_t {
  kUnitPlaintxtFilter = 0x0071,
  kUnitContbldDriver = 0x0011,
  kUnitContbldMakeFile = 0x0012,
  kUnitLineIndex = 0x0021,
  kUnitLineFetch = 0x0023,
  kUnitContentsFile = 0x0032,
};

// Writes the report (on a line of its own) where the user sees it, and the
// reason line after the program's last screen; the console installs one at
// start. Without one both go to standard error.
using RuntimeErrorWriter = void (*)(const char* report, const char* reason);
void SetRuntimeErrorWriter(RuntimeErrorWriter writer);

// The report text, without the line end: "Runtime error 101 at 0071:00A3."
const char* FormatRuntimeError(int number, std::uint16_t unit, std::uint16_t line,
                               char (&text)[40]);

// The reason line, without the line end: "plaintxt: /tmp/out.txt: No space
// left on device", from the file layer's last failure; without one, what
// the number means.
std::string RuntimeErrorReason(int number);

// Writes the report and its reason, then ends the program with `number` as
// exit code. Termination signals are held back from the start. Open files
// are not flushed.
[[noreturn]] void RuntimeErrorStop(int number, std::uint16_t unit, std::uint16_t line);

// Stops with the report when `error` is a failure.
#define STOP_ON_IO_ERROR(error, unit)                                                    \
  do {                                                                                   \
    const int stopOnIoErrorCode = (error);                                               \
    if (stopOnIoErrorCode != kIoOk)                                                      \
      RuntimeErrorStop(stopOnIoErrorCode, (unit), static_cast<std::uint16_t>(__LINE__)); \
  } while (false)
