// The cell operations of the console: everything that changes the buffer,
// the window, the cursor and the attributes. Showing the buffer is the
// business of console_output.cpp.
#include <algorithm>

#include "screen/console.h"
#include "screen/console_internal.h"
#include "screen/cp437.h"

// The one console state that every operation below reads and changes; the input and exit code use
// its cursor, window and Changed flag too.
ConsoleState Console;

namespace {

// Window corners are inclusive, so a window from column 1 to 80 is 80 wide.
int WindowWidth() {
  return Console.WindowRight - Console.WindowLeft + 1;
}
int WindowHeight() {
  return Console.WindowBottom - Console.WindowTop + 1;
}

bool InsideScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// Converts 1-based screen positions to the 0-based array without any bounds check; callers check
// with InsideScreen first or pass positions inside the window.
Cell& CellAt(int column, int row) {
  return Console.Cells[row - 1][column - 1];
}
Cell& CursorCell() {
  // The cursor is window-relative: with WindowLeft 10 and CursorX 1 this is screen column 10.
  return CellAt(Console.WindowLeft + Console.CursorX - 1, Console.WindowTop + Console.CursorY - 1);
}

void BlankWindowRow(int row) {
  std::fill_n(&CellAt(Console.WindowLeft, row), WindowWidth(), Cell{' ', Console.TextAttr});
}

// Rows are copied top to bottom, so each source row is read before it is overwritten; only the
// window's columns move, and the freed bottom row is blanked in the current attribute.
void ScrollWindowUp() {
  for (int row = Console.WindowTop; row < Console.WindowBottom; ++row) {
    std::copy_n(&CellAt(Console.WindowLeft, row + 1), WindowWidth(),
                &CellAt(Console.WindowLeft, row));
  }
  BlankWindowRow(Console.WindowBottom);
}

// On the window's last row the cursor stays where it is and the contents scroll up instead.
void LineFeed() {
  if (Console.CursorY < WindowHeight()) {
    ++Console.CursorY;
  } else {
    ScrollWindowUp();
  }
}

// Places one glyph at the cursor and moves on, wrapping and scrolling.
void PutGlyph(std::uint8_t c) {
  // The glyph is written before the cursor moves: in a window 80 wide with CursorX 80, the cell at
  // column 80 is filled, then CursorX becomes 1 and a line feed follows.
  CursorCell() = Cell{c, Console.TextAttr};
  if (Console.CursorX < WindowWidth()) {
    ++Console.CursorX;
  } else {
    Console.CursorX = 1;
    LineFeed();
  }
}

// Backspace never wraps to the row above; CR and LF each move along one axis only.
void PutChar(std::uint8_t c) {
  switch (c) {
    case 7:
      RingBell();
      break;
    case 8:
      if (Console.CursorX > 1) --Console.CursorX;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      Console.CursorX = 1;
      break;
    default:
      PutGlyph(c);
      break;
  }
}

bool ActsAsControl(char c) {
  return c == 7 || c == 8 || c == 10 || c == 13;
}

// Writes the glyphs at the start of `text` that fit on the cursor's row
// before its last column, all at once, and gives how many it took. The
// glyph that reaches the last column is left to PutChar, which wraps.
std::size_t PutGlyphsOnRow(std::string_view text) {
  // Counts only the cells before the last column: width 80 with CursorX 75 gives room 5, so
  // columns 75 to 79 are filled and the cursor ends on 80; at the last column room is 0.
  const std::size_t room = static_cast<std::size_t>(WindowWidth() - Console.CursorX);
  std::size_t run = 0;
  while (run < room && run < text.size() && !ActsAsControl(text[run])) ++run;
  // Writing through one pointer is sound because run never exceeds room, so the run stays on the
  // cursor's row inside the window.
  Cell* cell = &CursorCell();
  for (std::size_t i = 0; i < run; ++i) {
    cell[i] = Cell{static_cast<std::uint8_t>(text[i]), Console.TextAttr};
  }
  Console.CursorX += static_cast<int>(run);
  return run;
}

// Each public change ends here once per call rather than once per cell.
void Touched() {
  Console.Changed = true;
  NoteScreenWrite();
}

}  // namespace

void SetWindow(int x1, int y1, int x2, int y2) {
  // An invalid window is ignored whole; a valid one resets the cursor to its top-left corner.
  if (x1 < 1 || x1 > x2 || x2 > kScreenColumns || y1 < 1 || y1 > y2 || y2 > kScreenRows) return;
  Console.WindowLeft = x1;
  Console.WindowTop = y1;
  Console.WindowRight = x2;
  Console.WindowBottom = y2;
  Console.CursorX = 1;
  Console.CursorY = 1;
  Touched();  // the cursor moved
}

void WindowCorners(int& x1, int& y1, int& x2, int& y2) {
  x1 = Console.WindowLeft;
  y1 = Console.WindowTop;
  x2 = Console.WindowRight;
  y2 = Console.WindowBottom;
}

void ClearWindow() {
  for (int row = Console.WindowTop; row <= Console.WindowBottom; ++row) BlankWindowRow(row);
  Console.CursorX = 1;
  Console.CursorY = 1;
  Touched();
}

void GoTo(int x, int y) {
  if (x < 1 || x > WindowWidth() || y < 1 || y > WindowHeight()) return;
  Console.CursorX = x;
  Console.CursorY = y;
  Touched();
}

int WhereX() {
  return Console.CursorX;
}
int WhereY() {
  return Console.CursorY;
}

void ShowCursor() {
  Console.CursorVisible = true;
  Touched();
}

