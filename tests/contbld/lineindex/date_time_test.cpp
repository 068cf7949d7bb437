/*
 * Checks DateTime, a calendar value that can be set from separate fields, from a packed
 * date-and-time word or from a file's local last-write time, and IndexIsCurrent, which decides
 * whether an index file may still serve its document. Each setter stores what it is given and
 * reports whether the result passes the object's own IsValid. The IndexIsCurrentTest fixture
 * writes a two-line document and an index of two records and gives both write times a day ahead.
 * Every fixture test therefore starts from a current pair and changes only the property it checks.
 */
#include "contbld/lineindex/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "contbld/lineindex/lineindex_fixtures.h"

namespace {

// The field values of one case; the operator<< below prints them as year-month-day
// hour:minute:second in failure messages.
struct Fields {
  std::int16_t Year, Month, Day, Hour, Minute, Second;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.Year << "-" << f.Month << "-" << f.Day << " " << f.Hour << ":" << f.Minute << ":"
             << f.Second;
}

// Builds the word by the layout shown. The upper 16 bits hold the years since 1980 from bit 9 up,
// the month from bit 5 and the day. The lower 16 bits hold the hour from bit 11, the minute from
// bit 5 and secondField, which SetFromPacked reads in units of two seconds.
std::uint32_t Pack(int year, int month, int day, int hour, int minute, int secondField) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | secondField);
  return date << 16 | time;
}

TEST(DateTimeTest, NewValueIsTheStartOf1980AndValid) {
  const DateTime time;
  EXPECT_EQ(time.Year, 1980);
  EXPECT_EQ(time.Month, 1);
  EXPECT_EQ(time.Day, 1);
  EXPECT_EQ(time.Hour, 0);
  EXPECT_EQ(time.Minute, 0);
  EXPECT_EQ(time.Second, 0);
  EXPECT_EQ(time.Hundredths, 0);
  EXPECT_TRUE(time.IsValid());
}

