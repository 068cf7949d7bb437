/*
 * Tests reading and writing the contents file through the one shared Contents object: SplitHeader
 * and SlashesToSpaces alone, then ReadContentsFile and WriteContentsFile on a file in a fresh
 * folder per test. As built here the file is CR LF lines: a header of six slash-separated numbers
 * (entry count, word count, a third field, three colours), a title/line per entry, a line per
 * word, then two text/number position lines. The replace tests run writes as the user nobody in
 * child processes, checking that a failed write leaves the old file and no other file.
 */
#include "contbld/contents/contents_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "contbld/contents/contents_table.h"
#include "support/test_support.h"

namespace {

// Ends every line, the last included, with CR LF, the same ending the writer's output is compared
// against.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class ContentsFileTest : public testing::Test {
 protected:
  // Every function under test reads or changes Contents, so each test starts from its default
  // state, whose colours are 15, 1 and 14.
  void SetUp() override { Contents = ContentsState{}; }

  // Reads the given bytes as the contents file.
  void ReadBytes(const std::string& bytes) {
    // Only the file is replaced; ReadContentsFile starts from whatever Contents holds, which is
    // how the missing-file test sees colours kept.
    WriteFileBytes(name_, bytes);
    ReadContentsFile(Name());
  }
  std::string WriteBack() {
    // The counts go to the write as 16-bit values; the table and word list never hold more than
    // 500.
    EXPECT_TRUE(WriteContentsFile(Name(), static_cast<std::int16_t>(Contents.EntryCount),
                                  static_cast<std::int16_t>(Contents.WordCount)));
    return ReadFileBytes(name_);
  }
  const PathName& Name() const { return name_; }

  // dir_ is declared before name_, so the folder exists when name_ is built from it; in the other
  // order the name would come from a folder not yet made.
  TempDir dir_;
  std::string name_ = dir_ / "REPORT.ARD";
};

