// The output side of the console: chooses terminal or headless mode at
// start and shows the cell buffer.
//
// Terminal mode draws the cells on the alternate screen, sending only the
// cells that differ from what the terminal already shows, at most once per
// kRedrawIntervalMs while the program runs, and always before it waits for
// input.
//
// Headless mode never writes a control sequence: the screen goes to
// standard error as plain text where the program waits for a person and
// when it ends, if it changed since it was last written. Standard output
// carries no screen text.
#include <algorithm>
#include <cstring>

#include "platform/process.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/console_internal.h"
#include "screen/cp437.h"

OutputState Output;
SignalSharedFlags Shared;

namespace {

constexpr long long kRedrawIntervalMs = 40;

// ---- Frame building (terminal mode) ----

void Emit(std::string_view bytes) {
  Frame& f = Output.Out;
  if (f.Length + bytes.size() > sizeof f.Bytes) {
    WriteToOutput(f.Bytes, f.Length);
    f.Length = 0;
  }
  std::memcpy(f.Bytes + f.Length, bytes.data(), bytes.size());
  f.Length += bytes.size();
}

void EmitNumber(int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) Emit(std::string_view(&digits[--count], 1));
}

void EmitMoveTo(int row, int column) {  // 1-based terminal position
  Emit("\x1b[");
  EmitNumber(row);
  Emit(";");
  EmitNumber(column);
  Emit("H");
}

// The PC colours 0-7 (black, blue, green, cyan, red, magenta, brown, grey)
// in ANSI order; 8-15 are their bright forms.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void EmitAttribute(std::uint8_t attr) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  Emit("\x1b[0;");
  EmitNumber(foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  Emit(";");
  EmitNumber(40 + kAnsiColour[background]);
  Emit("m");
}

void FlushFrame() {
  WriteToOutput(Output.Out.Bytes, Output.Out.Length);
  Output.Out.Length = 0;
}

// ---- Terminal mode drawing ----

// A terminal smaller than the screen shows the part that holds the cursor.
int ViewStart(int cursor, int shown, int total) {
  if (shown >= total) return 0;
  return std::clamp(cursor - shown, 0, total - shown);
}

void EmitChangedCells(int shownColumns, int shownRows, int columns) {
  int lastAttr = -1;
  int atRow = -1, atColumn = -1;  // where the terminal's cursor is, if known
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const Cell cell = Console.Cells[row + Output.ViewTop][column + Output.ViewLeft];
      Cell& shown = Output.Shown[row + Output.ViewTop][column + Output.ViewLeft];
      if (Output.ShownValid && shown.Char == cell.Char && shown.Attr == cell.Attr) continue;
      if (row != atRow || column != atColumn) EmitMoveTo(row + 1, column + 1);
      if (cell.Attr != lastAttr) EmitAttribute(cell.Attr);
      lastAttr = cell.Attr;
      Emit(Cp437Glyph(cell.Char));
      shown = cell;
      // A terminal may give a non-ASCII glyph another width; the next cell
      // then gets its own position. No autowrap: the last column stays put.
      const bool plain = cell.Char >= 32 && cell.Char < 127;
      atRow = row;
      atColumn = plain && column + 1 < columns ? column + 1 : -1;
    }
  }
  Output.ShownValid = true;
}

void DrawTerminalFrame() {
  int columns = kScreenColumns, rows = kScreenRows;
  TerminalSize(columns, rows);
  if (Shared.RedrawAll || columns != Output.TerminalColumns || rows != Output.TerminalRows) {
    Shared.RedrawAll = 0;
    Output.TerminalColumns = columns;
    Output.TerminalRows = rows;
    Output.ShownValid = false;
    Emit("\x1b[0m\x1b[2J");
  }
  const int shownColumns = std::min(columns, kScreenColumns);
  const int shownRows = std::min(rows, kScreenRows);
  if (shownColumns < kScreenColumns || shownRows < kScreenRows) Shared.TooSmall = 1;
  const int viewLeft = ViewStart(AbsoluteCursorColumn(), shownColumns, kScreenColumns);
  const int viewTop = ViewStart(AbsoluteCursorRow(), shownRows, kScreenRows);
  if (viewLeft != Output.ViewLeft || viewTop != Output.ViewTop) {
    Output.ViewLeft = viewLeft;
    Output.ViewTop = viewTop;
    Output.ShownValid = false;
  }

  const int cursorRow = AbsoluteCursorRow() - 1 - viewTop;
  const int cursorColumn = AbsoluteCursorColumn() - 1 - viewLeft;
  const bool cursorShown = Console.CursorVisible && cursorRow >= 0 && cursorRow < shownRows &&
                           cursorColumn >= 0 && cursorColumn < shownColumns;
  if (Output.ShownValid && !Console.Changed && !Shared.BellPending &&
      cursorShown == Output.CursorShown && cursorRow == Output.CursorRow &&
      cursorColumn == Output.CursorColumn) {
    return;
  }

  Emit("\x1b[?25l");
  EmitChangedCells(shownColumns, shownRows, columns);
  if (cursorShown) {
    EmitMoveTo(cursorRow + 1, cursorColumn + 1);
    Emit("\x1b[?25h");
  }
  Output.CursorShown = cursorShown;
  Output.CursorRow = cursorRow;
  Output.CursorColumn = cursorColumn;
  if (Shared.BellPending) Emit("\a");
  Shared.BellPending = 0;
  FlushFrame();
  Console.Changed = false;
  Output.LastDrawMs = MonotonicMilliseconds();
}

