/*
 * Framed boxes that save the screen cells under them and put them back. Prompt and Alert open a
 * centred box through OpenColouredBox, which calls SaveRegion to record the cells, the cursor, the
 * window and the colour under the cursor in the PopupBox. DrawFrame then paints the frame and
 * narrows the window to its inside. CloseMessageBox hands the same PopupBox to RestoreRegion,
 * which writes the cells back and resets the window, colours and cursor. Popups.SavedAttribute is
 * one shared slot, so a second box opened before the first closes overwrites it.
 */
#include "screen/popup.h"

#include <cstddef>

#include "platform/memory.h"
#include "screen/console.h"

PopupSettings Popups;

namespace {

constexpr std::uint8_t kHorizontal = 205;
constexpr std::uint8_t kVertical = 179;
constexpr std::uint8_t kTopLeft = 213;
constexpr std::uint8_t kTopRight = 184;
constexpr std::uint8_t kBottomLeft = 212;
constexpr std::uint8_t kBottomRight = 190;

constexpr std::uint8_t kBell = 7;

// Message boxes are centred in this much room: the screen less the frame and
// the blank column inside it on each side, and less the frame rows.
constexpr int kMaxInsideWidth = 76;
constexpr int kMaxInsideHeight = 23;

std::size_t RegionBytes(const PopupBox& box) {
  const int columns = box.Right - box.Left + 1;
  const int rows = box.Bottom - box.Top + 1;
  // Two bytes per cell, character then attribute; an 8-column, 3-row box takes 48 bytes. The count
  // comes from the stored bounds, so the bounds must stay unchanged between RequestBlock and
  // ReleaseBlock.
  return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 2;
}

// With no saved cells there is nothing to put back; the box is blanked in the
// colours that were under the cursor, so that no stale message stays visible.
void BlankRegion(const PopupBox& box) {
  // Background in the high nibble: background 1 and foreground 7 give attribute 23.
  const auto attribute = static_cast<std::uint8_t>(box.BackColour * 16 + box.ForeColour);
  for (int row = box.Top; row <= box.Bottom; ++row) {
    for (int column = box.Left; column <= box.Right; ++column) {
      WriteCellChar(column, row, ' ');
      WriteCellAttr(column, row, attribute);
    }
  }
}

void OpenColouredBox(std::int16_t width, std::int16_t height, std::uint8_t colour, PopupBox& box) {
  // Kept in the single shared slot that CloseMessageBox reads back.
  Popups.SavedAttribute = TextAttribute();
  const int insideWidth = width > kMaxInsideWidth ? kMaxInsideWidth : width;
  const int insideHeight = height > kMaxInsideHeight ? kMaxInsideHeight : height;
  // The region runs from column k+1 to kScreenColumns-k. Width 20 gives k = 28 and a left column
  // of 29. An odd width rounds k down, which leaves one extra column.
  const int k = (kMaxInsideWidth - insideWidth) / 2;
  const int m = (kMaxInsideHeight - insideHeight) / 2;
  bool saved = false;  // a box without saved cells is still drawn
  // A failure here is not passed on. DrawFrame still draws whenever the bounds were set.
  SaveRegion(static_cast<std::int16_t>(k + 1), static_cast<std::int16_t>(m + 1),
             static_cast<std::int16_t>(kScreenColumns - k),
             static_cast<std::int16_t>(kScreenRows - m), box, saved);
  // NormalColour 112 gives background 7 on foreground 0; AlertColour 71 gives background 4 on
  // foreground 7.
  DrawFrame(box, colour / 16, colour % 16);
}

}  // namespace

void StartPopups() {
  // A refused memory request already gives an empty block (platform/memory.h),
  // so only the colours are left to set.
  Popups.NormalColour = 112;
  Popups.AlertColour = 71;
}

bool RegionIsValid(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  return left >= 1 && left <= kScreenColumns && top >= 1 && top <= kScreenRows && right >= 1 &&
         right <= kScreenColumns && bottom >= 1 && bottom <= kScreenRows && left <= right &&
         top <= bottom;
}

void SaveRegion(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                PopupBox& box, bool& ok) {
  // An invalid region leaves the box untouched, including any block it already holds.
  if (!RegionIsValid(left, top, right, bottom)) {
    ok = false;
    return;
  }
  ok = true;
  box.CursorX = static_cast<std::int16_t>(WhereX());
  box.CursorY = static_cast<std::int16_t>(WhereY());
  int winLeft = 0, winTop = 0, winRight = 0, winBottom = 0;
  WindowCorners(winLeft, winTop, winRight, winBottom);
  // The cursor position is relative to the window, so the window's corners turn it into a screen
  // position before the attribute is read.
  const std::uint8_t underCursor =
      ReadCellAttr(winLeft + box.CursorX - 1, winTop + box.CursorY - 1);
  box.BackColour = static_cast<std::int16_t>(underCursor / 16);
  box.ForeColour = static_cast<std::int16_t>(underCursor % 16);

  // A box opened again without being closed gives its old block back first.
  if (box.Saved) ReleaseBlock(box.Saved, RegionBytes(box));
  // The bounds are replaced only after the old block was released at its old size.
  box.Left = left;
  box.Top = top;
  box.Right = right;
  box.Bottom = bottom;
  box.WinLeft = static_cast<std::int16_t>(winLeft);
  box.WinTop = static_cast<std::int16_t>(winTop);
  box.WinRight = static_cast<std::int16_t>(winRight);
  box.WinBottom = static_cast<std::int16_t>(winBottom);

  box.Saved = RequestBlock(RegionBytes(box));
  // With the bounds already stored, RestoreRegion can still blank this region.
  if (!box.Saved) {
    ok = false;
    return;
  }
  std::uint8_t* cell = box.Saved.get();
  // This order, row by row with character then attribute, must match the read loop in
  // RestoreRegion.
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      *cell++ = ReadCellChar(column, row);
      *cell++ = ReadCellAttr(column, row);
    }
  }
}

