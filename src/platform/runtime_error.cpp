/*
 * Carries out the run-time error stop. RuntimeErrorStop holds back signals, formats the report and
 * the reason line, and passes both to the installed writer or to standard error. It then ends the
 * program through ExitProgram, with the number as exit code.
 */
#include "platform/runtime_error.h"

#include <cstdio>

#include "platform/file_failure.h"
#include "platform/process.h"

namespace {

RuntimeErrorWriter gWriter = nullptr;

}  // namespace

void SetRuntimeErrorWriter(RuntimeErrorWriter writer) {
  gWriter = writer;
}

const char* FormatRuntimeError(int number, std::uint16_t unit, std::uint16_t line,
                               char (&text)[40]) {
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", number % 1000, unit,
                      line);
  return text;
}

std::string RuntimeErrorReason(int number) {
  std::string reason(ProgramName());
  reason += ": ";
  // A failure recorded by the file layer takes the place of the generic text for the number.
  if (HasFileFailure()) return reason + FailureText(LastFileFailure());
  switch (number) {
    case kIoFileNotFound:
      return reason + "file not found";
    case kIoPathNotFound:
      return reason + "path not found";
    case kIoTooManyOpenFiles:
      return reason + "too many open files";
    case kIoAccessDenied:
      return reason + "access denied";
    case kIoReadPastEnd:
      return reason + "a read ended early";
    case kIoWriteIncomplete:
      return reason + "a write was not completed";
    default:
      return reason + "input/output error " + std::to_string(number);
  }
}

void RuntimeErrorStop(int number, std::uint16_t unit, std::uint16_t line) {
  // Held first, so that no signal starts another exit path while the report is being written.
  HoldTerminationSignals();
  char text[40];
  FormatRuntimeError(number, unit, line, text);
  const std::string reason = RuntimeErrorReason(number);
  if (gWriter != nullptr) {
    gWriter(text, reason.c_str());
  } else {
    (void)std::fprintf(stderr, "%s\n%s\n", text, reason.c_str());
  }
  ExitProgram(number);
}