// Years from 1901 to 2198 are accepted. Day limits follow the month, so 31 is refused in April,
// June, September and November. Hour, minute and second must stay below 24, 60 and 60, and
// negative fields fail.
TEST(DateTimeTest, ValidityOfDatesAndTimes) {
  struct Case {
    Fields Value;
    bool Valid;
  } const cases[] = {
      {{1901, 1, 1, 0, 0, 0}, true},    {{2198, 12, 31, 23, 59, 59}, true},
      {{1900, 12, 31, 0, 0, 0}, false}, {{2199, 1, 1, 0, 0, 0}, false},
      {{1984, 2, 29, 0, 0, 0}, true},   {{2000, 2, 29, 0, 0, 0}, true},
      {{2100, 2, 29, 0, 0, 0}, true},   {{2001, 2, 29, 0, 0, 0}, false},
      {{2001, 2, 28, 0, 0, 0}, true},   {{2023, 4, 31, 0, 0, 0}, false},
      {{2023, 6, 31, 0, 0, 0}, false},  {{2023, 9, 31, 0, 0, 0}, false},
      {{2023, 11, 31, 0, 0, 0}, false}, {{2023, 11, 30, 0, 0, 0}, true},
      {{2023, 12, 31, 0, 0, 0}, true},  {{2023, 1, 0, 0, 0, 0}, false},
      {{2023, 6, 0, 0, 0, 0}, false},   {{2023, 0, 10, 0, 0, 0}, false},
      {{2023, 13, 10, 0, 0, 0}, false}, {{2023, 1, 32, 0, 0, 0}, false},
      {{2023, 5, 5, 24, 0, 0}, false},  {{2023, 5, 5, 0, 60, 0}, false},
      {{2023, 5, 5, 0, 0, 60}, false},  {{2023, 5, 5, 0, 0, 59}, true},
      {{2023, 5, 5, -1, 0, 0}, false},  {{2023, -5, 5, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    DateTime time;
    EXPECT_EQ(time.SetFields(c.Value.Year, c.Value.Month, c.Value.Day, c.Value.Hour, c.Value.Minute,
                             c.Value.Second),
              c.Valid)
        << c.Value;
    EXPECT_EQ(time.IsValid(), c.Valid) << c.Value;
    // SetFields stores the fields even when it returns false, so the given values can be read back
    // in every case.
    EXPECT_EQ(time.Year, c.Value.Year);
    EXPECT_EQ(time.Second, c.Value.Second);
  }
}

// SetFields and SetFromPacked ask the object itself, so a stricter kind of
// date is obeyed by both.
struct NeverValid : DateTime {
  bool IsValid() const override { return false; }
};

TEST(DateTimeTest, SettersUseTheObjectsOwnValidity) {
  NeverValid time;
  EXPECT_FALSE(time.SetFields(2000, 1, 1, 0, 0, 0));
  EXPECT_FALSE(time.SetFromPacked(Pack(2000, 1, 1, 0, 0, 0)));
}

// Field widths set the largest value that can appear: 2107 is 1980 plus 127, the most the seven
// year bits hold. Month 15, hour 31 and minute 63 fill their fields but are refused as dates. An
// all-zero word has month and day 0 and fails.
TEST(DateTimeTest, PackedFileTimes) {
  struct Case {
    std::uint32_t Packed;
    bool Valid;
  } const cases[] = {
      {0, false},
      {Pack(2024, 2, 29, 23, 59, 29), true},
      {Pack(1980, 1, 1, 0, 0, 0), true},
      {Pack(2107, 12, 31, 0, 0, 0), true},
      {Pack(2024, 0, 1, 0, 0, 0), false},
      {Pack(2024, 13, 1, 0, 0, 0), false},
      {Pack(2024, 15, 1, 0, 0, 0), false},
      {Pack(2024, 1, 0, 0, 0, 0), false},
      {Pack(2024, 4, 31, 0, 0, 0), false},
      {Pack(2024, 1, 1, 24, 0, 0), false},
      {Pack(2024, 1, 1, 31, 0, 0), false},
      {Pack(2024, 1, 1, 0, 60, 0), false},
      {Pack(2024, 1, 1, 0, 63, 0), false},
      {Pack(2024, 1, 1, 0, 0, 30), false},  // 60 seconds
      {Pack(2024, 1, 1, 0, 0, 31), false},  // 62 seconds
  };
  for (const Case& c : cases) {
    DateTime time;
    EXPECT_EQ(time.SetFromPacked(c.Packed), c.Valid) << std::hex << c.Packed;
  }

  DateTime time;
  ASSERT_TRUE(time.SetFromPacked(Pack(2024, 2, 29, 23, 59, 29)));
  EXPECT_EQ(time.Year, 2024);
  EXPECT_EQ(time.Month, 2);
  EXPECT_EQ(time.Day, 29);
  EXPECT_EQ(time.Hour, 23);
  EXPECT_EQ(time.Minute, 59);
  // The two-second field is doubled: 29 times 2 gives 58.
  EXPECT_EQ(time.Second, 58);
  // SetFromPacked writes the fields before it judges them, so even the refused zero word leaves
  // 1980, month 0 and day 0 behind.
  time.SetFromPacked(0);
  EXPECT_EQ(time.Year, 1980);
  EXPECT_EQ(time.Month, 0);
  EXPECT_EQ(time.Day, 0);
}

TEST(DateTimeTest, TimeOfAFileIsItsLocalLastWriteTime) {
  TempDir dir;
  WriteFileBytes(dir / "a.txt", "x");
  // The time is given as local calendar fields, the same kind SetFromFile reads back, so each
  // field can be compared one for one.
  SetLocalWriteTime(dir / "a.txt", 2021, 7, 14, 10, 15, 58);
  DateTime time;
  ASSERT_TRUE(time.SetFromFile(dir / "a.txt"));
  EXPECT_EQ(time.Year, 2021);
  EXPECT_EQ(time.Month, 7);
  EXPECT_EQ(time.Day, 14);
  EXPECT_EQ(time.Hour, 10);
  EXPECT_EQ(time.Minute, 15);
  EXPECT_EQ(time.Second, 58);

  // A missing file leaves the value as it was; a time before 1980 is invalid.
  EXPECT_FALSE(time.SetFromFile(dir / "missing.txt"));
  EXPECT_EQ(time.Year, 2021);
  SetLocalWriteTime(dir / "a.txt", 1975, 1, 1, 12, 0, 0);
  EXPECT_FALSE(time.SetFromFile(dir / "a.txt"));
}

// Times a test can give both files: a day ahead of now, so that the status
// change that setting them makes (now) is earlier than either.
constexpr std::int64_t kSecond = 1000000000;
// Returns nanoseconds since the epoch: the current second plus 86,400 seconds, plus the offset, so
// Ahead(kSecond) is one second after Ahead(0).
std::int64_t Ahead(std::int64_t nanoseconds) {
  return (static_cast<std::int64_t>(std::time(nullptr)) + 86400) * kSecond + nanoseconds;
}

// Document() and Index() name REPORT.TXT and REPORT.ARI in a fresh folder; Current() passes the
// index first to IndexIsCurrent.
class IndexIsCurrentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(Document(), "a\r\nb\r\n");
    // An index of two whole four-byte records, which the fixture's pair counts as current once
    // MakeCurrent has set the times.
    WriteFileBytes(Index(), std::string("\0\0\0\0\3\0\0\0", 8));
    MakeCurrent();
  }
  std::string Document() const { return dir_ / "REPORT.TXT"; }
  std::string Index() const { return dir_ / "REPORT.ARI"; }
  bool Current() const { return IndexIsCurrent(Index(), Document()); }
  // The index is set one second after the document, and both are later than the status change that
  // these calls themselves cause.
  void MakeCurrent() const {
    SetWriteTime(Document(), Ahead(0));
    SetWriteTime(Index(), Ahead(kSecond));
  }

  TempDir dir_;
};

