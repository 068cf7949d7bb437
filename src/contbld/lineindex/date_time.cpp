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

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint64_t kRecordBytes = 4;

// The last record is a line start of this document: 0 in an index of one
// record, otherwise inside the document just after a CR, or after the LF of
// a CR LF. A stale index, or one of a sibling document that shares its name
// (notes.v1.txt and notes.v2.txt both use notes.ARI), rarely passes.
bool LastRecordFollowsLineEnd(FileHandle index, std::uint64_t indexSize, FileHandle document,
                              std::uint64_t documentSize) {
  if (indexSize - kRecordBytes > UINT32_MAX) return false;  // beyond any offset a record can hold
  std::uint8_t record[kRecordBytes];
  std::size_t got = 0;
  if (ReadBytesAt(index, static_cast<std::uint32_t>(indexSize - kRecordBytes), record, kRecordBytes,
                  got) != kIoOk ||
      got != kRecordBytes) {
    return false;
  }
  const std::uint32_t lineStart = record[0] | (std::uint32_t{record[1]} << 8) |
                                  (std::uint32_t{record[2]} << 16) |
                                  (std::uint32_t{record[3]} << 24);
  if (lineStart == 0) return indexSize == kRecordBytes;
  if (lineStart >= documentSize) return false;
  const std::uint32_t from = lineStart >= 2 ? lineStart - 2 : 0;
  const std::size_t count = lineStart - from;
  std::uint8_t before[2] = {};
  if (ReadBytesAt(document, from, before, count, got) != kIoOk || got != count) return false;
  const std::uint8_t previous = before[count - 1];
  return previous == kCr || (previous == kLf && count == 2 && before[0] == kCr);
}

bool IndexFitsOpenDocument(FileHandle index, FileHandle document) {
  // A document named like its own index would be overwritten by a rebuild,
  // which refuses it; it is never its own current index either.
  if (IsSameOpenFile(index, document)) return false;
  std::uint64_t indexSize = 0;
  std::uint64_t documentSize = 0;
  FileTimes indexTimes;
  FileTimes documentTimes;
  if (FileSize(index, indexSize) != kIoOk || FileSize(document, documentSize) != kIoOk ||
      GetFileTimes(index, indexTimes) != kIoOk || GetFileTimes(document, documentTimes) != kIoOk) {
    return false;
  }
  // A whole number of records, at least one; anything else is the remains
  // of a broken build or not an index at all.
  if (indexSize == 0 || indexSize % kRecordBytes != 0) return false;
  if (!StampNotEarlier(indexTimes.LastWrite, documentTimes.LastWrite) ||
      !StampNotEarlier(indexTimes.LastWrite, documentTimes.StatusChange)) {
    return false;
  }
  return LastRecordFollowsLineEnd(index, indexSize, document, documentSize);
}

bool IndexFitsDocument(const PathName& indexName, const PathName& documentName) {
  FileHandle index = kNoFile;
  if (OpenForReading(indexName, index) != kIoOk) return false;
  FileHandle document = kNoFile;
  bool fits = false;
  if (OpenForReading(documentName, document) == kIoOk) {
    fits = IndexFitsOpenDocument(index, document);
    STOP_ON_IO_ERROR(CloseFile(document), kUnitLineIndex);
  }
  STOP_ON_IO_ERROR(CloseFile(index), kUnitLineIndex);
  return fits;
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

bool DateTime::SetFromFile(const PathName& name) {
  FileHandle file = kNoFile;
  if (OpenForReading(name, file) != kIoOk) return false;
  std::uint32_t packed = 0;
  // An unreadable time stays 0, which unpacks to month 0, day 0: invalid.
  if (LastWriteTime(file, packed) != kIoOk) packed = 0;
  STOP_ON_IO_ERROR(CloseFile(file), kUnitLineIndex);
  return SetFromPacked(packed);
}

bool IndexIsCurrent(const PathName& indexName, const PathName& documentName) {
  DateTime indexTime;
  if (!indexTime.SetFromFile(indexName)) return false;
  DateTime documentTime;
  if (!documentTime.SetFromFile(documentName)) return false;
  return IndexFitsDocument(indexName, documentName);
}