// Fields past the sixth are ignored and missing ones give -1. Leading blanks are allowed but
// trailing ones are not (7 with a blank gives -1), and $ marks hex. A value the parse accepts
// keeps its low 16 bits: 99999 - 131072 gives -31073, and 65535 gives -1, the same as a missing
// field. 2147483648 and -2147483648 are refused outright, since their low bits would give 0.
TEST(SplitHeader, SixSignedFieldsEachMinusOneWhenMissingOrInvalid) {
  using Six = std::array<std::int16_t, 6>;
  const struct {
    std::string Header;
    Six Numbers;
  } cases[] = {
      {"2/1/1/15/1/14", {2, 1, 1, 15, 1, 14}},
      {"", {-1, -1, -1, -1, -1, -1}},
      {"1/2/3/4/5/6/7", {1, 2, 3, 4, 5, 6}},
      {"1/2/3/4/5/6/junk/8", {1, 2, 3, 4, 5, 6}},
      {"1/2/", {1, 2, -1, -1, -1, -1}},
      {"1/2", {1, 2, -1, -1, -1, -1}},
      {"//////", {-1, -1, -1, -1, -1, -1}},
      {"-3/x/  5/7 /$10/70000", {-3, -1, 5, -1, 16, 4464}},  // 70000 keeps its low 16 bits
      {"65535/32768/-32768/99999/-99999/$FFFFFFFF", {-1, -32768, -32768, -31073, 31073, -1}},
      {"2147483648/-2147483648", {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitHeader(c.Header), c.Numbers) << c.Header;
}

TEST(SlashesToSpaces, EverySlashBecomesABlank) {
  ShortString<80> text("a/b//c/");
  SlashesToSpaces(text);
  EXPECT_EQ(text.View(), "a b  c ");
}

// Counts and both positions are cleared (empty text, number -1), but the colours 2, 3 and 4 stay
// rather than going back to the defaults.
TEST_F(ContentsFileTest, AMissingFileGivesEmptyListsAndKeepsTheColours) {
  Contents.EntryCount = 3;
  Contents.WordCount = 2;
  Contents.Positions[0] = PositionRecord{"old", 4};
  Contents.Colours = ScreenColours{2, 3, 4};
  ReadContentsFile(Name());
  EXPECT_EQ(Contents.EntryCount, 0);
  EXPECT_EQ(Contents.WordCount, 0);
  EXPECT_EQ(Contents.Positions[0].Text.View(), "");
  EXPECT_EQ(Contents.Positions[0].Number, -1);
  EXPECT_EQ(Contents.Colours.TextColour, 2);
  EXPECT_EQ(Contents.Colours.Background, 3);
  EXPECT_EQ(Contents.Colours.Highlight, 4);
}

// Each colour is checked on its own: in 0/0/1/15/8/15 only the background 8 is refused, and a
// refused or missing colour keeps its default. Counts below zero or not numbers read as 0.
TEST_F(ContentsFileTest, HeaderCountsAndColours) {
  const struct {
    std::string Header;
    std::uint16_t Entries, Words;
    std::uint8_t TextColour, Background, Highlight;
  } cases[] = {
      {"0/0/1/8/7/1", 0, 0, 8, 7, 1},
      {"0/0/1/0/8/16", 0, 0, 15, 1, 14},  // out of range: the colours stay
      {"0/0/1/-1/0/-1", 0, 0, 15, 1, 14},
      {"0/0/1/15/8/15", 0, 0, 15, 1, 15},  // a background of 8 is refused
      {"-2/-7/1/3", 0, 0, 3, 1, 14},       // negative counts and missing colours
      {"1/x/9/12/2/junk", 1, 0, 12, 2, 14},
      {"", 0, 0, 15, 1, 14},
      {"0/0/1/4/5/6/7/8/9", 0, 0, 4, 5, 6},
  };
  for (const auto& c : cases) {
    Contents = ContentsState{};
    // Three lines follow so that the entry, word and position sections have lines to take whatever
    // counts the header announces.
    ReadBytes(Lines({c.Header, "T/1", "P1/1", "P2/2"}));
    EXPECT_EQ(Contents.EntryCount, c.Entries) << c.Header;
    EXPECT_EQ(Contents.WordCount, c.Words) << c.Header;
    EXPECT_EQ(Contents.Colours.TextColour, c.TextColour) << c.Header;
    EXPECT_EQ(Contents.Colours.Background, c.Background) << c.Header;
    EXPECT_EQ(Contents.Colours.Highlight, c.Highlight) << c.Header;
  }
}

// An entry's title runs to the first slash, cut to 40, and its line comes from the next field,
// with later fields ignored; without a slash the line is 0. Word lines are kept whole, slashes
// included. A position whose number is not a number gets -1, where an entry would get 0.
TEST_F(ContentsFileTest, ReadsEntriesWordsAndPositions) {
  ReadBytes(Lines({"3/2/1/15/1/14", "SCOPE/10", std::string(45, 'L') + "/7/x/9", "No slash",
                   "word/with/slash", std::string(45, 'w'), "First position/12", "Second/x"}));
  ASSERT_EQ(Contents.EntryCount, 3);
  // Sorted by line on reading.
  EXPECT_EQ(Contents.ContentsTable[1].Title.View(), "No slash");
  EXPECT_EQ(Contents.ContentsTable[1].Line, 0);
  EXPECT_EQ(Contents.ContentsTable[2].Title.Str(), std::string(40, 'L'));
  EXPECT_EQ(Contents.ContentsTable[2].Line, 7);
  EXPECT_EQ(Contents.ContentsTable[3].Title.View(), "SCOPE");
  EXPECT_EQ(Contents.ContentsTable[3].Line, 10);
  ASSERT_EQ(Contents.WordCount, 2);
  EXPECT_EQ(Contents.WordList[1].View(), "word/with/slash");
  EXPECT_EQ(Contents.WordList[2].Str(), std::string(40, 'w'));
  EXPECT_EQ(Contents.Positions[0].Text.View(), "First position");
  EXPECT_EQ(Contents.Positions[0].Number, 12);
  EXPECT_EQ(Contents.Positions[1].Text.View(), "Second");
  EXPECT_EQ(Contents.Positions[1].Number, -1);
}

TEST_F(ContentsFileTest, MissingLinesReadAsEmpty) {
  ReadBytes(Lines({"3/2/1/15/1/14", "Only/9"}));
  ASSERT_EQ(Contents.EntryCount, 3);
  EXPECT_EQ(Contents.ContentsTable[1].Title.View(), "");
  EXPECT_EQ(Contents.ContentsTable[1].Line, 0);
  EXPECT_EQ(Contents.ContentsTable[2].Line, 0);
  EXPECT_EQ(Contents.ContentsTable[3].Title.View(), "Only");
  ASSERT_EQ(Contents.WordCount, 2);
  EXPECT_EQ(Contents.WordList[1].View(), "");
  EXPECT_EQ(Contents.Positions[0].Number, -1);
  EXPECT_EQ(Contents.Positions[1].Text.View(), "");
}

TEST_F(ContentsFileTest, WithoutValidCountsTheNextLinesArePositions) {
  // With counts of 0 from an invalid header there are no entry or word lines, so the first two
  // lines after the header are the positions and the rest is ignored.
  ReadBytes(Lines({"junk", "P1/3", "P2/4", "more"}));
  EXPECT_EQ(Contents.EntryCount, 0);
  EXPECT_EQ(Contents.Positions[0].Text.View(), "P1");
  EXPECT_EQ(Contents.Positions[0].Number, 3);
  EXPECT_EQ(Contents.Positions[1].Number, 4);
  // No entries but word-list texts: the texts come directly after the header.
  ReadBytes(Lines({"0/2/1/15/1/14", "one", "two", "/5", "/6"}));
  EXPECT_EQ(Contents.WordCount, 2);
  EXPECT_EQ(Contents.WordList[2].View(), "two");
  EXPECT_EQ(Contents.Positions[1].Number, 6);
}

TEST_F(ContentsFileTest, WritesTheExampleLayout) {
  // The write puts entries in line order whatever order they were added in, writes the third
  // header field as 1 with the default colours, and writes unset positions as /-1.
  AddEntry(10, "SCOPE");
  AddEntry(3, "INTRODUCTION");
  Contents.WordList[1] = "glossary";
  Contents.WordCount = 1;
  EXPECT_EQ(WriteBack(),
            Lines({"2/1/1/15/1/14", "INTRODUCTION/3", "SCOPE/10", "glossary", "/-1", "/-1"}));
}

TEST_F(ContentsFileTest, ARoundTripNormalisesAndThenKeepsTheFileAsItIs) {
  ReadBytes(Lines({"4/3/7/12/3/10", "Beta/10", "Alpha/x", "Gamma/5/extra/7", "Delta/$1F", "cherry",
                   "apple/pie", "Banana", "Here/is/12", "Last position/-7", "ignored"}));
  const std::string expected =
      Lines({"4/3/1/12/3/10", "Alpha/0", "Gamma/5", "Beta/10", "Delta/31", "apple/pie", "Banana",
             "cherry", "Here/-1", "Last position/-7"});
  EXPECT_EQ(WriteBack(), expected);
  Contents = ContentsState{};
  ReadContentsFile(Name());
  EXPECT_EQ(WriteBack(), expected);
}

TEST_F(ContentsFileTest, OutOfRangeColoursAreWrittenAsTheCurrentOnes) {
  // Colours refused on reading are written as the ones Contents kept, here the defaults.
  ReadBytes(Lines({"0/0/0/16/0/99", "/-1", "/-1"}));
  EXPECT_EQ(WriteBack(), Lines({"0/0/1/15/1/14", "/-1", "/-1"}));
}

TEST_F(ContentsFileTest, SlashesInTitlesAndPositionTextsBecomeBlanksWordsKeepThem) {
  AddEntry(4, "either/or");
  Contents.WordList[1] = "and/or";
  Contents.WordCount = 1;
  Contents.Positions[0] = PositionRecord{"a/b", 2};
  EXPECT_EQ(WriteBack(), Lines({"1/1/1/15/1/14", "either or/4", "and/or", "a b/2", "/-1"}));
  EXPECT_EQ(Contents.ContentsTable[1].Title.View(), "either or");
  ReadContentsFile(Name());
  EXPECT_EQ(Contents.ContentsTable[1].Line, 4);
  EXPECT_EQ(Contents.WordList[1].View(), "and/or");
}

TEST_F(ContentsFileTest, LongPositionLinesReadBackTheSameNumbers) {
  // The longest lines written here are 80 + 1 + 6 = 87 bytes and 79 + 1 + 6 = 86 bytes; both give
  // back the same text and numbers.
  const std::string full(80, 'p');
  Contents.Positions[0] = PositionRecord{ShortString<80>(full), -12345};
  Contents.Positions[1] = PositionRecord{ShortString<80>(std::string(79, 'q')), 32767};
  const std::string written = WriteBack();
  EXPECT_EQ(written, Lines({"0/0/1/15/1/14", full + "/-12345", std::string(79, 'q') + "/32767"}));
  Contents = ContentsState{};
  ReadContentsFile(Name());
  EXPECT_EQ(Contents.Positions[0].Text.Str(), full);
  EXPECT_EQ(Contents.Positions[0].Number, -12345);
  EXPECT_EQ(Contents.Positions[1].Number, 32767);
  // A longer text than any written is cut to 80, and its number still found.
  ReadBytes(Lines({"0/0", std::string(990, 'x') + "/123", "/" + std::string(900, ' ') + "77"}));
  EXPECT_EQ(Contents.Positions[0].Text.Str(), std::string(80, 'x'));
  EXPECT_EQ(Contents.Positions[0].Number, 123);
  EXPECT_EQ(Contents.Positions[1].Number, 77);
}

// Entries and words past 500 are read and dropped, not left for the next section. E501 and E502
// therefore do not become words, and W1501 to W1503 do not become positions.
TEST_F(ContentsFileTest, MoreThan500AnnouncedKeepsTheFirst500AndTheLaterSectionsInPlace) {
  std::vector<std::string> lines{"502/503/1/15/1/14"};
  for (int i = 1; i <= 502; ++i) lines.push_back("E" + std::to_string(i) + "/" + std::to_string(i));
  for (int i = 1; i <= 503; ++i) lines.push_back("W" + std::to_string(1000 + i));
  lines.push_back("first/11");
  lines.push_back("second/22");
  ReadBytes(Lines(lines));
  ASSERT_EQ(Contents.EntryCount, 500);
  EXPECT_EQ(Contents.ContentsTable[1].Line, 1);
  EXPECT_EQ(Contents.ContentsTable[500].Title.View(), "E500");
  ASSERT_EQ(Contents.WordCount, 500);
  EXPECT_EQ(Contents.WordList[1].View(), "W1001");
  EXPECT_EQ(Contents.WordList[500].View(), "W1500");
  EXPECT_EQ(Contents.Positions[0].Text.View(), "first");
  EXPECT_EQ(Contents.Positions[0].Number, 11);
  EXPECT_EQ(Contents.Positions[1].Number, 22);
  // Announced but absent lines past the 500th cost nothing.
  ReadBytes(Lines({"32767/32767/1/15/1/14", "E/1"}));
  EXPECT_EQ(Contents.EntryCount, 500);
  EXPECT_EQ(Contents.WordCount, 500);
}

// Whatever the reader makes of bad bytes, the counts stay at most 500, and one write and read
// gives back the same counts, position numbers, text colour and background.
TEST_F(ContentsFileTest, BadInputNeverBreaksTheReaderAndWhatIsWrittenReadsBack) {
  std::vector<std::string> inputs = {
      std::string(5000, '/'),
      "2/1/1/15/1/14Title/5 no line ends at all",
      Lines({std::string(1000, '7'), std::string(1000, 'e'), std::string(1000, '/')}),
      Lines({"3/3/1/15/1/14", std::string(1000, '/'), "\x1A", "after the end/1"}),
      std::string("5/5/1/15/1/14\r\n\0\0\0/\0\r\r\r\n\n\n\xFF\xFE/65535\r", 36),
  };
  // The fixed seed gives the same 40 junk inputs on every run.
  std::mt19937 random(4711);
  for (int n = 0; n < 40; ++n) {
    std::string junk(static_cast<std::size_t>(random() % 3000), '\0');
    for (char& c : junk)
      c = static_cast<char>(random() % 8 == 0 ? "/\r\n0123"[random() % 7] : random());
    // Every other input starts with a valid header announcing 40 entries and 30 words, so the
    // entry and word sections are reached with junk in them.
    inputs.push_back((n % 2 == 0 ? "40/30/1/7/2/3\r\n" : "") + junk);
  }
  for (const std::string& input : inputs) {
    Contents = ContentsState{};
    ReadBytes(input);
    ASSERT_LE(Contents.EntryCount, 500);
    ASSERT_LE(Contents.WordCount, 500);
    const ContentsState read = Contents;
    WriteBack();
    Contents = ContentsState{};
    ReadContentsFile(Name());
    EXPECT_EQ(Contents.EntryCount, read.EntryCount);
    EXPECT_EQ(Contents.WordCount, read.WordCount);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Contents.Positions[i].Number, read.Positions[i].Number);
    }
    EXPECT_EQ(Contents.Colours.TextColour, read.Colours.TextColour);
    EXPECT_EQ(Contents.Colours.Background, read.Colours.Background);
  }
}