// The index is current when its write time is not before the document's, compared to the
// nanosecond: equal times pass, and one nanosecond earlier already fails.
TEST_F(IndexIsCurrentTest, DecidesByTheWriteTimesAtFullResolution) {
  struct Case {
    const char* What;
    std::int64_t IndexTime, DocumentTime;
    bool Current;
  } const cases[] = {
      {"written together", Ahead(0), Ahead(0), true},
      {"a nanosecond later", Ahead(2), Ahead(1), true},
      {"a nanosecond earlier", Ahead(1), Ahead(2), false},
      {"later in the same minute", Ahead(58 * kSecond), Ahead(2 * kSecond), true},
      {"earlier in the same second", Ahead(kSecond), Ahead(kSecond + 500000000), false},
      {"earlier in the same minute", Ahead(2 * kSecond), Ahead(58 * kSecond), false},
      {"a minute earlier", Ahead(0), Ahead(60 * kSecond), false},
  };
  for (const Case& c : cases) {
    SetWriteTime(Document(), c.DocumentTime);
    SetWriteTime(Index(), c.IndexTime);
    EXPECT_EQ(Current(), c.Current) << c.What;
  }
}

// A copy restored with its old times (cp -p, rsync -a, tar x, a backup) has
// an old last-write time but a status-change time of now.
TEST_F(IndexIsCurrentTest, RestoredOlderCopyIsNotCurrent) {
  // Both write times lie in the past, while the status-change times, set by these very calls, are
  // now. The pair is refused even though the index was written after the document, so a write time
  // after the document's status change is needed as well.
  const std::int64_t hourAgo = (static_cast<std::int64_t>(std::time(nullptr)) - 3600) * kSecond;
  SetWriteTime(Index(), hourAgo);
  SetWriteTime(Document(), hourAgo - 86400 * kSecond);
  EXPECT_FALSE(Current());
  SetWriteTime(Index(), Ahead(0));  // written after the restore
  EXPECT_TRUE(Current());
}

