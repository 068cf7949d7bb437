// The table of contents and the word list, in memory, with their sorts.
#pragma once

#include <cstdint>
#include <string_view>

#include "textutil/short_string.h"

inline constexpr std::uint16_t kMaxEntries = 500;
inline constexpr std::uint16_t kMaxWords = 500;

struct ContentsEntry {
  ShortString<40> Title;
  std::uint16_t Line = 0;
};

struct PositionRecord {
  ShortString<80> Text;
  std::int16_t Number = -1;
};

struct ScreenColours {
  std::uint8_t TextColour = 15;
  std::uint8_t Background = 1;
  std::uint8_t Highlight = 14;
};

struct ContentsState {
  ContentsEntry ContentsTable[kMaxEntries + 1];  // entries 1..500; 0 unused
  std::uint16_t EntryCount = 0;
  ShortString<40> WordList[kMaxWords + 1];  // texts 1..500; 0 unused
  std::uint16_t WordCount = 0;
  PositionRecord Positions[2];
  ScreenColours Colours;
};
// Tests start from a fresh state with `Contents = ContentsState{}`.
extern ContentsState Contents;

void AddEntry(std::uint16_t line, std::string_view title);
void SortEntries(std::int16_t lo, std::int16_t hi);
void SortWords(std::int16_t lo, std::int16_t hi);