// The write goes to a new file beside the old one, which is replaced only
// when the new one is complete.
class ContentsFileReplaceTest : public ContentsFileTest {
 protected:
  // Every replace test starts with the old file on disk and one entry, NEW/3, in Contents to write
  // over it.
  void SetUp() override {
    ContentsFileTest::SetUp();
    WriteFileBytes(name_, old_);
    AddEntry(3, "NEW");
  }
  void ExpectOldFileAlone() const {
    EXPECT_EQ(ReadFileBytes(name_), old_);
    // Only REPORT.ARD may remain, so a new file left beside the old one also fails the check.
    EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"REPORT.ARD"});
  }
  // Runs the write in a child process as the unprivileged user nobody;
  // the exit code tells whether the write reported success.
  void ExpectRefusedAsNobody() {
    const auto writeAsNobody = [this] {
      // Groups and group id are dropped before the user id, since a process that is already nobody
      // may no longer change them. A failed drop exits with 2, so it cannot pass for the refusal
      // that exit code 1 stands for.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
      std::_Exit(WriteContentsFile(Name(), 1, 0) ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the change of user never reaches the test
    // process.
    EXPECT_EXIT(writeAsNobody(), testing::ExitedWithCode(1), "");
  }

  const std::string old_ = Lines({"1/0/1/15/1/14", "OLD/1", "/-1", "/-1"});
};

TEST_F(ContentsFileReplaceTest, AFileThatIsThereButCannotBeReadStopsBeforeAnythingIsLost) {
  // Root reads and writes regardless of permission bits, so the check needs a child that has
  // become nobody.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ASSERT_EQ(chmod(name_.c_str(), 0200), 0);  // writable, not readable
  const auto readAsNobody = [this] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
    ReadContentsFile(Name());
    std::_Exit(0);
  };
  // ReadContentsFile ends the child itself with exit code 5 and this report, so std::_Exit(0) is
  // never reached.
  EXPECT_EXIT(readAsNobody(), testing::ExitedWithCode(5), "Runtime error 005 at 0032:");
  ASSERT_EQ(chmod(name_.c_str(), 0644), 0);
  ExpectOldFileAlone();
}

