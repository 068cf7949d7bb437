// plaintxt sourcefile targetfile [options]
//
// The main sequence: defaults; the usage screen, the name error, or the
// options and the conversion; then the sign-off line on a cleared screen.
#include <cstdio>
#include <string_view>

#include "plaintxt/plaintxt.h"
#include "platform/process.h"
#include "screen/console.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);

  // --help, -h and --version answer on standard output, before any screen.
  const std::string_view answer = InfoRequestAnswer();
  if (!answer.empty()) {
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    ExitProgram(std::fflush(stdout) == 0 && written ? 0 : 1);
  }

  StartConsole();
  SetDefaults();
  int exitCode = 0;
  if (ParamCount() < 2) {
    ShowUsage();
  } else {
    Options.SourceName = ParamStr(1);
    Options.TargetName = ParamStr(2);
    if (!TargetNameAccepted()) {
      WriteText(kNameErrorMessage);
      WriteChar(7);
      WriteLineEnd();
      // The sign-off clears it away at once: show it first, so that the
      // reason for the failure is seen (on standard error when headless).
      ShowScreen();
      exitCode = 1;
    } else {
      if (ParamCount() > 2) ParseOptions();
      OpenFiles();
      FilterFile();
      CloseFiles();
    }
  }
  ClearWindow();
  WriteText(kSignOffLine);
  WriteLineEnd();
  ExitProgram(exitCode);
}
