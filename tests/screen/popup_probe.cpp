// A small program with the pop-up boxes for the end-to-end tests: each
// argument is one step, run in order.
//   fill           fill the screen with a pattern, so that a restore shows
//   prompt         ask "Name of file to read" (field width 25), then write
//                  "answer=[...] cursor=hidden|visible" and a line end
//   length         the same, writing "length=N" for the answer instead
//   alert:TEXT     show TEXT in an alert, then write "closed cursor=..."
//   nomemory       refuse every later memory request
//   key            read one key (keeps the screen up until then)
#include <string>
#include <string_view>

#include "platform/memory.h"
#include "platform/process.h"
#include "screen/console.h"
#include "screen/popup.h"

namespace {

void WriteCursorState() {
  WriteText(Console.CursorVisible ? " cursor=visible" : " cursor=hidden");
  WriteLineEnd();
}

void FillScreen() {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      WriteCellChar(column, row, static_cast<std::uint8_t>('a' + (row + column) % 26));
    }
  }
}

void RunStep(std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? "" : step.substr(colon + 1);
  if (name == "fill") {
    FillScreen();
  } else if (name == "prompt") {
    std::string answer;
    Prompt("Name of file to read", answer, 25);
    WriteText("answer=[");
    WriteText(answer);
    WriteText("]");
    WriteCursorState();
  } else if (name == "length") {
    std::string answer;
    Prompt("Name of file to read", answer, 25);
    WriteText("length=" + std::to_string(answer.size()));
    WriteCursorState();
  } else if (name == "alert") {
    Alert(value);
    WriteText("closed");
    WriteCursorState();
  } else if (name == "nomemory") {
    SetMemoryLimit(0);
  } else if (name == "key") {
    ReadKey();
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  StartConsole();
  StartPopups();
  for (int i = 1; i < argc; ++i) RunStep(argv[i]);
  ExitProgram(0);
}