TEST_F(ContentsFileReplaceTest, ACompleteWriteReplacesTheOldFileAndLeavesNoTemporaryFile) {
  // A complete write leaves REPORT.ARD as the only file, holding the new bytes.
  EXPECT_EQ(WriteBack(), Lines({"1/0/1/15/1/14", "NEW/3", "/-1", "/-1"}));
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"REPORT.ARD"});
}

TEST_F(ContentsFileReplaceTest, AReadOnlyDirectoryLeavesTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // In a read-only folder nobody cannot create the new file beside the old one, so the write
  // reports failure.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
  ExpectRefusedAsNobody();
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
  ExpectOldFileAlone();
}

TEST_F(ContentsFileReplaceTest, AReadOnlyFileIsNotReplacedEvenInAWritableDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // The file's own bits forbid nobody to write it, and the write refuses it rather than putting a
  // new file in its place.
  ASSERT_EQ(chmod(name_.c_str(), 0444), 0);
  ExpectRefusedAsNobody();
  ExpectOldFileAlone();
}

TEST_F(ContentsFileReplaceTest, ADirectoryOrAMissingFolderCannotBeWritten) {
  const std::string folder = dir_ / "FOLDER.ARD";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  // A folder that has the contents file's name, and a path through a missing folder, both report
  // failure without leaving anything behind.
  EXPECT_FALSE(WriteContentsFile(folder, 1, 0));
  EXPECT_FALSE(WriteContentsFile(dir_ / "missing/REPORT.ARD", 1, 0));
  EXPECT_EQ(ListDir(dir_.Path()), (std::vector<std::string>{"FOLDER.ARD", "REPORT.ARD"}));
}

TEST_F(ContentsFileReplaceTest, AWriteErrorPartWayStopsWithTheReportAndKeepsTheOldFile) {
  // 500 titles of 40 bytes make the file far larger than the 100-byte limit set below.
  for (std::uint16_t i = 1; i <= 500; ++i) AddEntry(i, std::string(40, 'x'));
  const auto writeIntoAFullDisk = [this] {
    // The file may not grow beyond 100 bytes: the next write fails.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteContentsFile(Name(), static_cast<std::int16_t>(Contents.EntryCount), 0);
    std::_Exit(0);
  };
  // The child otherwise exits with 0, so exit code 101 and this report can only come from
  // WriteContentsFile.
  EXPECT_EXIT(writeIntoAFullDisk(), testing::ExitedWithCode(101),
              "Runtime error 101 at 0032:[0-9A-F]{4}\\.");
  ExpectOldFileAlone();
}

}  // namespace