TEST_F(IndexIsCurrentTest, BothTimesMustBeValidDates) {
  // Each file is spoiled in turn, and MakeCurrent restores both times between the checks, so only
  // the one bad date is left.
  SetLocalWriteTime(Document(), 1979, 12, 31, 0, 0, 0);
  EXPECT_FALSE(Current()) << "no valid document time";
  MakeCurrent();
  SetLocalWriteTime(Index(), 2108, 1, 1, 0, 0, 0);
  EXPECT_FALSE(Current()) << "no valid index time";
}

// The last record must be a line start of this very document.
TEST_F(IndexIsCurrentTest, LastRecordMustFollowALineEndOfTheDocument) {
  // Writes each start as four bytes, lowest byte first.
  const auto records = [](std::initializer_list<std::uint32_t> starts) {
    std::string bytes;
    for (const std::uint32_t start : starts) {
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(start >> shift);
    }
    return bytes;
  };
  // The last start counts only when it lies just after a CR, or after a CR LF, and inside the
  // document. In "a\r\nb\r\n" start 3 follows CR LF, start 4 follows the b, and start 6 equals the
  // document's length.
  struct Case {
    std::string Document;
    std::string Index;
    bool Current;
  } const cases[] = {
      {"a\r\nb\r\n", records({0, 3}), true},
      {"", records({0}), true},
      {"abc", records({0}), true},
      {"a\rbc", records({0, 2}), true},
      {"\r\r\r\r", records({0, 1}), true},
      {"a\r\n\nb", records({0, 3}), true},
      {"a\r\nb\r\n", records({0, 0}), false},  // 0 ends only an index of one record
      {"a\r\nb\r\n", records({0, 4}), false},  // after a letter
      {"a\r\nb\r\n", records({0, 6}), false},  // at the end, outside the document
      {"a\r\nb", records({0, 3, 9}), false},   // beyond the end
      {"a\n\nb", records({0, 3}), false},      // LF without CR
      {"ab\nc", records({0, 3}), false},
      // Whole records only, at least one.
      {"a\r\nb", "", false},
      {"a\r\nb", std::string(3, '\0'), false},
      {"a\r\nb", std::string("\0\0\0\0\3\0", 6), false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Document(), c.Document);
    WriteFileBytes(Index(), c.Index);
    // Rewriting both files changes their times, so MakeCurrent runs after every write and leaves
    // the records as the only thing tested.
    MakeCurrent();
    EXPECT_EQ(Current(), c.Current)
        << "\"" << c.Document << "\" with an index of " << c.Index.size() << " bytes";
  }
}

TEST_F(IndexIsCurrentTest, MissingFilesAreNotCurrent) {
  // The fixture's pair starts current, so each later false can only come from the file just
  // removed.
  ASSERT_TRUE(Current());
  std::remove(Index().c_str());
  EXPECT_FALSE(Current()) << "no index";
  WriteFileBytes(Index(), std::string("\0\0\0\0\3\0\0\0", 8));
  MakeCurrent();
  ASSERT_TRUE(Current());
  std::remove(Document().c_str());
  EXPECT_FALSE(Current()) << "no document";
}

TEST_F(IndexIsCurrentTest, DocumentIsNeverItsOwnIndex) {
  WriteFileBytes(Document(), "abcd");
  // A single path passed as both the index and the document is refused.
  EXPECT_FALSE(IndexIsCurrent(Document(), Document()));
}

TEST_F(IndexIsCurrentTest, ReadOnlyFilesAreReadAsWell) {
  chmod(Index().c_str(), 0444);
  chmod(Document().c_str(), 0444);
  // RunAsNobody makes the check as another user, to whom the 0444 rights allow reading only; 1
  // means current.
  EXPECT_EQ(RunAsNobody([this] { return Current() ? 1 : 0; }), 1);
}

}  // namespace
