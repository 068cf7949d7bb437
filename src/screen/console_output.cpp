// The output side of the console: chooses terminal or headless mode at
// start, shows the cell buffer, reads keys and lines, and cleans up on every
// way out of the program.
//
// Terminal mode draws the cells on the alternate screen, sending only the
// cells that differ from what the terminal already shows, at most once per
// kRedrawIntervalMs while the program runs, and always before it waits for
// input. At exit the terminal is put back and the last screen is written as
// plain text on the normal screen.
//
// Headless mode never writes a control sequence: the screen goes to
// standard error as plain text whenever the program waits for input or
// ends, if it changed since it was last written. Keys and lines are the
// bytes of standard input; standard output carries no screen text.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/runtime_error.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/console_internal.h"
#include "screen/cp437.h"

namespace {

constexpr long long kRedrawIntervalMs = 40;
// How long the rest of a key sequence may take after its Esc.
constexpr int kSequenceWaitMs = 30;

struct Frame {
  char Bytes[65536];
  std::size_t Length = 0;
};

struct OutputState {
  ConsoleMode Mode = ConsoleMode::kHeadless;
  bool Finished = false;
  bool Drawing = false;  // the before-draw hook may write cells: no redraw from inside a draw
  BeforeDrawHook Hook = nullptr;

  // Input.
  bool InputEnded = false;
  int Lookahead = -1;              // headless: a byte taken by KeyPressed
  unsigned char Pending[64] = {};  // terminal: bytes read but not decoded yet
  int PendingLength = 0;
  std::uint8_t Keys[64] = {};  // terminal: decoded key codes
  int KeyHead = 0, KeyCount = 0;

  // Headless: the text last written to standard error.
  char LastText[kPlainTextCapacity] = {};
  std::size_t LastTextLength = 0;

