// The way out of the program, and the terminal given back and taken again.
//
// Every exit (return from main, ExitProgram, the run-time error stop, a
// caught termination signal) runs FinishConsole once, with the termination
// signals held back: the terminal is put back, the last screen is written as
// plain text on the normal screen (headless: to standard error, if it
// changed), and the exit notes follow on standard error. It may run inside
// a signal handler, so it uses fixed buffers and write(2) only.
//
// SIGTSTP sent from outside gives the terminal back before the program
// stops; once continued the program takes it again and redraws at once. A
// file read from the terminal itself gets the terminal in its line mode for
// as long as it is read.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "platform/runtime_error.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/console_internal.h"
#include "textutil/utf8.h"

namespace {

constexpr char kTooSmallNote[] =
    "(The terminal was smaller than 80x25 characters: the screen was shown cut to fit.)\n";

// The exit notes, in a fixed buffer that a signal handler can write out.
// The length is cleared while the text changes, so that a handler never
// writes half a change.
struct ExitNotes {
  char Text[65536];
  volatile sig_atomic_t Length;
};
ExitNotes Notes;

bool gAtExitRegistered = false;

void WriteExitNotes() {
  WriteToError(Notes.Text, static_cast<std::size_t>(Notes.Length));
}

void GiveTerminalBack() {
  RestoreKeyboardMode();
  if (!Shared.OnAlternateScreen) return;
  if (Shared.BellPending) WriteToOutput("\a", 1);
  Shared.BellPending = 0;
  WriteToOutput(kLeaveTerminal.data(), kLeaveTerminal.size());
  Shared.OnAlternateScreen = 0;
}

void TakeTerminalAgain() {
  ReenterRawKeyboardMode();
  WriteToOutput(kEnterTerminal.data(), kEnterTerminal.size());
  Shared.OnAlternateScreen = 1;
  // The terminal shows nothing of the program's screen any more.
  Shared.RedrawAll = 1;
}

void FinishConsole() {
  if (Shared.Finished) return;
  static char text[kPlainTextCapacity];
  if (Output.Mode == ConsoleMode::kTerminal) {
    GiveTerminalBack();
    WriteToOutput(text, RenderPlainText(text, sizeof text));
    if (Shared.TooSmall) WriteToError(kTooSmallNote, sizeof kTooSmallNote - 1);
  } else if (Console.Changed) {
    const std::size_t length = RenderPlainText(text, sizeof text);
    if (length != Output.LastTextLength || std::memcmp(text, Output.LastText, length) != 0) {
      WriteToError(text, length);
    }
  }
  WriteExitNotes();
  Shared.Finished = 1;
}

void ConsoleAtExit() {
  HoldTerminationSignals();
  FinishConsole();
}

// In the stop handler: nothing to give back while the terminal is lent or
// the console has finished.
void LeaveOnStop() {
  if (Output.Mode != ConsoleMode::kTerminal || Shared.Finished || Shared.TerminalLent) return;
  GiveTerminalBack();
}

// In the stop handler, once continued: a lent terminal gets its line mode
// again (the shell may have changed it), otherwise the program's screen
// comes back whole.
void EnterOnContinue() {
  if (Output.Mode != ConsoleMode::kTerminal || Shared.Finished) return;
  if (Shared.TerminalLent) {
    RestoreKeyboardMode();
    return;
  }
  TakeTerminalAgain();
  DrawTerminal(false);
}

// The report always starts on a line of its own, and on the whole screen:
// inside a small window (a progress box) it would wrap and scroll out of
// sight. The reason line goes to the exit notes, after the last screen.
void WriteRuntimeErrorReport(const char* report, const char* reason) {
  RunBeforeDrawHook();
  const int column = std::clamp(AbsoluteCursorColumn(), 1, kScreenColumns);
  const int row = std::clamp(AbsoluteCursorRow(), 1, kScreenRows);
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  GoTo(column, row);
  if (column > 1) WriteLineEnd();
  WriteText(report);
  WriteLineEnd();
  std::string note = PrintableText(reason);
  note += '\n';
  AddExitNote(note);
}

}  // namespace

void InstallExitPath() {
  SetExitHook(FinishConsole);
  if (!gAtExitRegistered) static_cast<void>(std::atexit(ConsoleAtExit));
  gAtExitRegistered = true;
  InstallTerminationHandlers();
  if (Output.Mode == ConsoleMode::kTerminal) InstallStopHandler(LeaveOnStop, EnterOnContinue);
  SetRuntimeErrorWriter(WriteRuntimeErrorReport);
}

void SetExitNotes(std::string_view lines) {
  Notes.Length = 0;
  const std::size_t length = std::min(lines.size(), sizeof Notes.Text);
  std::copy_n(lines.data(), length, Notes.Text);
  Notes.Length = static_cast<sig_atomic_t>(length);
}

void AddExitNote(std::string_view line) {
  const auto used = static_cast<std::size_t>(Notes.Length);
  const std::size_t length = std::min(line.size(), sizeof Notes.Text - used);
  std::copy_n(line.data(), length, Notes.Text + used);
  Notes.Length = static_cast<sig_atomic_t>(used + length);
}

bool LendTerminalForReading(int handle, std::string_view name) {
  if (Output.Mode != ConsoleMode::kTerminal || !IsInputTerminal(handle)) return false;
  HoldSignals();
  GiveTerminalBack();
  Shared.TerminalLent = 1;
  ReleaseSignals();
  std::string note(ProgramName());
  note += ": reading ";
  note += PrintableText(name);
  note += " from the terminal: type the text, then Ctrl-D at the start of a line\n";
  WriteToError(note.data(), note.size());
  return true;
}

void TakeTerminalBack() {
  if (!Shared.TerminalLent) return;
  HoldSignals();
  Shared.TerminalLent = 0;
  TakeTerminalAgain();
  ReleaseSignals();
  DrawTerminal();
}
