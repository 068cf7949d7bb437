// The cell operations of the console and the plain-text form of the screen.
#include "screen/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Console is one global shared by every test, so each test starts from a default ConsoleState:
  // blank cells, the whole screen as window, the cursor at 1,1 and attribute 0x07.
  void SetUp() override { Console = ConsoleState{}; }

  // The characters of `row` from column `from` to `to`, inclusive.
  static std::string Row(int row, int from = 1, int to = kScreenColumns) {
    // Cells are read as raw bytes, not as glyphs: a cell holding 0 gives a '\0' in the string,
    // which the control-byte test compares against.
    std::string text;
    for (int column = from; column <= to; ++column)
      text += static_cast<char>(ReadCellChar(column, row));
    return text;
  }

  // WhereX and WhereY count from the window's top-left corner, not the screen's, so these are
  // window positions.
  static void ExpectCursor(int x, int y) {
    EXPECT_EQ(WhereX(), x);
    EXPECT_EQ(WhereY(), y);
  }
};

TEST_F(ConsoleTest, StartsBlankWithGreyOnBlackAndTheWholeScreenAsWindow) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  WindowCorners(x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 1, 80, 25}));
  EXPECT_EQ(TextAttribute(), 0x07);
  ExpectCursor(1, 1);
  EXPECT_EQ(ScreenAsPlainText(), "");
}

TEST_F(ConsoleTest, WritingWrapsPastTheWindowsLastColumn) {
  // The window spans columns 10-14, five cells wide: "abcde" fills row 5, "fg" wraps to columns
  // 10-11 of row 6, and the cursor ends at window column 3, row 2. Columns 9 and 15 lie outside
  // and stay blank.
  SetWindow(10, 5, 14, 7);
  WriteText("abcdefg");
  EXPECT_EQ(Row(5, 9, 15), " abcde ");
  EXPECT_EQ(Row(6, 9, 15), " fg    ");
  ExpectCursor(3, 2);
}

TEST_F(ConsoleTest, BelowTheLastRowTheWindowScrollsUpWithABlankRowInTheCurrentAttribute) {
  // Marks around the window must not move.
  WriteCellChar(2, 3, 'L');
  WriteCellChar(7, 3, 'R');
  WriteCellChar(3, 2, 'T');
  WriteCellChar(3, 5, 'B');
  // The window is four columns by two rows. "ab" goes on row 3 and "cd" on row 4. The second line
  // end, on the last row, scrolls "cd" up to row 3 and brings in a blank row 4 in 0x1E, where "ef"
  // is then written.
  SetWindow(3, 3, 6, 4);
  WriteText("ab\r\ncd");
  SetTextAttribute(0x1E);
  WriteText("\r\nef");
  EXPECT_EQ(Row(2, 2, 7), " T    ");
  EXPECT_EQ(Row(3, 2, 7), "Lcd  R");
  EXPECT_EQ(Row(4, 2, 7), " ef   ");
  EXPECT_EQ(Row(5, 2, 7), " B    ");
  EXPECT_EQ(ReadCellAttr(3, 3), 0x07);  // moved up with its row
  EXPECT_EQ(ReadCellAttr(6, 4), 0x1E);  // the new row's blanks
  ExpectCursor(3, 2);
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  // Filling row 1 of this 4x2 window wraps the cursor to 1,2. Filling row 2 reaches the last cell,
  // so the window scrolls there and then, without waiting for a further write.
  SetWindow(1, 1, 4, 2);
  WriteText("1234");
  ExpectCursor(1, 2);
  WriteText("5678");
  EXPECT_EQ(Row(1, 1, 4), "5678");
  EXPECT_EQ(Row(2, 1, 4), "    ");
  ExpectCursor(1, 2);
}

// Each case writes `Text` right after "abc" at columns 5-7, with the cursor at column 8 of row 2.
struct ControlCase {
  const char* Name;
  std::string Text;  // written after "abc" at column 5, row 2 of the screen
  std::string Row2;  // row 2, columns 1-10, afterwards
  std::string Row3;  // row 3, columns 1-10
  int X, Y;          // the cursor afterwards
};

void PrintTo(const ControlCase& c, std::ostream* out) {
  *out << c.Name;
}