  // Terminal: what the terminal shows now.
  Cell Shown[kScreenRows][kScreenColumns];
  bool ShownValid = false;
  int TerminalColumns = 0, TerminalRows = 0;
  int ViewLeft = 0, ViewTop = 0;  // the first screen column and row shown, 0-based
  bool TooSmall = false;          // the terminal was ever smaller than the screen
  bool BellPending = false;
  bool CursorShown = false;
  int CursorRow = -1, CursorColumn = -1;  // as last drawn, relative to the view
  long long LastDrawMs = 0;
  long long LastKeyPollMs = -1;
  Frame Out;
};

OutputState Output;
bool gAtExitRegistered = false;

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

int AbsoluteCursorColumn() {
  return Console.WindowLeft + Console.CursorX - 1;
}
int AbsoluteCursorRow() {
  return Console.WindowTop + Console.CursorY - 1;
}

// A terminal smaller than the screen shows the part that holds the cursor.
int ViewStart(int cursor, int shown, int total) {
  if (shown >= total) return 0;
  return std::clamp(cursor - shown, 0, total - shown);
}

void RunBeforeDrawHook() {
  if (Output.Hook == nullptr || Output.Drawing) return;
  Output.Drawing = true;
  Output.Hook();
  Output.Drawing = false;
}

void DrawTerminal() {
  RunBeforeDrawHook();
  int columns = kScreenColumns, rows = kScreenRows;
  TerminalSize(columns, rows);
  if (columns != Output.TerminalColumns || rows != Output.TerminalRows) {
    Output.TerminalColumns = columns;
    Output.TerminalRows = rows;
    Output.ShownValid = false;
    Emit("\x1b[0m\x1b[2J");
  }
  const int shownColumns = std::min(columns, kScreenColumns);
  const int shownRows = std::min(rows, kScreenRows);
  if (shownColumns < kScreenColumns || shownRows < kScreenRows) Output.TooSmall = true;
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
  if (Output.ShownValid && !Console.Changed && !Output.BellPending &&
      cursorShown == Output.CursorShown && cursorRow == Output.CursorRow &&
      cursorColumn == Output.CursorColumn) {
    return;
  }

  Emit("\x1b[?25l");
  int lastAttr = -1;
  int atRow = -1, atColumn = -1;  // where the terminal's cursor is, if known
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      const Cell cell = Console.Cells[row + viewTop][column + viewLeft];
      Cell& shown = Output.Shown[row + viewTop][column + viewLeft];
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

  if (cursorShown) {
    EmitMoveTo(cursorRow + 1, cursorColumn + 1);
    Emit("\x1b[?25h");
  }
  Output.CursorShown = cursorShown;
  Output.CursorRow = cursorRow;
  Output.CursorColumn = cursorColumn;
  if (Output.BellPending) Emit("\a");
  Output.BellPending = false;
  FlushFrame();
  Console.Changed = false;
  Output.LastDrawMs = MonotonicMilliseconds();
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

// ---- Exit ----

constexpr char kLeaveTerminal[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr char kTooSmallNote[] =
    "(The terminal was smaller than 80x25 characters: the screen was shown cut to fit.)\n";

// Runs once on every way out, possibly inside a signal handler: fixed
// buffers and write(2) only.
void FinishConsole() {
  if (Output.Finished) return;
  Output.Finished = true;
  static char text[kPlainTextCapacity];
  if (Output.Mode == ConsoleMode::kTerminal) {
    RestoreKeyboardMode();
    if (Output.BellPending) WriteToOutput("\a", 1);
    WriteToOutput(kLeaveTerminal, sizeof kLeaveTerminal - 1);
    WriteToOutput(text, RenderPlainText(text, sizeof text));
    if (Output.TooSmall) WriteToError(kTooSmallNote, sizeof kTooSmallNote - 1);
    return;
  }
  if (!Console.Changed) return;
  const std::size_t length = RenderPlainText(text, sizeof text);
  if (length == Output.LastTextLength && std::memcmp(text, Output.LastText, length) == 0) return;
  WriteToError(text, length);
}

// The report goes at the cursor, but on the whole screen: inside a small
// window (a progress box) it would wrap and scroll out of sight. When the
// rest of the row cannot hold it, it starts on the next row, in one piece.
void WriteRuntimeErrorReport(const char* report) {
  RunBeforeDrawHook();
  const int column = std::clamp(AbsoluteCursorColumn(), 1, kScreenColumns);
  const int row = std::clamp(AbsoluteCursorRow(), 1, kScreenRows);
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  GoTo(column, row);
  if (column > 1 && column - 1 + static_cast<int>(std::strlen(report)) > kScreenColumns) {
    WriteLineEnd();
  }
  WriteText(report);
  WriteLineEnd();
}

// ---- Terminal mode keys ----

void QueueKey(std::uint8_t code) {
  if (Output.KeyCount == static_cast<int>(sizeof Output.Keys)) return;  // typed far ahead: dropped
  Output.Keys[(Output.KeyHead + Output.KeyCount) % sizeof Output.Keys] = code;
  ++Output.KeyCount;
}

std::uint8_t TakeKey() {
  const std::uint8_t code = Output.Keys[Output.KeyHead];
  Output.KeyHead = (Output.KeyHead + 1) % static_cast<int>(sizeof Output.Keys);
  --Output.KeyCount;
  return code;
}

void DecodePending(bool final) {
  int start = 0;
  while (start < Output.PendingLength) {
    const std::string_view rest(reinterpret_cast<const char*>(Output.Pending) + start,
                                static_cast<std::size_t>(Output.PendingLength - start));
    const DecodedKey key = DecodeKey(rest, final);
    if (key.Consumed == 0) break;
    for (int i = 0; i < key.Count; ++i) QueueKey(key.Codes[i]);
    start += key.Consumed;
  }
  std::memmove(Output.Pending, Output.Pending + start,
               static_cast<std::size_t>(Output.PendingLength - start));
  Output.PendingLength -= start;
}

// Reads what the terminal has sent and decodes it; a sequence cut short is
// given a moment to complete before it counts as typed alone (a lone Esc).
void ReadTerminalInput() {
  const int room = static_cast<int>(sizeof Output.Pending) - Output.PendingLength;
  const int got = ReadInput(Output.Pending + Output.PendingLength, room);
  if (got <= 0) {
    Output.InputEnded = true;
    DecodePending(true);
    return;
  }
  Output.PendingLength += got;
  DecodePending(false);
  while (Output.PendingLength > 0) {
    if (WaitForInput(kSequenceWaitMs) != InputWait::kReady) {
      DecodePending(true);
      return;
    }
    const int more = ReadInput(Output.Pending + Output.PendingLength,
                               static_cast<int>(sizeof Output.Pending) - Output.PendingLength);
    if (more <= 0) {
      Output.InputEnded = true;
      DecodePending(true);
      return;
    }
    Output.PendingLength += more;
    DecodePending(Output.PendingLength == static_cast<int>(sizeof Output.Pending));
  }
}

bool TerminalKeyPressed() {
  if (Output.KeyCount > 0) return true;
  if (Output.InputEnded) return false;
  // A scan asks between every two lines; the terminal is asked at most once
  // a millisecond, which no typist notices and which keeps the scan's pace.
  const long long now = MonotonicMilliseconds();
  if (now == Output.LastKeyPollMs) return false;
  Output.LastKeyPollMs = now;
  if (WaitForInput(0) == InputWait::kReady) ReadTerminalInput();
  return Output.KeyCount > 0;
}

std::uint8_t TerminalReadKey() {
  for (;;) {
    if (Output.KeyCount > 0) return TakeKey();
    if (Output.InputEnded) return 13;
    if (ResizeSignalled()) DrawTerminal();
    switch (WaitForInput(-1)) {
      case InputWait::kReady:
        ReadTerminalInput();
        break;
      case InputWait::kEnd:
        Output.InputEnded = true;
        break;
      case InputWait::kNothing:
        break;
    }
  }
}

// ---- Headless keys ----

bool HeadlessKeyPressed() {
  if (Output.Lookahead >= 0) return true;
  if (Output.InputEnded) return false;
  const InputWait wait = WaitForInput(0);
  if (wait == InputWait::kNothing) return false;
  unsigned char byte = 0;
  if (wait == InputWait::kEnd || ReadInput(&byte, 1) <= 0) {
    Output.InputEnded = true;
    return false;
  }
  Output.Lookahead = byte;
  return true;
}

// The next byte of standard input, or -1 at its end. One byte at a time:
// the program itself may read standard input as a file later.
int HeadlessNextByte() {
  if (Output.Lookahead >= 0) {
    const int byte = Output.Lookahead;
    Output.Lookahead = -1;
    return byte;
  }
  if (Output.InputEnded) return -1;
  unsigned char byte = 0;
  if (ReadInput(&byte, 1) <= 0) {
    Output.InputEnded = true;
    return -1;
  }
  return byte;
}

// ---- Line input ----

void EraseLastEcho() {
  if (Console.CursorX > 1) {
    --Console.CursorX;
  } else if (Console.CursorY > 1) {
    --Console.CursorY;
    Console.CursorX = Console.WindowRight - Console.WindowLeft + 1;
  } else {
    return;
  }
  WriteCellChar(AbsoluteCursorColumn(), AbsoluteCursorRow(), ' ');
  WriteCellAttr(AbsoluteCursorColumn(), AbsoluteCursorRow(), Console.TextAttr);
}

std::string TerminalReadLine(std::size_t capacity) {
  std::string line;
  for (;;) {
    const std::uint8_t key = ReadKey();
    if (key == 13) break;
    if (key == 0) {
      ReadKey();  // the scan code of a key without a character
    } else if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEcho();
      }
    } else if (key >= 32 && line.size() < capacity) {
      line.push_back(static_cast<char>(key));
      WriteGlyph(key);
    }
  }
  WriteLineEnd();
  return line;
}

std::string HeadlessReadLine(std::size_t capacity) {
  ShowScreen();
  std::string line;
  bool carriageReturn = false;  // a CR held back until the next byte shows whether LF follows
  for (int byte = HeadlessNextByte(); byte >= 0 && byte != '\n'; byte = HeadlessNextByte()) {
    if (carriageReturn && line.size() < capacity) line.push_back('\r');
    carriageReturn = byte == '\r';
    if (!carriageReturn && line.size() < capacity) line.push_back(static_cast<char>(byte));
  }
  if (carriageReturn && Output.InputEnded && line.size() < capacity) line.push_back('\r');
  WriteGlyphs(line);
  WriteLineEnd();
  return line;
}

void ConsoleAtExit() {
  FinishConsole();
}

}  // namespace

