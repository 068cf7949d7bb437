#include "contbld/lineindex/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "contbld/lineindex/lineindex_fixtures.h"

namespace {

struct Fields {
  std::int16_t Year, Month, Day, Hour, Minute, Second;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.Year << "-" << f.Month << "-" << f.Day << " " << f.Hour << ":" << f.Minute << ":"
             << f.Second;
}

DateTime Make(const Fields& f) {
  DateTime time;
  time.SetFields(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
  return time;
}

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
  EXPECT_EQ(time.Second, 58);
  time.SetFromPacked(0);
  EXPECT_EQ(time.Year, 1980);
  EXPECT_EQ(time.Month, 0);
  EXPECT_EQ(time.Day, 0);
}

TEST(DateTimeTest, ComparisonGoesToTheMinute) {
  struct Case {
    Fields A, B;
    bool NotOlder;
  } const cases[] = {
      {{2024, 5, 6, 10, 15, 58}, {2024, 5, 6, 10, 15, 2}, true},
      {{2024, 5, 6, 10, 15, 2}, {2024, 5, 6, 10, 15, 58}, true},
      {{2024, 5, 6, 10, 14, 59}, {2024, 5, 6, 10, 15, 0}, false},
      {{2024, 5, 6, 10, 16, 0}, {2024, 5, 6, 10, 15, 59}, true},
      {{2024, 5, 6, 9, 59, 0}, {2024, 5, 6, 10, 0, 0}, false},
      {{2024, 5, 5, 23, 59, 0}, {2024, 5, 6, 0, 0, 0}, false},
      {{2024, 4, 30, 23, 59, 0}, {2024, 5, 1, 0, 0, 0}, false},
      {{2025, 1, 1, 0, 0, 0}, {2024, 12, 31, 23, 59, 0}, true},
      {{2023, 12, 31, 23, 59, 0}, {2024, 1, 1, 0, 0, 0}, false},
      {{2024, 5, 6, 10, 15, 0}, {2024, 5, 6, 10, 15, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NotOlderThan(Make(c.A), Make(c.B)), c.NotOlder) << c.A << " against " << c.B;
  }
}

TEST(DateTimeTest, TimeOfAFileIsItsLocalLastWriteTime) {
  TempDir dir;
  WriteFileBytes(dir / "a.txt", "x");
  SetLocalWriteTime(dir / "a.txt", 2021, 7, 14, 10, 15, 58);
  DateTime time;
  ASSERT_TRUE(time.SetFromFile(ShortString<80>(dir / "a.txt")));
  EXPECT_EQ(time.Year, 2021);
  EXPECT_EQ(time.Month, 7);
  EXPECT_EQ(time.Day, 14);
  EXPECT_EQ(time.Hour, 10);
  EXPECT_EQ(time.Minute, 15);
  EXPECT_EQ(time.Second, 58);

  // A missing file leaves the value as it was; a time before 1980 is invalid.
  EXPECT_FALSE(time.SetFromFile(ShortString<80>(dir / "missing.txt")));
  EXPECT_EQ(time.Year, 2021);
  SetLocalWriteTime(dir / "a.txt", 1975, 1, 1, 12, 0, 0);
  EXPECT_FALSE(time.SetFromFile(ShortString<80>(dir / "a.txt")));
}

class IndexIsCurrentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(Document(), "a\r\nb\r\n");
    WriteFileBytes(Index(), std::string("\0\0\0\0\3\0\0\0", 8));
  }
  std::string Document() const { return dir_ / "REPORT.TXT"; }
  std::string Index() const { return dir_ / "REPORT.ARI"; }
  bool Current() const {
    return IndexIsCurrent(ShortString<80>(Index()), ShortString<80>(Document()));
  }

  TempDir dir_;
};

TEST_F(IndexIsCurrentTest, DecidesByTheWriteTimesToTheMinute) {
  struct Case {
    Fields IndexTime, DocumentTime;
    bool Current;
  } const cases[] = {
      {{2024, 5, 6, 10, 15, 58}, {2024, 5, 6, 10, 15, 2}, true},
      {{2024, 5, 6, 10, 15, 2}, {2024, 5, 6, 10, 15, 58}, true},
      {{2024, 5, 6, 10, 14, 0}, {2024, 5, 6, 10, 15, 0}, false},
      {{2025, 1, 3, 0, 0, 0}, {2024, 11, 6, 10, 15, 0}, true},
      {{2024, 5, 6, 10, 15, 0}, {1979, 12, 31, 0, 0, 0}, false},  // no valid document time
  };
  for (const Case& c : cases) {
    const Fields& i = c.IndexTime;
    const Fields& d = c.DocumentTime;
    SetLocalWriteTime(Index(), i.Year, i.Month, i.Day, i.Hour, i.Minute, i.Second);
    SetLocalWriteTime(Document(), d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second);
    EXPECT_EQ(Current(), c.Current) << "index " << i << ", document " << d;
  }
}

TEST_F(IndexIsCurrentTest, MissingFilesAndBrokenIndexesAreNotCurrent) {
  SetLocalWriteTime(Document(), 2024, 5, 6, 10, 0, 0);  // older than the index just written
  ASSERT_TRUE(Current());
  for (const std::string& broken :
       {std::string(), std::string(3, '\0'), std::string("\0\0\0\0\3\0", 6)}) {
    WriteFileBytes(Index(), broken);
    EXPECT_FALSE(Current()) << "an index of " << broken.size() << " bytes";
  }
  std::remove(Index().c_str());
  EXPECT_FALSE(Current()) << "no index";
  WriteFileBytes(Index(), std::string(8, '\0'));
  ASSERT_TRUE(Current());
  std::remove(Document().c_str());
  EXPECT_FALSE(Current()) << "no document";
}

TEST_F(IndexIsCurrentTest, DocumentIsNeverItsOwnIndex) {
  WriteFileBytes(Document(), "abcd");
  EXPECT_FALSE(IndexIsCurrent(ShortString<80>(Document()), ShortString<80>(Document())));
}

TEST_F(IndexIsCurrentTest, ReadOnlyFilesAreReadAsWell) {
  SetLocalWriteTime(Index(), 2024, 5, 6, 10, 15, 0);
  SetLocalWriteTime(Document(), 2024, 5, 6, 10, 0, 0);
  chmod(Index().c_str(), 0444);
  chmod(Document().c_str(), 0444);
  EXPECT_EQ(RunAsNobody([this] { return Current() ? 1 : 0; }), 1);
}

}  // namespace