class ControlCharacterTest : public ConsoleTest,
                             public ::testing::WithParamInterface<ControlCase> {};

// With two backspaces the cursor goes from 8 to 6 and "X" overwrites the "b", leaving it at 7. A
// line feed keeps column 8, so "W" lands at column 8 of row 3.
TEST_P(ControlCharacterTest, ActsOnTheCursorAndNotOnTheCells) {
  const ControlCase& c = GetParam();
  GoTo(5, 2);
  WriteText("abc");
  WriteText(c.Text);
  EXPECT_EQ(Row(2, 1, 10), c.Row2);
  EXPECT_EQ(Row(3, 1, 10), c.Row3);
  ExpectCursor(c.X, c.Y);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCharacterTest,
    ::testing::Values(
        ControlCase{"BellChangesNothing", "\a", "    abc   ", "          ", 8, 2},
        ControlCase{"BackspaceGoesLeftWithoutErasing", "\b\bX", "    aXc   ", "          ", 7, 2},
        ControlCase{"BackspaceStopsAtColumnOne", std::string(10, '\b') + "Y", "Y   abc   ",
                    "          ", 2, 2},
        ControlCase{"CarriageReturnGoesToColumnOne", "\rZ", "Z   abc   ", "          ", 2, 2},
        ControlCase{"LineFeedGoesDownKeepingTheColumn", "\nW", "    abc   ", "       W  ", 9, 3},
        ControlCase{"LineEndStartsTheNextRow", "\r\nV", "    abc   ", "V         ", 2, 3}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrolls) {
  // The trailing line feed is on the window's last row, so it scrolls "bottom" up to row 1 and
  // keeps the cursor at column 7.
  SetWindow(1, 1, 80, 2);
  WriteText("top\r\nbottom\n");
  EXPECT_EQ(Row(1, 1, 7), "bottom ");
  EXPECT_EQ(Row(2, 1, 7), "       ");
  ExpectCursor(7, 2);
}

TEST_F(ConsoleTest, WriteLineEndIsCarriageReturnThenLineFeed) {
  GoTo(10, 4);
  WriteLineEnd();
  ExpectCursor(1, 5);
}

TEST_F(ConsoleTest, OtherControlBytesAreWrittenAsCells) {
  // Bytes 0, 27, 12, 127 and 255 have no cursor action, so each fills one cell and the cursor
  // advances five columns.
  WriteText(std::string("\x00\x1b\x0c\x7f\xff", 5));
  EXPECT_EQ(Row(1, 1, 5), std::string("\x00\x1b\x0c\x7f\xff", 5));
  ExpectCursor(6, 1);
}

struct WindowCase {
  int X1, Y1, X2, Y2;
};

void PrintTo(const WindowCase& w, std::ostream* out) {
  *out << w.X1 << "," << w.Y1 << "," << w.X2 << "," << w.Y2;
}

class InvalidWindowTest : public ConsoleTest, public ::testing::WithParamInterface<WindowCase> {};

// A window is set first so that a rejected call can be seen to leave both its corners and the
// cursor as they were.
TEST_P(InvalidWindowTest, IsIgnored) {
  SetWindow(5, 5, 20, 10);
  GoTo(3, 4);
  const WindowCase& w = GetParam();
  SetWindow(w.X1, w.Y1, w.X2, w.Y2);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  WindowCorners(x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{5, 5, 20, 10}));
  ExpectCursor(3, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidWindowTest,
                         ::testing::Values(WindowCase{0, 1, 80, 25}, WindowCase{1, 0, 80, 25},
                                           WindowCase{1, 1, 81, 25}, WindowCase{1, 1, 80, 26},
                                           WindowCase{30, 1, 29, 25}, WindowCase{1, 9, 80, 8},
                                           WindowCase{-5, -5, -1, -1}),
                         [](const auto& testCase) {
                           // A corner of -5 becomes "_minus5", since a test name may hold no '-'.
                           std::string name;
                           for (int corner : {testCase.param.X1, testCase.param.Y1,
                                              testCase.param.X2, testCase.param.Y2}) {
                             name +=
                                 (corner < 0 ? "_minus" : "_") + std::to_string(std::abs(corner));
                           }
                           return "Corners" + name;
                         });

TEST_F(ConsoleTest, AValidWindowTakesEffectWithTheCursorAtItsTopLeft) {
  // A 2x2 window in the bottom-right corner is valid, and setting it moves the cursor to its own
  // 1,1, so the "x" lands at screen 79,24.
  GoTo(40, 12);
  SetWindow(79, 24, 80, 25);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  WindowCorners(x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{79, 24, 80, 25}));
  ExpectCursor(1, 1);
  WriteText("x");
  EXPECT_EQ(ReadCellChar(79, 24), 'x');
}

