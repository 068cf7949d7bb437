// The text console: one 80x25 buffer of cells (a code-page-437 character and
// an attribute each), a window, a cursor and a current attribute. The
// operations below change the buffer only; the output side shows it either
// on a real terminal or, headless, as plain text on standard error. Program
// code never knows which of the two it talks to.
//
// Positions are 1-based. The cursor is relative to the window; windows are
// given in screen corners, inclusive. An attribute holds the foreground in
// bits 0-3, the background in bits 4-6 and blink in bit 7.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textutil/short_string.h"

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t Char = ' ';
  std::uint8_t Attr = 0x07;
};

struct ConsoleState {
  Cell Cells[kScreenRows][kScreenColumns];
  std::uint8_t TextAttr = 0x07;
  int WindowLeft = 1, WindowTop = 1, WindowRight = kScreenColumns, WindowBottom = kScreenRows;
  int CursorX = 1, CursorY = 1;  // window-relative
  bool CursorVisible = true;
  bool Changed = false;  // the cells changed since the screen was last shown
};

// The console itself; tests may reset it with `Console = ConsoleState{}`.
extern ConsoleState Console;

// Chooses the output side (terminal when standard input and output are both
// terminals, headless otherwise), installs the exit and signal clean-up and
// the run-time error writer. Called once at program start; a test may call
// it again to start afresh, after SetInputDescriptor (platform/terminal.h)
// has given it a pipe.
//
// Terminal mode: the alternate screen while the program runs, only changed
// cells sent, redraws at most every 40 ms but always before a wait for
// input. A terminal smaller than 80x25 shows the part of the screen that
// holds the cursor, and a note on standard error at exit says so. Every exit
// (return from main, ExitProgram, the run-time error stop, a caught signal)
// holds back further signals, restores the terminal and then writes the
// last screen as plain text and the exit notes on the normal screen. A
// SIGTSTP sent from outside gives the terminal back before the program
// stops; once continued, the program takes the alternate screen again and
// redraws it.
//
// Headless mode: there is no person, so there are no keys: KeyPressed is
// always false and ReadKey gives 13 at once. Standard input is read only by
// ReadLine, one line of it, and only as far as that line. No control
// sequence is ever written; the screen goes to standard error as plain text
// where terminal mode would wait for a person (ReadKey, ReadLine) and at
// exit, if its text changed since it was last written, and the exit notes
// follow it.
void StartConsole();
// Terminal mode: draws the screen now if it changed, for a screen that stays
// up while the program works without writing to it (a wait box). Headless:
// nothing; the screen is written only where a person would be waited for.
void ShowScreen();
// Terminal mode: redraws when enough time has passed since the last redraw.
// Cheap enough to call after every write; headless it does nothing.
void RefreshIfDue();
// Called right before the screen is drawn, so that a value changing too
// often to write on every change (a byte count) is current when shown; also
// before the run-time error report is written. It never runs inside itself,
// and no draw starts while it writes. The exit path, which may run in a
// signal handler, does not call it.
using BeforeDrawHook = void (*)();
void SetBeforeDrawHook(BeforeDrawHook hook);
// Runs the hook now (under the same rules), for a final value.
void RunBeforeDrawHook();

// Lines for the person after the program's last screen: written to standard
// error at exit, on the normal screen once the terminal is restored. Each
// line ends with "\n"; names in them must already be in printable form.
// SetExitNotes replaces all of them, AddExitNote adds one at the end.
void SetExitNotes(std::string_view lines);
void AddExitNote(std::string_view line);

// A file that is the console's own terminal (plaintxt /dev/stdin typed at a
// terminal) is read in the terminal's line mode: LendTerminalForReading
// gives the terminal back to its line mode on the normal screen, with a note
// that Ctrl-D ends the input, when `handle` is that terminal and the console
// runs in terminal mode; it returns whether it did. TakeTerminalBack takes
// the terminal again and redraws the screen.
bool LendTerminalForReading(int handle, std::string_view name);
void TakeTerminalBack();

// Window and cursor.
void SetWindow(int x1, int y1, int x2, int y2);  // ignored unless 1<=x1<=x2<=80, 1<=y1<=y2<=25
void WindowCorners(int& x1, int& y1, int& x2, int& y2);
void ClearWindow();       // blanks in the current attribute, cursor to (1,1)
void GoTo(int x, int y);  // window-relative; ignored outside the window
int WhereX();
int WhereY();
void ShowCursor();
void HideCursor();

// Attributes.
std::uint8_t TextAttribute();
void SetTextAttribute(std::uint8_t attr);
void SetTextColour(int colour);  // foreground := colour (0-15)
void SetBackground(int colour);  // background := colour mod 8

// Writing at the cursor in the current attribute. Past the window's last
// column the cursor wraps to the next row; below its last row the window
// scrolls up. 7 rings the bell, 13 goes to column 1, 10 goes down a row,
// 8 goes left (not past column 1); every other byte is drawn as its glyph.
void WriteChar(std::uint8_t c);
void WriteText(std::string_view text);
void WriteLineEnd();  // 13 then 10
// Puts the glyph of any byte at the cursor and moves on as a printable
// character does, 7, 8, 10 and 13 included.
void WriteGlyph(std::uint8_t c);
// A name or a typed answer, which may hold any byte and must neither ring
// nor move the cursor: each UTF-8 character takes one cell, its code-page-437
// glyph or, where code page 437 has none, the placeholder; every other byte
// is shown as its own glyph.
void WriteGlyphs(std::string_view text);
inline constexpr std::uint8_t kPlaceholderGlyph = '?';
// How many cells WriteGlyphs takes for a text.
std::size_t GlyphCells(std::string_view text);
// The longest start of a text that WriteGlyphs shows in at most `cells`
// cells, never cutting a character in two: a name as far as a field shows it.
std::string_view GlyphPrefix(std::string_view text, std::size_t cells);

// Cells by absolute position, whatever the window; the cursor does not move.
std::uint8_t ReadCellChar(int column, int row);
std::uint8_t ReadCellAttr(int column, int row);
void WriteCellChar(int column, int row, std::uint8_t c);
void WriteCellAttr(int column, int row, std::uint8_t attr);

// Keyboard. A key without a character gives 0, then its PC scan code.
bool KeyPressed();
std::uint8_t ReadKey();
// One line typed by the user, echoed at the cursor (each character in one
// cell, as WriteGlyphs shows it), Backspace erasing, Enter ending it. The
// line holds the bytes the terminal sent, so a name typed in UTF-8 reaches
// the file system as typed; at most `capacity` bytes are kept, whole
// characters only. Headless: one line of standard input, up to LF, a CR
// before the LF dropped, the end of the input ending it.
std::string ReadLine(std::size_t capacity);
template <std::size_t N>
ShortString<N> ReadLine() {
  return ShortString<N>(ReadLine(N));
}

// The plain-text form of the screen: rows top to bottom, each cell as the
// UTF-8 form of its glyph, trailing blanks cut, blank rows above the first
// and below the last non-blank row left out; a blank screen gives "".
// Cells holding 0 or 32 are blanks (both are shown as a space); 255 is
// shown as a no-break space and is not a blank. Every row ends with "\n".
std::string ScreenAsPlainText();
// The same into a fixed buffer, without allocating (for the exit path, which
// may run in a signal handler); returns the length. kPlainTextCapacity
// always suffices.
inline constexpr std::size_t kPlainTextCapacity = kScreenRows * (kScreenColumns * 3 + 1);
std::size_t RenderPlainText(char* buffer, std::size_t capacity);
