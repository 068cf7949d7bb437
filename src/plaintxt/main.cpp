// plaintxt sourcefile targetfile [options]
//
// The main sequence: defaults; the usage screen, the name error, or the
// options and the conversion; then the sign-off line on a cleared screen.
#include <string>

#include "plaintxt/plaintxt.h"
#include "platform/process.h"
#include "screen/console.h"
#include "textutil/utf8.h"

namespace {

// The name error again after the last screen, with the reason.
void NoteNameError() {
  const std::string program = PrintableText(ProgramName());
  std::string notes = program + ": " + std::string(kNameErrorMessage) + "\n";
  notes += program + ": " + PrintableText(Options.TargetName) + ": ";
  notes += TargetNameProblem();
  notes += "\n";
  SetExitNotes(notes);
}

}  // namespace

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
      // The sign-off clears it away at once: in a terminal it is shown
      // first, and the exit notes repeat it with the reason.
      ShowScreen();
      NoteNameError();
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
