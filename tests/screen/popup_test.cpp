/*
 * Tests for the pop-up boxes, in two layers. The first layer calls the region, frame and box
 * functions directly against a screen filled by the fixture. After every close, ExpectSameConsole
 * compares the whole console with a snapshot taken before the open: cells, window, cursor,
 * attribute and cursor visibility. SetMemoryLimit and MemoryInUse show when saving a region is
 * refused and that every saved buffer is given back. The second layer runs the probe program,
 * either headless (stdin in, plain text on stderr) or inside a tmux session, and reads the boxes
 * and the cursor state it leaves.
 */
#include "screen/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "screen/console.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// Code-page-437 codes of the double horizontal line and the single vertical line, which the frame
// uses for its edges.
constexpr std::uint8_t kHorizontal = 205;
constexpr std::uint8_t kVertical = 179;

// Holds box and window corners so gtest can compare them; operator== and PrintTo make a failure
// print as "(l,t)-(r,b)".
struct Rect {
  int Left, Top, Right, Bottom;
};

bool operator==(const Rect& a, const Rect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.Left << "," << r.Top << ")-(" << r.Right << "," << r.Bottom << ")";
}

Rect BoxOf(const PopupBox& box) {
  return {box.Left, box.Top, box.Right, box.Bottom};
}

// WindowCorners fills its four out-parameters, so a zeroed Rect is only a starting value.
Rect CurrentWindow() {
  Rect window{};
  WindowCorners(window.Left, window.Top, window.Right, window.Bottom);
  return window;
}

// A screen where every cell differs from its neighbours, in character and
// attribute, with a window, a cursor and a current attribute of its own.
class PopupTest : public ::testing::Test {
 protected:
  // The console state is reset and the memory limit lifted before StartPopups, so no test inherits
  // the state or the limit of another.
  void SetUp() override {
    Console = ConsoleState{};
    SetMemoryLimit(kUnlimitedMemory);
    StartPopups();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        // Characters stay in 33..122, never a blank, so a blanked cell after a restore shows up.
        // Attributes keep bit 7 clear; for example, row 13 column 28 gives (169+84)%128 = 125.
        WriteCellChar(column, row, static_cast<std::uint8_t>(33 + (row * 7 + column) % 90));
        WriteCellAttr(column, row, static_cast<std::uint8_t>((row * 13 + column * 3) % 128));
      }
    }
    // A non-full window, a cursor inside it and attribute 0x1E give each restore specific values
    // to bring back.
    SetWindow(5, 3, 60, 20);
    GoTo(7, 4);
    SetTextAttribute(0x1E);
  }
  // Lifted again here because some tests set the limit to 0 and may stop early on a failed ASSERT.
  void TearDown() override { SetMemoryLimit(kUnlimitedMemory); }

  // Cells is indexed [row-1][column-1]. The ASSERTs leave this helper at the first differing cell,
  // so a broken restore reports one cell instead of two thousand.
  static void ExpectSameConsole(const ConsoleState& before) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        ASSERT_EQ(ReadCellChar(column, row), before.Cells[row - 1][column - 1].Char)
            << "column " << column << ", row " << row;
        ASSERT_EQ(ReadCellAttr(column, row), before.Cells[row - 1][column - 1].Attr)
            << "column " << column << ", row " << row;
      }
    }
    EXPECT_EQ(CurrentWindow(),
              (Rect{before.WindowLeft, before.WindowTop, before.WindowRight, before.WindowBottom}));
    EXPECT_EQ(WhereX(), before.CursorX);
    EXPECT_EQ(WhereY(), before.CursorY);
    EXPECT_EQ(TextAttribute(), before.TextAttr);
    EXPECT_EQ(Console.CursorVisible, before.CursorVisible);
  }
};

// Valid means 1 <= Left <= Right <= 80 and 1 <= Top <= Bottom <= 25. A single cell passes, and
// reversed corners fail.
TEST(RegionIsValidTest, AcceptsOnlyRectanglesOnTheScreen) {
  struct Case {
    std::int16_t Left, Top, Right, Bottom;
    bool Valid;
  } const cases[] = {
      {1, 1, 80, 25, true},  {40, 12, 40, 12, true}, {0, 1, 80, 25, false},
      {1, 0, 80, 25, false}, {1, 1, 81, 25, false},  {1, 1, 80, 26, false},
      {10, 5, 9, 6, false},  {10, 5, 11, 4, false},  {-3, -3, 5, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RegionIsValid(c.Left, c.Top, c.Right, c.Bottom), c.Valid)
        << c.Left << "," << c.Top << "," << c.Right << "," << c.Bottom;
  }
}

