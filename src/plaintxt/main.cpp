// plaintxt sourcefile targetfile [options]
//
// The main sequence: defaults; the usage screen, the name error, or the
// options and the conversion; then the sign-off line on a cleared screen.
#include "plaintxt/plaintxt.h"
#include "platform/process.h"
#include "screen/console.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);

  AnswerInformationRequests();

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