TEST_F(ConsoleTest, GoToIsWindowRelativeAndIgnoredOutsideTheWindow) {
  // GoTo takes columns 1-10 and rows 1-5 here, so every pair below is refused. GoTo(10,4) maps to
  // screen column 11+10-1=20 and row 6+4-1=9.
  SetWindow(11, 6, 20, 10);  // 10 columns, 5 rows
  GoTo(4, 2);
  for (auto [x, y] : {std::pair{0, 1}, {11, 1}, {1, 0}, {1, 6}, {-1, -1}, {81, 25}}) {
    GoTo(x, y);
    ExpectCursor(4, 2);
  }
  GoTo(10, 4);
  ExpectCursor(10, 4);
  WriteChar('q');
  EXPECT_EQ(ReadCellChar(20, 9), 'q');
}

// Only window cells are blanked, in 0x4F, and the cursor returns to the window's top-left even
// though GoTo(2,2) came before.
TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  for (int row = 1; row <= 4; ++row) WriteText("xxxxxx\r\n");
  SetWindow(2, 2, 4, 3);
  SetTextAttribute(0x4F);
  GoTo(2, 2);
  ClearWindow();
  EXPECT_EQ(Row(1, 1, 6), "xxxxxx");
  EXPECT_EQ(Row(2, 1, 6), "x   xx");
  EXPECT_EQ(Row(3, 1, 6), "x   xx");
  EXPECT_EQ(Row(4, 1, 6), "xxxxxx");
  EXPECT_EQ(ReadCellAttr(3, 3), 0x4F);
  EXPECT_EQ(ReadCellAttr(5, 3), 0x07);
  ExpectCursor(1, 1);
}

// In the attribute byte the low nibble is the text colour, bits 4-6 are the background and bit 7
// is blink.
struct ColourCase {
  std::uint8_t Before;
  bool Foreground;  // SetTextColour, else SetBackground
  int Colour;
  std::uint8_t After;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << (c.Foreground ? "text colour " : "background ") << c.Colour << " on " << int{c.Before};
}

class ColourTest : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, ChangesOnlyItsPartOfTheAttribute) {
  const ColourCase& c = GetParam();
  SetTextAttribute(c.Before);
  if (c.Foreground) {
    SetTextColour(c.Colour);
  } else {
    SetBackground(c.Colour);
  }
  EXPECT_EQ(TextAttribute(), c.After);
}

// A background of 15 gives 15 mod 8 = 7 and clears the blink bit: 0x2A becomes 0x7A. A text colour
// of 14 on 0xF1 keeps the whole high nibble, giving 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourTest,
    ::testing::Values(ColourCase{0xF1, true, 14, 0xFE},  // blink, bg 7 kept
                      ColourCase{0x17, true, 0, 0x10}, ColourCase{0x0F, true, 8, 0x08},
                      ColourCase{0x8E, false, 4, 0xCE},  // blink, fg 14 kept
                      ColourCase{0x7E, false, 9, 0x1E},  // 9 mod 8 = 1
                      ColourCase{0x2A, false, 15, 0x7A}, ColourCase{0x2A, false, 0, 0x0A}),
    [](const auto& testCase) {
      return std::string(testCase.param.Foreground ? "TextColour" : "Background") +
             std::to_string(testCase.param.Colour) + "_On" + std::to_string(testCase.param.Before);
    });

// Colour 14 on background 1 makes attribute 0x1E. Each cell keeps the attribute that was current
// when it was written.
TEST_F(ConsoleTest, WritesUseTheCurrentAttribute) {
  SetTextColour(14);
  SetBackground(1);
  WriteText("a");
  SetTextAttribute(0x70);
  WriteChar('b');
  EXPECT_EQ(ReadCellAttr(1, 1), 0x1E);
  EXPECT_EQ(ReadCellAttr(2, 1), 0x70);
}