void HideCursor() {
  Console.CursorVisible = false;
  Touched();
}

std::uint8_t TextAttribute() {
  return Console.TextAttr;
}
void SetTextAttribute(std::uint8_t attr) {
  // Only the attribute for later writes changes and no cell does, so nothing is marked as touched.
  Console.TextAttr = attr;
}

void SetTextColour(int colour) {
  // Keeps the background and blink bits: attribute 0x1E with colour 4 gives 0x14.
  Console.TextAttr = static_cast<std::uint8_t>((Console.TextAttr & 0xF0) | (colour & 0x0F));
}

void SetBackground(int colour) {
  // Keeps blink and foreground, and the colour is taken mod 8: attribute 0x07 with colour 9 gives
  // 0x17.
  Console.TextAttr = static_cast<std::uint8_t>((Console.TextAttr & 0x8F) | ((colour & 0x07) << 4));
}

void WriteChar(std::uint8_t c) {
  PutChar(c);
  Touched();
}

void WriteText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t written = PutGlyphsOnRow(text);
    if (written > 0) {
      text.remove_prefix(written);
      continue;
    }
    // Reached when no run could be written, either for a control byte or at the window's last
    // column, where PutChar wraps.
    PutChar(static_cast<std::uint8_t>(text.front()));
    text.remove_prefix(1);
  }
  Touched();
}

void WriteLineEnd() {
  PutChar(13);
  PutChar(10);
  Touched();
}

void WriteGlyph(std::uint8_t c) {
  PutGlyph(c);
  Touched();
}

namespace {

// The bytes of the one cell at the start of a text: a whole UTF-8
// character, or a single byte of ASCII or of no character at all.
std::size_t CellBytes(std::string_view text) {
  std::uint32_t codePoint = 0;
  const int length = DecodeUtf8(text, codePoint);
  // A result of 1 or less counts as one byte, so every loop over cells always advances.
  return length > 1 ? static_cast<std::size_t>(length) : 1;
}

std::uint8_t CellGlyph(std::string_view character) {
  // A single byte is shown as its own glyph; a longer character is mapped into code page 437, and
  // a character with no mapping shows the placeholder.
  if (character.size() == 1) return static_cast<std::uint8_t>(character.front());
  std::uint32_t codePoint = 0;
  DecodeUtf8(character, codePoint);
  const int code = Cp437FromCodePoint(codePoint);
  return code >= 0 ? static_cast<std::uint8_t>(code) : kPlaceholderGlyph;
}

}  // namespace

void WriteGlyphs(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = CellBytes(text);
    PutGlyph(CellGlyph(text.substr(0, length)));
    text.remove_prefix(length);
  }
  Touched();
}

std::size_t GlyphCells(std::string_view text) {
  std::size_t cells = 0;
  // Uses the same CellBytes split as WriteGlyphs, so the counts agree.
  for (; !text.empty(); ++cells) text.remove_prefix(CellBytes(text));
  return cells;
}

std::string_view GlyphPrefix(std::string_view text, std::size_t cells) {
  std::size_t end = 0;
  // For "né!" with 2 cells this takes 1 + 2 bytes, giving "né".
  for (; cells > 0 && end < text.size(); --cells) end += CellBytes(text.substr(end));
  return text.substr(0, end);
}

std::uint8_t ReadCellChar(int column, int row) {
  return InsideScreen(column, row) ? CellAt(column, row).Char : 0;
}

std::uint8_t ReadCellAttr(int column, int row) {
  return InsideScreen(column, row) ? CellAt(column, row).Attr : 0;
}

void WriteCellChar(int column, int row, std::uint8_t c) {
  if (!InsideScreen(column, row)) return;
  CellAt(column, row).Char = c;
  Touched();
}

void WriteCellAttr(int column, int row, std::uint8_t attr) {
  if (!InsideScreen(column, row)) return;
  CellAt(column, row).Attr = attr;
  Touched();
}

namespace {

bool IsBlank(std::uint8_t c) {
  return c == ' ' || c == 0;
}

// The number of cells of `row` up to its last non-blank one.
int UsedLength(int row) {
  // Takes a 0-based row, unlike the 1-based public positions.
  int length = kScreenColumns;
  while (length > 0 && IsBlank(Console.Cells[row][length - 1].Char)) --length;
  return length;
}

}  // namespace

std::size_t RenderPlainText(char* buffer, std::size_t capacity) {
  // On an all-blank screen first ends at 25 and last at 24, so no row is written and the length is
  // 0.
  int first = 0;
  while (first < kScreenRows && UsedLength(first) == 0) ++first;
  int last = kScreenRows - 1;
  while (last >= first && UsedLength(last) == 0) --last;
  std::size_t length = 0;
  for (int row = first; row <= last; ++row) {
    const int used = UsedLength(row);
    for (int column = 0; column < used; ++column) {
      const std::string_view glyph = Cp437Glyph(Console.Cells[row][column].Char);
      // Stops before a glyph that would not fit, so a glyph is never cut, and nothing is
      // allocated.
      if (length + glyph.size() > capacity) return length;
      std::copy(glyph.begin(), glyph.end(), buffer + length);
      length += glyph.size();
    }
    if (length + 1 > capacity) return length;
    buffer[length++] = '\n';
  }
  return length;
}

std::string ScreenAsPlainText() {
  // 25 × (80 × 3 + 1) = 6025 bytes covers every cell at up to three UTF-8 bytes plus one newline
  // per row.
  std::string text(kPlainTextCapacity, '\0');
  text.resize(RenderPlainText(text.data(), text.size()));
  return text;
}
