// Dates and times of files, and the freshness test of the line index.
#pragma once

#include <cstdint>

#include "platform/files.h"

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
  bool SetFromFile(const PathName& name);
};

// True only when all of these hold; otherwise the index is rebuilt, which
// costs time but is never wrong:
// - its size is a positive multiple of 4 (whole records);
// - both last-write times can be read and are valid dates and times;
// - its last-write time, at full resolution, is not earlier than the
//   document's last-write time nor than its status-change time (a copy
//   restored with its old times has a new status-change time);
// - its last record lies inside the document and follows a line end: it is
//   0 in an index of one record, or the byte before it is CR, or LF after CR.
bool IndexIsCurrent(const PathName& indexName, const PathName& documentName);