// Cell access takes absolute screen positions and ignores the window at 30-40 by 10-12. Positions
// off the screen write nothing and read as 0.
TEST_F(ConsoleTest, CellsAreReadAndWrittenByAbsolutePositionWithoutMovingTheCursor) {
  SetWindow(30, 10, 40, 12);
  GoTo(2, 2);
  WriteCellChar(1, 1, 201);
  WriteCellAttr(1, 1, 0x1F);
  WriteCellChar(80, 25, 188);
  EXPECT_EQ(ReadCellChar(1, 1), 201);
  EXPECT_EQ(ReadCellAttr(1, 1), 0x1F);
  EXPECT_EQ(ReadCellChar(80, 25), 188);
  EXPECT_EQ(ReadCellAttr(80, 25), 0x07);
  ExpectCursor(2, 2);
  // Outside the screen nothing is written and nothing is read.
  WriteCellChar(0, 1, 'x');
  WriteCellChar(81, 1, 'x');
  WriteCellChar(1, 26, 'x');
  EXPECT_EQ(ReadCellChar(81, 1), 0);
  EXPECT_EQ(Row(1, 2, 80), std::string(79, ' '));
}

TEST_F(ConsoleTest, CursorVisibility) {
  HideCursor();
  EXPECT_FALSE(Console.CursorVisible);
  ShowCursor();
  EXPECT_TRUE(Console.CursorVisible);
}

// ---- The plain-text form ----

TEST_F(ConsoleTest, PlainTextLeavesOutBlankRowsAroundAndTrailingBlanksButKeepsInnerOnes) {
  // Rows 1-3 and everything after row 6 are left out. Row 5 stays as an empty line between rows 4
  // and 6. "  first" written from column 3 gives four leading spaces, and its trailing blanks are
  // dropped.
  GoTo(3, 4);
  WriteText("  first  ");
  GoTo(1, 6);
  WriteText("second");
  WriteCellChar(10, 6, 0);  // a 0 cell is a blank too
  EXPECT_EQ(ScreenAsPlainText(), "    first\n\nsecond\n");
}

TEST_F(ConsoleTest, PlainTextShowsEveryCellAsItsGlyph) {
  // Each byte becomes its code-page-437 glyph in UTF-8. Cell 0 shows as a space, and cell 255
  // shows as U+00A0, which counts as a visible character.
  WriteText(std::string("\x00|\x01\x02\x0c\x1b\x7f\xb0\xc9\xcd\xbb\xe1\xfe", 13));
  WriteCellChar(1, 2, 255);  // a no-break space is not a blank
  EXPECT_EQ(ScreenAsPlainText(), " |☺☻♀←⌂░╔═╗ß■\n\u00a0\n");
}

TEST_F(ConsoleTest, PlainTextOfTheControlCodesHoldsNoControlByte) {
  // Codes 0-31 and 127 all map to printable glyphs, so the only byte below 32 in the text is the
  // final line feed.
  for (int code = 0; code < 32; ++code) WriteCellChar(code + 1, 1, static_cast<std::uint8_t>(code));
  WriteCellChar(33, 1, 127);
  const std::string text = ScreenAsPlainText();
  EXPECT_EQ(text, " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂\n");
  for (char c : text.substr(0, text.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 32);
}

TEST_F(ConsoleTest, AFullScreenOfThreeByteGlyphsFitsTheFixedBuffer) {
  // Cell 219 is the three-byte glyph "█", so 2000 such cells plus their line ends fill
  // kPlainTextCapacity exactly. The first four bytes hold one whole glyph and the first byte of
  // the next one.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) WriteCellChar(column, row, 219);
  }
  char buffer[kPlainTextCapacity];
  const std::size_t length = RenderPlainText(buffer, sizeof buffer);
  ASSERT_EQ(length, kPlainTextCapacity);
  EXPECT_EQ(std::string(buffer, 4), "█\xe2");
  EXPECT_EQ(std::string(buffer, length), ScreenAsPlainText());
  // A smaller buffer is never overrun.
  char small[100];
  // A buffer too small for the screen is filled only up to its size.
  EXPECT_LE(RenderPlainText(small, sizeof small), sizeof small);
}

}  // namespace
