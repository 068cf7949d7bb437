// The contents file (".ARD"): a header, the entries, the word list and two
// position records, carried from the old file to the new one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "textutil/short_string.h"

std::array<std::int16_t, 6> SplitHeader(std::string_view header);
template <std::size_t N>
void SlashesToSpaces(ShortString<N>& text) {
  for (std::size_t i = 0; i < text.Length(); ++i) {
    if (text[i] == '/') text[i] = ' ';
  }
}

void ReadContentsFile(const PathName& contentsName);
// True when the file was written; false when it could not be created or
// put in place (the old file is then left as it was). A write error part-way
// stops the program with the run-time error report. The new file replaces
// the old one only when complete and keeps its permission bits.
bool WriteContentsFile(const PathName& contentsName, std::int16_t entries, std::int16_t words);
