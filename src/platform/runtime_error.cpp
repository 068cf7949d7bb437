#include "platform/runtime_error.h"

#include <cstdio>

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

void RuntimeErrorStop(int number, std::uint16_t unit, std::uint16_t line) {
  char text[40];
  FormatRuntimeError(number, unit, line, text);
  if (gWriter != nullptr) {
    gWriter(text);
  } else {
    (void)std::fprintf(stderr, "%s\n", text);
  }
  ExitProgram(number);
}
