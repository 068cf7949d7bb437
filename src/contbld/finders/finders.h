// The three scans that fill the table of contents: marker texts, numbered
// headings and capitalised headings. Each shows the line under test in a
// progress box and stops when a key is waiting.
#pragma once

#include <cstdint>
#include <string_view>

#include "textutil/short_string.h"

void FindMarker(const ShortString<80>& marker, std::uint16_t& current, bool& found);
void CollectMarkers(const ShortString<80>& marker, const ShortString<80>& prefix,
                    std::int16_t offset);

std::int16_t CountLevelDots(const ShortString<80>& text);
void FindNumberedHeading(std::uint16_t start, std::uint8_t mode, std::uint16_t& line,
                         std::int16_t& level, bool& found);
void CollectNumberedHeadings(std::uint8_t mode);

bool IsCapitalisedHeading(const ShortString<80>& text);
void FindCapitalisedHeading(std::uint16_t start, std::uint16_t& line, bool& found);
void CollectCapitalisedHeadings();

// The test of one line for a numbered heading: mode 0 for letter headings
// ("A. Introduction"), any other mode for digit headings ("1.2 Scope").
// On a heading, level is set to its level (at least 1).
bool IsNumberedHeading(const ShortString<80>& text, std::uint8_t mode, std::int16_t& level);

// Where a scan was stopped by a waiting key: the line it had come to, not yet
// tested; 0 while no scan has been stopped since it was last cleared.
struct ScanStopState {
  std::uint16_t StoppedAtLine = 0;
};
extern ScanStopState ScanStop;

// The last line a scan tests: every line that can be fetched, 1 to
// LineCount + 1, but never beyond the largest line number, 65,535.
std::uint16_t LastScannedLine();