TEST_F(PopupTest, MessageBoxesAreCentredAsTheTableGives) {
  struct Case {
    std::int16_t Width, Height;
    Rect Box, Inside;
  } const cases[] = {
      {20, 1, {29, 12, 52, 14}, {31, 13, 50, 13}}, {22, 1, {28, 12, 53, 14}, {30, 13, 51, 13}},
      {47, 1, {15, 12, 66, 14}, {17, 13, 64, 13}}, {76, 1, {1, 12, 80, 14}, {3, 13, 78, 13}},
      {77, 1, {1, 12, 80, 14}, {3, 13, 78, 13}},   {200, 1, {1, 12, 80, 14}, {3, 13, 78, 13}},
      {20, 2, {29, 11, 52, 15}, {31, 12, 50, 14}}, {20, 23, {29, 1, 52, 25}, {31, 2, 50, 24}},
      {20, 40, {29, 1, 52, 25}, {31, 2, 50, 24}},  {26, 1, {26, 12, 55, 14}, {28, 13, 53, 13}},
      {1, 1, {38, 12, 43, 14}, {40, 13, 41, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.Width << ", height " << c.Height);
    // A fresh snapshot for each case, so each open and close pair must leave the console exactly
    // as it found it.
    const ConsoleState before = Console;
    PopupBox box;
    OpenMessageBox(c.Width, c.Height, box);
    EXPECT_EQ(BoxOf(box), c.Box);
    EXPECT_EQ(CurrentWindow(), c.Inside);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    CloseMessageBox(box);
    ExpectSameConsole(before);
  }
}

// The alert box is filled and framed in attribute 71, its corners get their own codes, and its
// inside is blanked. TextAttribute stays 71 so text written inside takes the box colours; a
// message box uses 112.
TEST_F(PopupTest, FrameIsDrawnInTheBoxColours) {
  PopupBox box;
  OpenAlertBox(20, 2, box);  // (29,11)-(52,15)
  EXPECT_EQ(ReadCellChar(29, 11), 213);
  EXPECT_EQ(ReadCellChar(52, 11), 184);
  EXPECT_EQ(ReadCellChar(29, 15), 212);
  EXPECT_EQ(ReadCellChar(52, 15), 190);
  for (int column = 30; column <= 51; ++column) {
    EXPECT_EQ(ReadCellChar(column, 11), kHorizontal);
    EXPECT_EQ(ReadCellChar(column, 15), kHorizontal);
  }
  for (int row = 12; row <= 14; ++row) {
    EXPECT_EQ(ReadCellChar(29, row), kVertical);
    EXPECT_EQ(ReadCellChar(52, row), kVertical);
    for (int column = 30; column <= 51; ++column) EXPECT_EQ(ReadCellChar(column, row), ' ');
  }
  for (int row = 11; row <= 15; ++row) {
    for (int column = 29; column <= 52; ++column) EXPECT_EQ(ReadCellAttr(column, row), 71);
  }
  // The cell just left of the box keeps the fixture's attribute 125.
  EXPECT_EQ(ReadCellAttr(28, 13), (13 * 13 + 28 * 3) % 128);  // outside, untouched
  EXPECT_EQ(TextAttribute(), 71);
  CloseMessageBox(box);

  OpenMessageBox(20, 1, box);
  EXPECT_EQ(ReadCellAttr(40, 13), 112);
  EXPECT_EQ(TextAttribute(), 112);
  CloseMessageBox(box);
}

// The text is longer than each inside, so writing it wraps and scrolls inside the box window. A
// MemoryInUse of 0 at the end shows that every close freed its saved region.
TEST_F(PopupTest, EveryCellWindowCursorAndAttributeComeBackAfterAClose) {
  const ConsoleState before = Console;
  for (const std::int16_t width : {20, 47, 76}) {
    PopupBox box;
    OpenMessageBox(width, 3, box);
    WriteText("a text long enough to wrap and scroll inside every box of this test, twice over");
    CloseMessageBox(box);
    ExpectSameConsole(before);
  }
  PopupBox alert;
  OpenAlertBox(26, 1, alert);
  WriteText("Could not find text file!");
  CloseMessageBox(alert);
  ExpectSameConsole(before);
  EXPECT_EQ(MemoryInUse(), 0u);
}

// Twenty characters fill the 20-wide, one-row inside; the following scroll leaves the row blank.
TEST_F(PopupTest, TextLongerThanAOneRowInsideScrollsOutOfSight) {
  PopupBox box;
  OpenMessageBox(20, 1, box);  // inside (31,13)-(50,13)
  WriteText("12345678901234567890");
  for (int column = 31; column <= 50; ++column) EXPECT_EQ(ReadCellChar(column, 13), ' ');
  CloseMessageBox(box);

  // The alert of width 26 has its inside at columns 28..53. The 25-character message leaves the
  // cursor at 26.
  OpenAlertBox(26, 1, box);
  WriteText("Could not find text file!");
  WriteChar(7);
  EXPECT_EQ(WhereX(), 26);  // the bell neither draws nor wraps
  EXPECT_EQ(ReadCellChar(28, 13), 'C');
  CloseMessageBox(box);
}

// The window (5,3)-(60,20) and the cursor (7,4) put the cursor on absolute column 11, row 6.
// SaveRegion records the window, the cursor, and the colours of the cell under the cursor.
TEST_F(PopupTest, RegionLayerRecordsAndRestoresTheSurroundings) {
  PopupBox box;
  bool ok = false;
  SaveRegion(10, 5, 20, 8, box, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(box.CursorX, 7);
  EXPECT_EQ(box.CursorY, 4);
  const std::uint8_t underCursor = ReadCellAttr(5 + 7 - 1, 3 + 4 - 1);
  EXPECT_EQ(box.BackColour, underCursor / 16);
  EXPECT_EQ(box.ForeColour, underCursor % 16);
  EXPECT_EQ((Rect{box.WinLeft, box.WinTop, box.WinRight, box.WinBottom}), (Rect{5, 3, 60, 20}));
  ASSERT_TRUE(box.Saved);
  EXPECT_EQ(box.Saved[0], ReadCellChar(10, 5));
  EXPECT_EQ(box.Saved[1], ReadCellAttr(10, 5));
  // Saved holds a character and attribute pair per cell, row by row. The region is 11 cells wide
  // (10..20), so row 6 starts at index 22.
  EXPECT_EQ(box.Saved[2 * 11], ReadCellChar(10, 6));  // rows of 11 cells

  const std::uint8_t saved = ReadCellChar(15, 6);
  WriteCellChar(15, 6, '#');
  // The window is changed before the restore to show that RestoreRegion resets the window from the
  // box instead of relying on the current one.
  SetWindow(1, 1, 80, 25);
  RestoreRegion(box, ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(box.Saved);
  EXPECT_EQ(ReadCellChar(15, 6), saved);
  EXPECT_EQ(CurrentWindow(), (Rect{5, 3, 60, 20}));
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 4);
  // The region layer takes the colours of the cell that was under the cursor.
  EXPECT_EQ(TextAttribute() & 0x7F, underCursor & 0x7F);
}

// A rejected rectangle leaves ok false and both the box fields and Saved untouched.
TEST_F(PopupTest, RejectedRectanglesTouchNothing) {
  PopupBox box;
  box.Left = 3;
  bool ok = true;
  SaveRegion(70, 5, 81, 8, box, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(box.Left, 3);
  EXPECT_FALSE(box.Saved);

  const ConsoleState before = Console;
  for (const Rect r : {Rect{10, 5, 13, 9}, Rect{10, 5, 30, 6}, Rect{70, 5, 81, 8}}) {
    box.Left = static_cast<std::int16_t>(r.Left);
    box.Top = static_cast<std::int16_t>(r.Top);
    box.Right = static_cast<std::int16_t>(r.Right);
    box.Bottom = static_cast<std::int16_t>(r.Bottom);
    // The three rectangles are 4 columns wide, 2 rows high, and past column 80; DrawFrame draws
    // none of them.
    DrawFrame(box, 4, 7);  // too narrow, too low, off the screen
    ExpectSameConsole(before);
  }
}

// When the save is refused the box is still drawn, but CloseMessageBox has no cells to put back.
// It blanks the box area and restores the window, cursor and attribute from the box fields.
TEST_F(PopupTest, BoxWithoutMemoryIsDrawnAndClosesCleanly) {
  const ConsoleState before = Console;
  SetMemoryLimit(0);
  PopupBox box;
  OpenMessageBox(20, 1, box);
  EXPECT_FALSE(box.Saved);
  EXPECT_EQ(BoxOf(box), (Rect{29, 12, 52, 14}));
  EXPECT_EQ(ReadCellChar(29, 12), 213);
  EXPECT_EQ(CurrentWindow(), (Rect{31, 13, 50, 13}));
  WriteText("no memory");
  CloseMessageBox(box);

  EXPECT_EQ(CurrentWindow(), (Rect{5, 3, 60, 20}));
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_EQ(TextAttribute(), before.TextAttr);
  // The place of the box is left blank, and nothing around it changes.
  for (int row = 12; row <= 14; ++row) {
    for (int column = 29; column <= 52; ++column) EXPECT_EQ(ReadCellChar(column, row), ' ');
  }
  // Cells[12][27] and Cells[12][52] are columns 28 and 53 of row 13, just outside the box.
  EXPECT_EQ(ReadCellChar(28, 13), before.Cells[12][27].Char);
  EXPECT_EQ(ReadCellChar(53, 13), before.Cells[12][52].Char);
  EXPECT_EQ(MemoryInUse(), 0u);
}

TEST_F(PopupTest, MemoryIsRefusedOnlyPastItsLimit) {
  // 24 columns times 3 rows times 2 bytes per cell (character and attribute) is 144 bytes. With
  // the limit set to exactly this, the first save fits and any further byte is refused.
  const std::size_t boxBytes = 24 * 3 * 2;  // the (29,12)-(52,14) box
  SetMemoryLimit(boxBytes);
  PopupBox first;
  OpenMessageBox(20, 1, first);
  EXPECT_TRUE(first.Saved);
  EXPECT_EQ(MemoryInUse(), boxBytes);
  PopupBox second;
  bool ok = true;
  SaveRegion(1, 1, 1, 1, second, ok);  // two more bytes than the limit allows
  EXPECT_FALSE(ok);
  EXPECT_FALSE(second.Saved);
  // Even when the save is refused, the corners are stored so a later close knows where the box
  // was.
  EXPECT_EQ(second.Left, 1);  // the corners are kept for the close
  CloseMessageBox(first);
  EXPECT_EQ(MemoryInUse(), 0u);
  SaveRegion(1, 1, 1, 1, second, ok);
  EXPECT_TRUE(ok);
  RestoreRegion(second, ok);
  EXPECT_EQ(MemoryInUse(), 0u);
}

// ---- The prompt and the alert on the real console ----

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The three rows of a one-row box as plain text shows them: the frame from
// `left` to `right`, and the inside line given.
std::vector<std::string> BoxRows(int left, int right, const std::string& inside) {
  const std::string indent(static_cast<std::size_t>(left - 1), ' ');
  // A middle row is "│ " + inside + " │", so the inside is right-left+1-4 columns wide. For 15..66
  // that gives 49, under a top edge of 50 "═".
  const int insideWidth = right - left - 3;
  std::string middle = inside;
  middle.resize(static_cast<std::size_t>(insideWidth), ' ');
  return {indent + "╒" + Repeat("═", right - left - 1) + "╕", indent + "│ " + middle + " │",
          indent + "╘" + Repeat("═", right - left - 1) + "╛"};
}

RunOptions WithStdin(const std::string& input) {
  RunOptions options;
  options.Stdin = input;
  return options;
}

void ExpectRows(const std::string& screen, const std::vector<std::string>& rows) {
  // Each expected row must appear as a whole line (followed by "\n") somewhere in the output.
  for (const std::string& row : rows) EXPECT_NE(screen.find(row + "\n"), std::string::npos) << row;
}

// Field width 25 gives the prompt box 15..66, and the alert's width gives 26..55. The "k" in stdin
// is the key that closes the alert.
TEST(PopupProbeTest, PromptAndAlertHeadless) {
  const RunResult run =
      RunProgram(POPUP_PROBE_BINARY, {"prompt", "alert:Could not find text file!"},
                 WithStdin("REPORT.TXT\nk"));
  EXPECT_EQ(run.ExitCode, 0);
  ExpectRows(run.Stderr, BoxRows(15, 66, "Name of file to read: "));
  ExpectRows(run.Stderr, BoxRows(26, 55, "Could not find text file!"));
  EXPECT_NE(run.Stderr.find("answer=[REPORT.TXT] cursor=hidden\n"), std::string::npos);
  EXPECT_NE(run.Stderr.find("closed cursor=visible\n"), std::string::npos);
  EXPECT_EQ(run.Stdout, "");
}

// The answer is a file name: kept whole up to the longest path the system
// takes, whatever the field width.
TEST(PopupProbeTest, AnswerIsKeptWholeWhateverTheFieldWidth) {
  // 90 characters, already wider than the field of 25, are kept whole; 4000 are also kept; 5000
  // are cut to 4096.
  for (const int typed : {90, 4000, 5000}) {
    const RunResult run = RunProgram(POPUP_PROBE_BINARY, {"length"},
                                     WithStdin(Repeat("0123456789", typed / 10) + "\n"));
    EXPECT_EQ(run.ExitCode, 0);
    const std::string kept = std::to_string(std::min(typed, 4096));
    EXPECT_NE(run.Stderr.find("length=" + kept + " cursor=hidden\n"), std::string::npos) << typed;
  }
}

// The probe refuses memory before either box opens, so both are drawn without a saved region and
// still read the answer and close.
TEST(PopupProbeTest, BoxesWithoutMemoryStillAskAndAlert) {
  const RunResult run = RunProgram(
      POPUP_PROBE_BINARY, {"nomemory", "prompt", "alert:Out of memory?"}, WithStdin("NAME\nk"));
  EXPECT_EQ(run.ExitCode, 0);
  ExpectRows(run.Stderr, BoxRows(15, 66, "Name of file to read: "));
  EXPECT_NE(run.Stderr.find("answer=[NAME] cursor=hidden\n"), std::string::npos);
  EXPECT_NE(run.Stderr.find("closed cursor=visible\n"), std::string::npos);
}

// The probe's fill pattern: `count` cells of `row` from `column` on.
std::string PatternCells(int row, int column, int count) {
  std::string cells;
  // Repeats the probe's fill formula 'a'+(row+column)%26 so the test can tell which cells are its
  // pattern.
  for (int c = column; c < column + count; ++c) cells += static_cast<char>('a' + (row + c) % 26);
  return cells;
}

// Rows 1-based of a captured pane.
std::string PaneRow(const std::string& pane, int row) {
  // Skips row-1 newlines. A pane with fewer rows gives "".
  std::size_t start = 0;
  for (int i = 1; i < row && start != std::string::npos; ++i) {
    start = pane.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return pane.substr(start, pane.find('\n', start) - start);
}

TEST(PopupTerminalTest, PromptTypingAndAnAlertEndedByAKey) {
  TmuxSession session(
      {POPUP_PROBE_BINARY, "fill", "prompt", "alert:Could not find text file!", "key"});
  ASSERT_TRUE(session.WaitForText("Name of file to read: "));
  std::string pane = session.Capture();
  // The fill pattern is ASCII, so byte offset 14 is column 15, the box's left edge.
  EXPECT_EQ(PaneRow(pane, 12).find("╒" + Repeat("═", 50) + "╕"), 14u);
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  // 0-based 38 is column 39: the inside starts at 17, plus the 22 characters of the label. 0-based
  // row 12 is screen row 13.
  EXPECT_EQ(session.PaneFormat("#{cursor_x},#{cursor_y}"), "38,12");  // 0-based, after ": "

  session.SendKeys({"-l", "REPORT"});
  ASSERT_TRUE(session.WaitForText("Name of file to read: REPORT"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("Could not find text file!"));
  pane = session.Capture();
  EXPECT_NE(pane.find("answer=[REPORT] cursor=hidden"), std::string::npos);
  // On row 13, 25 pattern cells (columns 1..25) come before the alert frame at column 26.
  EXPECT_EQ(PaneRow(pane, 13).find(PatternCells(13, 1, 25) + "│ Could not find text file!  │"), 0u);
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "0");

  session.SendKeys({"x"});
  ASSERT_TRUE(session.WaitForText("closed cursor=visible"));
  pane = session.Capture();
  EXPECT_EQ(pane.find("Could not find"), std::string::npos);
  EXPECT_EQ(PaneRow(pane, 13), PatternCells(13, 1, 80));  // the pattern is back
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  // "q" answers the final "key" step so the probe can exit.
  session.SendKeys({"q"});
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST(PopupTerminalTest, KeyOfTwoCodesClosesTwoAlerts) {
  TmuxSession session({POPUP_PROBE_BINARY, "alert:First", "alert:Second", "key"});
  ASSERT_TRUE(session.WaitForText("First"));
  // F1 decodes to the two codes 0 and 59. The test expects each alert to close on one code, so
  // both close on this one keypress.
  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitForText("closed cursor=visible\nclosed cursor=visible"));
  EXPECT_EQ(session.Capture().find("Second"), std::string::npos);
  session.SendKeys({"q"});
  ASSERT_TRUE(session.WaitForExit());
}

}  // namespace
