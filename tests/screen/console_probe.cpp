// A small program on the console for the end-to-end tests: each argument is
// one step, run in order.
//   text:ABC      write the text at the cursor
//   line          write a line end
//   char:N        write the byte N with WriteChar (7 rings, 27 is drawn)
//   cell:C,R,N    write byte N into the cell at column C, row R
//   attr:N        set the current attribute
//   window:X1,Y1,X2,Y2  set the window
//   clear         clear the window
//   goto:X,Y      move the cursor
//   hide          hide the cursor
//   key           read one key and write "key=N"
//   wait          read one key and write nothing
//   keys:N        read N keys and write their codes on one line
//   pressed       write "pressed=0" or "pressed=1"
//   readline:N    read a line of at most N bytes and write "line=[...]", the
//                 line as names and typed answers are shown
//   readbytes:N   the same, writing "bytes=" and the line's bytes in hex
//   show          ShowScreen: draw now (terminal), nothing (headless)
//   note:TEXT     add TEXT as a line of the exit notes
//   count:N       write a counter N times at the same place (throttling)
//   untilkey      write a counter at the same place every millisecond until
//                 a key is pressed, then take the key
//   hookcount:N   count to N in a variable that only a before-draw hook puts
//                 on the screen (row 1), calling RefreshIfDue now and then
//   sleep:N       wait N milliseconds
//   exit:N        end through ExitProgram(N)
//   error:N       end through the run-time error stop with number N
// Without an exit step the program returns from main with code 0.
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/runtime_error.h"
#include "screen/console.h"

namespace {

// The unit number the probe reports its own run-time errors under.
constexpr std::uint16_t kProbeUnit = 0x0002;

int Number(std::string_view text) {
  return std::atoi(std::string(text).c_str());
}

// The numbers of "a,b,c" into `values`; returns how many there were.
int Numbers(std::string_view text, int (&values)[4]) {
  int count = 0;
  while (count < 4) {
    const std::size_t comma = text.find(',');
    values[count++] = Number(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return count;
}

void Pause(int milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&delay, nullptr);
}

void WriteNumberLine(std::string_view label, int value) {
  WriteText(label);
  WriteText(std::to_string(value));
  WriteLineEnd();
}

void Count(int times) {
  const int x = WhereX(), y = WhereY();
  for (int i = 1; i <= times; ++i) {
    GoTo(x, y);
    WriteText(std::to_string(i));
  }
  WriteLineEnd();
}

void CountUntilKey() {
  const int x = WhereX(), y = WhereY();
  for (int i = 1; !KeyPressed(); ++i) {
    GoTo(x, y);
    WriteText(std::to_string(i));
    Pause(1);
  }
  ReadKey();
  WriteLineEnd();
}

long gHookedCount = 0;

// Writes the count at the start of row 1, as a program shows a value that
// changes too often to write each time.
void ShowHookedCount() {
  const std::string text = std::to_string(gHookedCount);
  for (std::size_t i = 0; i < text.size(); ++i) {
    WriteCellChar(static_cast<int>(i) + 1, 1, static_cast<std::uint8_t>(text[i]));
  }
}

void HookedCount(long times) {
  SetBeforeDrawHook(ShowHookedCount);
  for (gHookedCount = 1; gHookedCount <= times; ++gHookedCount) {
    if (gHookedCount % 4096 == 0) RefreshIfDue();
  }
  gHookedCount = times;
}

void RunStep(std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? "" : step.substr(colon + 1);
  int n[4] = {};
  if (name == "text") {
    WriteText(value);
  } else if (name == "line") {
    WriteLineEnd();
  } else if (name == "char") {
    WriteChar(static_cast<std::uint8_t>(Number(value)));
  } else if (name == "cell" && Numbers(value, n) == 3) {
    WriteCellChar(n[0], n[1], static_cast<std::uint8_t>(n[2]));
  } else if (name == "attr") {
    SetTextAttribute(static_cast<std::uint8_t>(Number(value)));
  } else if (name == "window" && Numbers(value, n) == 4) {
    SetWindow(n[0], n[1], n[2], n[3]);
  } else if (name == "clear") {
    ClearWindow();
  } else if (name == "goto" && Numbers(value, n) == 2) {
    GoTo(n[0], n[1]);
  } else if (name == "hide") {
    HideCursor();
  } else if (name == "key") {
    WriteNumberLine("key=", ReadKey());
  } else if (name == "wait") {
    ReadKey();
  } else if (name == "keys") {
    WriteText("keys=");
    for (int i = Number(value); i > 0; --i) {
      WriteText(std::to_string(ReadKey()));
      if (i > 1) WriteText(",");
    }
    WriteLineEnd();
  } else if (name == "pressed") {
    WriteNumberLine("pressed=", KeyPressed() ? 1 : 0);
  } else if (name == "readline") {
    const std::string line = ReadLine(static_cast<std::size_t>(Number(value)));
    WriteText("line=[");
    WriteGlyphs(line);
    WriteText("]");
    WriteLineEnd();
  } else if (name == "readbytes") {
    const std::string line = ReadLine(static_cast<std::size_t>(Number(value)));
    WriteText("bytes=");
    for (const char c : line) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      WriteChar(static_cast<std::uint8_t>(kHex[static_cast<std::uint8_t>(c) >> 4]));
      WriteChar(static_cast<std::uint8_t>(kHex[static_cast<std::uint8_t>(c) & 15]));
    }
    WriteLineEnd();
  } else if (name == "show") {
    ShowScreen();
  } else if (name == "note") {
    AddExitNote(std::string(value) + "\n");
  } else if (name == "count") {
    Count(Number(value));
  } else if (name == "untilkey") {
    CountUntilKey();
  } else if (name == "hookcount") {
    HookedCount(Number(value));
  } else if (name == "sleep") {
    Pause(Number(value));
  } else if (name == "exit") {
    ExitProgram(Number(value));
  } else if (name == "error") {
    RuntimeErrorStop(Number(value), kProbeUnit, 0x0042);
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  StartConsole();
  for (int i = 1; i < argc; ++i) RunStep(argv[i]);
  return 0;
}
