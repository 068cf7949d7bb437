// Framed pop-up boxes on the console: a box saves the cells under it when it
// opens and puts them back, with the window, the cursor and the colours,
// when it closes. Message boxes are centred and never nested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "textutil/short_string.h"

struct PopupBox {
  std::int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  // The cells under the box, character then attribute, row by row; empty
  // when no memory could be had for them.
  std::unique_ptr<std::uint8_t[]> Saved;
  std::int16_t CursorX = 0, CursorY = 0;
  std::int16_t BackColour = 0, ForeColour = 0;
  std::int16_t WinLeft = 0, WinTop = 0, WinRight = 0, WinBottom = 0;
};

struct PopupSettings {
  std::uint8_t NormalColour = 0;  // 112 after start-up
  std::uint8_t AlertColour = 0;   // 71 after start-up
  std::uint8_t SavedAttribute = 0;
};
extern PopupSettings Popups;

// Start-up of the box layer: failed memory requests give empty blocks, and
// the two message colours are set.
void StartPopups();

// Region layer.
bool RegionIsValid(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
void SaveRegion(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                PopupBox& box, bool& ok);
void RestoreRegion(PopupBox& box, bool& ok);
void DrawFrame(const PopupBox& box, int background, int foreground);

// Message layer.
void OpenMessageBox(std::int16_t width, std::int16_t height, PopupBox& box);
void OpenAlertBox(std::int16_t width, std::int16_t height, PopupBox& box);
void CloseMessageBox(PopupBox& box);
// The answer is a file name and is kept whole, up to the longest path the
// system takes (a longer answer cut there is still refused as too long);
// the field width only sizes the box.
inline constexpr std::size_t kPromptAnswerCapacity = 4096;
void Prompt(std::string_view label, std::string& answer, std::int16_t fieldWidth);
void Alert(std::string_view message);
