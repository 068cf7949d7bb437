#include "contbld/lineindex/date_time.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/runtime_error.h"

namespace {

bool IsLeapYear(std::int16_t year) {
  return year % 4 == 0;
}

std::int16_t DaysInMonth(std::int16_t year, std::int16_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 31;
  }
}

// An index is a whole number of 4-byte records, at least one; anything else
// is the remains of a broken build or not an index at all.
bool IndexSizeIsWhole(const ShortString<80>& indexName) {
  FileHandle index = kNoFile;
  if (OpenForReading(indexName.View(), index) != kIoOk) return false;
  std::uint64_t size = 0;
  const bool sized = FileSize(index, size) == kIoOk;
  STOP_ON_IO_ERROR(CloseFile(index), kUnitLineIndex);
  return sized && size > 0 && size % 4 == 0;
}

}  // namespace

bool TimeOfDay::TimeIsValid() const {
  return Hour >= 0 && Hour <= 23 && Minute >= 0 && Minute <= 59 && Second >= 0 && Second <= 59;
}

bool DateTime::IsValid() const {
  if (Year < 1901 || Year > 2198) return false;
  if (Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  return TimeIsValid();
}

bool DateTime::SetFields(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                         std::int16_t minute, std::int16_t second) {
  Year = year;
  Month = month;
  Day = day;
  Hour = hour;
  Minute = minute;
  Second = second;
  return IsValid();
}

bool DateTime::SetFromPacked(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  SetFields(static_cast<std::int16_t>(1980 + (date >> 9)),
            static_cast<std::int16_t>((date >> 5) & 15), static_cast<std::int16_t>(date & 31),
            static_cast<std::int16_t>(time >> 11), static_cast<std::int16_t>((time >> 5) & 63),
            static_cast<std::int16_t>((time & 31) * 2));
  return IsValid();
}

bool DateTime::SetFromFile(const ShortString<80>& name) {
  FileHandle file = kNoFile;
  if (OpenForReading(name.View(), file) != kIoOk) return false;
  std::uint32_t packed = 0;
  // An unreadable time stays 0, which unpacks to month 0, day 0: invalid.
  if (LastWriteTime(file, packed) != kIoOk) packed = 0;
  STOP_ON_IO_ERROR(CloseFile(file), kUnitLineIndex);
  return SetFromPacked(packed);
}

bool NotOlderThan(const DateTime& a, const DateTime& b) {
  if (a.Year != b.Year) return a.Year > b.Year;
  if (a.Month != b.Month) return a.Month > b.Month;
  if (a.Day != b.Day) return a.Day > b.Day;
  if (a.Hour != b.Hour) return a.Hour > b.Hour;
  if (a.Minute != b.Minute) return a.Minute > b.Minute;
  return true;
}

bool IndexIsCurrent(const ShortString<80>& indexName, const ShortString<80>& documentName) {
  DateTime indexTime;
  if (!indexTime.SetFromFile(indexName)) return false;
  if (!IndexSizeIsWhole(indexName)) return false;
  // A document named like its own index would be overwritten by a rebuild,
  // which refuses it; it is never its own current index either.
  if (IsSameFile(indexName.View(), documentName.View())) return false;
  DateTime documentTime;
  if (!documentTime.SetFromFile(documentName)) return false;
  return NotOlderThan(indexTime, documentTime);
}