bool DrawIsPossible() {
  return Output.Mode == ConsoleMode::kTerminal && !Shared.Finished && !Shared.TerminalLent &&
         Shared.OnAlternateScreen;
}

}  // namespace

int AbsoluteCursorColumn() {
  return Console.WindowLeft + Console.CursorX - 1;
}
int AbsoluteCursorRow() {
  return Console.WindowTop + Console.CursorY - 1;
}

void DrawTerminal(bool runHook) {
  if (runHook) RunBeforeDrawHook();
  if (!DrawIsPossible()) return;
  // A stop or an exit signal must not land in the middle of a frame: its
  // handler writes to the terminal too.
  HoldSignals();
  DrawTerminalFrame();
  ReleaseSignals();
}

// ---- Headless mode ----

void WriteScreenToStandardError() {
  static char text[kPlainTextCapacity];
  RunBeforeDrawHook();
  if (!Console.Changed) return;
  Console.Changed = false;
  const std::size_t length = RenderPlainText(text, sizeof text);
  if (length == Output.LastTextLength && std::memcmp(text, Output.LastText, length) == 0) return;
  std::memcpy(Output.LastText, text, length);
  Output.LastTextLength = length;
  WriteToError(text, length);
}

// ---- The program's side ----

void StartConsole() {
  const bool inputClosed = ReserveStandardDescriptors();
  Output = OutputState{};
  Shared.Finished = 0;
  Shared.BellPending = 0;
  Shared.TooSmall = 0;
  Shared.OnAlternateScreen = 0;
  Shared.TerminalLent = 0;
  Shared.RedrawAll = 0;
  SetExitNotes({});
  Output.InputEnded = inputClosed && InputDescriptor() == 0;
  const int row = std::clamp(AbsoluteCursorRow(), 1, kScreenRows);
  const int column = std::clamp(AbsoluteCursorColumn(), 1, kScreenColumns);
  Console.TextAttr = static_cast<std::uint8_t>(Console.Cells[row - 1][column - 1].Attr & 0x7F);
  Output.Mode =
      InputIsTerminal() && OutputIsTerminal() ? ConsoleMode::kTerminal : ConsoleMode::kHeadless;
  InstallExitPath();
  if (Output.Mode != ConsoleMode::kTerminal) return;

  InstallResizeSignal();
  HoldSignals();
  EnterRawKeyboardMode();
  WriteToOutput(kEnterTerminal.data(), kEnterTerminal.size());
  Shared.OnAlternateScreen = 1;
  ReleaseSignals();
  DrawTerminal();
}

void ShowScreen() {
  if (Output.Mode == ConsoleMode::kTerminal) DrawTerminal();
}

void RefreshIfDue() {
  if (!DrawIsPossible() || Output.Drawing) return;
  if (MonotonicMilliseconds() - Output.LastDrawMs < kRedrawIntervalMs) return;
  DrawTerminal();
}

void SetBeforeDrawHook(BeforeDrawHook hook) {
  Output.Hook = hook;
}

// The hook writes cells, and a cell write may start a draw, which would run
// the hook again from inside itself: while it runs, no draw starts.
void RunBeforeDrawHook() {
  if (Output.Hook == nullptr || Output.Drawing) return;
  Output.Drawing = true;
  Output.Hook();
  Output.Drawing = false;
}

void NoteScreenWrite() {
  RefreshIfDue();
}

void RingBell() {
  if (Output.Mode != ConsoleMode::kTerminal) return;
  Shared.BellPending = 1;
  RefreshIfDue();
}
