// What the parts of the console tell each other: the cell operations
// (console.cpp), the two outputs (console_output.cpp), keys and lines
// (console_input.cpp), the exit path and the terminal given back and taken
// again (console_exit.cpp), and the decoder of terminal key sequences. Not
// for program code.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/console.h"

// The cells changed: the terminal side redraws when a redraw is due.
void NoteScreenWrite();
// A 7 was written: terminal mode rings the bell, headless ignores it.
void RingBell();

enum class ConsoleMode { kHeadless, kTerminal };

// One key decoded from the start of the bytes read from a terminal.
struct DecodedKey {
  int Consumed = 0;  // bytes taken; 0 when more bytes are needed
  int Count = 0;     // key codes produced: 0, 1, or 2 (0 + scan code)
  std::uint8_t Codes[2] = {};
  // A character typed as text (the consumed bytes), with or without a code:
  // a line takes it whole, as the terminal sent it.
  bool Typed = false;
};
// Decodes the first key of `bytes`. When the bytes may be the start of a
// longer sequence, Consumed is 0 unless `final` says that nothing more is
// coming (a lone Esc, a cut-off sequence).
DecodedKey DecodeKey(std::string_view bytes, bool final);

// One entry of the terminal's key queue: a key code, and for a typed
// character the bytes the terminal sent for it. A typed character that code
// page 437 has no glyph for has no code: ReadKey passes over it.
struct QueuedKey {
  std::uint8_t Code = 0;
  bool HasCode = false;
  std::uint8_t Length = 0;  // 0 for a key that is no typed character
  char Bytes[4] = {};
};

struct Frame {
  char Bytes[65536];
  std::size_t Length = 0;
};

// The output side's state; StartConsole begins it afresh.
struct OutputState {
  ConsoleMode Mode = ConsoleMode::kHeadless;
  bool Drawing = false;  // the before-draw hook runs: no draw starts from inside it
  BeforeDrawHook Hook = nullptr;

  // Input.
  bool InputEnded = false;
  unsigned char Pending[64] = {};  // terminal: bytes read but not decoded yet
  int PendingLength = 0;
  QueuedKey Keys[64] = {};  // terminal: decoded keys
  int KeyHead = 0, KeyCount = 0;
  long long LastKeyPollMs = -1;

  // Headless: the text last written to standard error.
  char LastText[kPlainTextCapacity] = {};
  std::size_t LastTextLength = 0;

  // Terminal: what the terminal shows now.
  Cell Shown[kScreenRows][kScreenColumns];
  bool ShownValid = false;
  int TerminalColumns = 0, TerminalRows = 0;
  int ViewLeft = 0, ViewTop = 0;  // the first screen column and row shown, 0-based
  bool CursorShown = false;
  int CursorRow = -1, CursorColumn = -1;  // as last drawn, relative to the view
  long long LastDrawMs = 0;
  Frame Out;
};
extern OutputState Output;

// Flags shared with the signal handlers (exit, stop, continue).
struct SignalSharedFlags {
  volatile sig_atomic_t Finished;           // the exit path has restored and written all
  volatile sig_atomic_t BellPending;        // a bell waits for the next draw
  volatile sig_atomic_t TooSmall;           // the terminal was ever smaller than the screen
  volatile sig_atomic_t OnAlternateScreen;  // the program's screen is up in the terminal
  volatile sig_atomic_t TerminalLent;       // given back for a file read from it
  volatile sig_atomic_t RedrawAll;          // the terminal lost the picture: send every cell
};
extern SignalSharedFlags Shared;

// The sequences that take the terminal and give it back: the alternate
// screen, no autowrap (the last column of the last row must not scroll the
// terminal), cleared; and the reverse, with the cursor shown.
inline constexpr std::string_view kEnterTerminal = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
inline constexpr std::string_view kLeaveTerminal = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

int AbsoluteCursorColumn();
int AbsoluteCursorRow();

// Terminal mode: sends what changed since the last draw (everything when
// the terminal's picture is lost), the hook run first when `runHook`.
// Safe inside the stop handler as long as no draw was under way, which
// holding back the signals while drawing makes sure of.
void DrawTerminal(bool runHook = true);
// Headless: the screen to standard error if its text changed.
void WriteScreenToStandardError();

// Installs the exit path: the exit hook, the atexit clean-up, the signal
// handlers and the run-time error writer.
void InstallExitPath();
