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