void StartConsole() {
  const bool inputClosed = ReserveStandardDescriptors();
  Output = OutputState{};
  Output.InputEnded = inputClosed && InputDescriptor() == 0;
  const int row = std::clamp(AbsoluteCursorRow(), 1, kScreenRows);
  const int column = std::clamp(AbsoluteCursorColumn(), 1, kScreenColumns);
  Console.TextAttr = static_cast<std::uint8_t>(Console.Cells[row - 1][column - 1].Attr & 0x7F);
  Output.Mode =
      InputIsTerminal() && OutputIsTerminal() ? ConsoleMode::kTerminal : ConsoleMode::kHeadless;

  SetExitHook(FinishConsole);
  if (!gAtExitRegistered) static_cast<void>(std::atexit(ConsoleAtExit));
  gAtExitRegistered = true;
  InstallTerminationHandlers();
  SetRuntimeErrorWriter(WriteRuntimeErrorReport);

  if (Output.Mode == ConsoleMode::kTerminal) {
    EnterRawKeyboardMode();
    InstallResizeSignal();
    // Alternate screen, no autowrap (the last column of the last row must
    // not scroll the terminal), cleared.
    Emit("\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J");
    DrawTerminal();
  }
}

ConsoleMode CurrentConsoleMode() {
  return Output.Mode;
}