void RestoreRegion(PopupBox& box, bool& ok) {
  // ok ends up true only when saved cells were written back. The window, colours and cursor are
  // restored in every case.
  ok = RegionIsValid(box.Left, box.Top, box.Right, box.Bottom);
  if (ok && box.Saved) {
    const std::uint8_t* cell = box.Saved.get();
    for (int row = box.Top; row <= box.Bottom; ++row) {
      for (int column = box.Left; column <= box.Right; ++column) {
        WriteCellChar(column, row, cell[0]);
        WriteCellAttr(column, row, cell[1]);
        cell += 2;
      }
    }
    ReleaseBlock(box.Saved, RegionBytes(box));
  } else if (ok) {
    BlankRegion(box);
    ok = false;
  }
  SetWindow(box.WinLeft, box.WinTop, box.WinRight, box.WinBottom);
  SetBackground(box.BackColour);
  SetTextColour(box.ForeColour);
  GoTo(box.CursorX, box.CursorY);
}

void DrawFrame(const PopupBox& box, int background, int foreground) {
  if (!RegionIsValid(box.Left, box.Top, box.Right, box.Bottom)) return;
  // A 5-by-3 box is the smallest whose inner window, from Left+2 to Right-2 and from Top+1 to
  // Bottom-1, holds at least one cell.
  if (box.Right - box.Left + 1 < 5 || box.Bottom - box.Top + 1 < 3) return;

  SetWindow(box.Left, box.Top, box.Right, box.Bottom);
  SetBackground(background);
  SetTextColour(foreground);
  ClearWindow();

  // ClearWindow has already filled the box in the new colours, so only characters are written. The
  // corners come last and overwrite the line glyphs at those cells.
  for (int column = box.Left; column <= box.Right; ++column) {
    WriteCellChar(column, box.Top, kHorizontal);
  }
  for (int column = box.Left; column <= box.Right; ++column) {
    WriteCellChar(column, box.Bottom, kHorizontal);
  }
  for (int row = box.Top; row <= box.Bottom; ++row) {
    WriteCellChar(box.Left, row, kVertical);
    WriteCellChar(box.Right, row, kVertical);
  }
  WriteCellChar(box.Left, box.Top, kTopLeft);
  WriteCellChar(box.Right, box.Top, kTopRight);
  WriteCellChar(box.Left, box.Bottom, kBottomLeft);
  WriteCellChar(box.Right, box.Bottom, kBottomRight);

  SetWindow(box.Left + 2, box.Top + 1, box.Right - 2, box.Bottom - 1);
  GoTo(1, 1);
}

void OpenMessageBox(std::int16_t width, std::int16_t height, PopupBox& box) {
  OpenColouredBox(width, height, Popups.NormalColour, box);
}

void OpenAlertBox(std::int16_t width, std::int16_t height, PopupBox& box) {
  OpenColouredBox(width, height, Popups.AlertColour, box);
}

void CloseMessageBox(PopupBox& box) {
  bool restored = false;  // a box without saved cells closes all the same
  RestoreRegion(box, restored);
  SetTextAttribute(Popups.SavedAttribute);
}

void Prompt(std::string_view label, std::string& answer, std::int16_t fieldWidth) {
  const ShortString<80> shown(label);
  PopupBox box;
  // The extra 2 columns make room for the ": " after the label.
  OpenMessageBox(static_cast<std::int16_t>(fieldWidth + shown.Length() + 2), 1, box);
  WriteText(shown.View());
  WriteText(": ");
  ShowCursor();
  answer = ReadLine(kPromptAnswerCapacity);
  HideCursor();
  CloseMessageBox(box);
}

void Alert(std::string_view message) {
  const ShortString<80> shown(message);
  PopupBox box;
  OpenAlertBox(static_cast<std::int16_t>(shown.Length() + 1), 1, box);
  HideCursor();
  WriteText(shown.View());
  // Code 7 goes through the console, which rings the bell only in terminal mode. ReadKey then
  // keeps the box up until a key arrives.
  WriteChar(kBell);
  ReadKey();
  CloseMessageBox(box);
  // The cursor is shown after closing whatever its state was before the alert.
  ShowCursor();
}
