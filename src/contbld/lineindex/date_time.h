// Dates and times of files, and the freshness test of the line index.
#pragma once

#include <cstdint>

#include "textutil/short_string.h"

struct TimeOfDay {
  std::int16_t Hour = 0;
  std::int16_t Minute = 0;
  std::int16_t Second = 0;
  std::int16_t Hundredths = 0;

  bool TimeIsValid() const;
};

class DateTime : public TimeOfDay {
 public:
  DateTime() = default;
  virtual ~DateTime() = default;
  DateTime(const DateTime&) = default;
  DateTime& operator=(const DateTime&) = default;

  std::int16_t Year = 1980;
  std::int16_t Month = 1;
  std::int16_t Day = 1;

  virtual bool IsValid() const;
  bool SetFields(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                 std::int16_t minute, std::int16_t second);
  bool SetFromPacked(std::uint32_t packed);
  bool SetFromFile(const ShortString<80>& name);
};

// True when a is not earlier than b, compared to the minute.
bool NotOlderThan(const DateTime& a, const DateTime& b);

// True when both last-write times can be read, both are valid, and the
// index's is not earlier than the document's (to the minute).
bool IndexIsCurrent(const ShortString<80>& indexName, const ShortString<80>& documentName);