void ShowScreen() {
  if (Output.Finished) return;
  if (Output.Mode == ConsoleMode::kTerminal) {
    DrawTerminal();
  } else {
    WriteScreenToStandardError();
  }
}

void RefreshIfDue() {
  if (Output.Mode != ConsoleMode::kTerminal || Output.Finished || Output.Drawing) return;
  if (MonotonicMilliseconds() - Output.LastDrawMs < kRedrawIntervalMs) return;
  DrawTerminal();
}

void SetBeforeDrawHook(BeforeDrawHook hook) {
  Output.Hook = hook;
}

void NoteScreenWrite() {
  if (Output.Mode == ConsoleMode::kTerminal) RefreshIfDue();
}

void RingBell() {
  if (Output.Mode != ConsoleMode::kTerminal) return;
  Output.BellPending = true;
  RefreshIfDue();
}

bool KeyPressed() {
  if (Output.Mode == ConsoleMode::kTerminal) {
    RefreshIfDue();
    return TerminalKeyPressed();
  }
  return HeadlessKeyPressed();
}

std::uint8_t ReadKey() {
  if (Output.Mode == ConsoleMode::kTerminal) {
    DrawTerminal();
    return TerminalReadKey();
  }
  ShowScreen();
  const int byte = HeadlessNextByte();
  return byte < 0 ? 13 : static_cast<std::uint8_t>(byte);
}

std::string ReadLine(std::size_t capacity) {
  if (Output.Mode == ConsoleMode::kTerminal) return TerminalReadLine(capacity);
  return HeadlessReadLine(capacity);
}
