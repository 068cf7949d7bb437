#include "contbld/lineindex/line_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "contbld/lineindex/lineindex_fixtures.h"
#include "platform/file_failure.h"
#include "screen/console.h"
#include "screen/popup.h"

namespace {

using Records = std::vector<std::uint32_t>;

const std::size_t kBlockSizes[] = {1, 2, 3, 4096, 256 * 1024};
const CrSearch kEverySearch[] = {CrSearch::kFastest, CrSearch::kSse2, CrSearch::kPortable};

// The record rules one byte at a time: a line start follows a CR when at
// least two more bytes follow it, just past the LF when the next byte is one.
Records ReferenceRecords(const std::string& document) {
  Records records{0};
  std::size_t i = 0;
  while (i < document.size()) {
    if (document[i++] != '\r') continue;
    if (i + 1 >= document.size()) break;
    records.push_back(static_cast<std::uint32_t>(document[i] == '\n' ? i + 1 : i));
    ++i;
  }
  return records;
}

class LineIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console = ConsoleState{};
    StartPopups();
  }
  void TearDown() override { CloseIndexedDocument(); }

  std::string Document() const { return dir_ / "REPORT.TXT"; }
  std::string Index() const { return dir_ / "REPORT.ARI"; }
  PathName DocumentName() const { return Document(); }
  PathName IndexName() const { return Index(); }
  // A child whose screen output goes to a file of its own, not into the test's.
  ChildOptions Quiet(bool asNobody = false) const {
    ChildOptions options;
    options.AsNobody = asNobody;
    options.StderrPath = logs_ / "stderr";
    return options;
  }
  std::string ChildScreens() const { return ReadFileBytes(logs_ / "stderr"); }

  TempDir dir_;
  TempDir logs_;
};

TEST_F(LineIndexTest, RecordsFollowTheLineEndsWhereverTheBlocksEnd) {
  const std::string x4094(4094, 'x');
  struct Case {
    std::string Document;
    Records Expected;
    std::uint16_t LineCount;
  } const cases[] = {
      {"", {0}, 0},
      {"a", {0}, 0},
      {"a\r\n", {0}, 0},
      {"a\r\nb", {0, 3}, 1},
      {"a\r\nb\r\n", {0, 3}, 1},
      {"a\r\n\r\nb\r\n", {0, 3, 5}, 2},
      {"a\rbc", {0, 2}, 1},
      {"a\rb", {0}, 0},
      {"a\r", {0}, 0},
      {"a\r\rb\r\nc", {0, 2, 6}, 2},
      {"a\nb", {0}, 0},
      {"a\r\n\nb", {0, 3}, 1},
      {"x" + x4094 + "\r\ny", {0, 4097}, 1},
      {x4094 + "\r\n", {0}, 0},
      {x4094 + "\r\ny", {0, 4096}, 1},
      {"\r\r\r\r", {0, 1}, 1},
      {std::string("a\x1a\r\n\0b\tc", 8), {0, 4}, 1},
  };
  for (const Case& c : cases) {
    for (const CrSearch search : kEverySearch) {
      for (const std::size_t blockSize : kBlockSizes) {
        SCOPED_TRACE(::testing::Message()
                     << c.Document.size() << "-byte document \"" << c.Document.substr(0, 12)
                     << "\", blocks of " << blockSize << ", search " << static_cast<int>(search));
        WriteFileBytes(Document(), c.Document);
        ASSERT_TRUE(BuildLineIndexInBlocks(DocumentName(), IndexName(), blockSize, search));
        EXPECT_EQ(IndexRecords(Index()), c.Expected);
        EXPECT_EQ(ReadFileBytes(Index()).size(), 4 * c.Expected.size());
        ASSERT_TRUE(OpenIndexedDocument(DocumentName(), IndexName()));
        EXPECT_EQ(LineIndex.LineCount, c.LineCount);
        CloseIndexedDocument();
        EXPECT_EQ(ListDir(dir_.Path()), (std::vector<std::string>{"REPORT.ARI", "REPORT.TXT"}));
      }
    }
  }
}

// Lines of every length up to a few chunks, ended by CR LF, CR, LF or runs
// of CRs, so that line ends fall on every place of a chunk and of a block.
std::string RandomLines(std::mt19937& random, std::size_t size) {
  const std::string ends[] = {"\r\n", "\r\n", "\r", "\n", "\r\r", "\r\r\r", "\r\n\r\n"};
  std::string document;
  while (document.size() < size) {
    document.append(random() % 150, 'x');
    document += ends[random() % std::size(ends)];
  }
  document.resize(size);
  return document;
}

TEST_F(LineIndexTest, RandomDocumentsGiveTheSameIndexInAnyBlockSizeAndSearch) {
  std::mt19937 random(20240506);
  const char alphabet[] = {'a', '\r', '\n', '\r'};
  for (int round = 0; round < 100; ++round) {
    std::string document(random() % 300, ' ');
    for (char& c : document) c = alphabet[random() % 4];
    WriteFileBytes(Document(), document);
    for (const CrSearch search : kEverySearch) {
      for (const std::size_t blockSize :
           {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
        ASSERT_TRUE(BuildLineIndexInBlocks(DocumentName(), IndexName(), blockSize, search));
        ASSERT_EQ(IndexRecords(Index()), ReferenceRecords(document))
            << "round " << round << ", blocks of " << blockSize << ", search "
            << static_cast<int>(search);
      }
    }
  }
  // Documents over several full blocks, read in blocks that end on every
  // place of a chunk.
  for (int round = 0; round < 3; ++round) {
    const std::string document = RandomLines(random, 3 * 256 * 1024 + random() % 1000);
    const Records expected = ReferenceRecords(document);
    WriteFileBytes(Document(), document);
    for (const CrSearch search : kEverySearch) {
      for (const std::size_t blockSize : {std::size_t{256 * 1024}, std::size_t{4097},
                                          std::size_t{65}, std::size_t{64}, std::size_t{63}}) {
        ASSERT_TRUE(BuildLineIndexInBlocks(DocumentName(), IndexName(), blockSize, search));
        ASSERT_EQ(IndexRecords(Index()), expected)
            << "round " << round << ", blocks of " << blockSize << ", search "
            << static_cast<int>(search);
      }
    }
  }
}

TEST_F(LineIndexTest, NamesOfAnyLengthAndAnyBytesAreBuiltWhole) {
  // Blanks and bytes above 127, in a folder far deeper than 80 characters.
  std::string folder = dir_.Path();
  for (int depth = 0; depth < 8; ++depth) {
    folder += "/" + std::string(100, static_cast<char>('a' + depth)) + " r\xe9sum\xc3\xa9";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  }
  const std::string document = folder + "/my r\xe9sum\xc3\xa9 2.txt";
  const std::string index = folder + "/my r\xe9sum\xc3\xa9 2.ARI";
  WriteFileBytes(document, "a\r\nb");
  ASSERT_TRUE(BuildLineIndex(document, index));
  EXPECT_EQ(IndexRecords(index), (Records{0, 3}));
  ASSERT_TRUE(OpenIndexedDocument(document, index));
  EXPECT_EQ(FetchLine(2).View(), "b");
}

TEST_F(LineIndexTest, LineCountStopsAtTheLastNumberableLine) {
  std::string document;
  for (int line = 1; line <= 70000; ++line) document += "line " + std::to_string(line) + "\r\n";
  WriteFileBytes(Document(), document);
  ASSERT_TRUE(BuildLineIndex(DocumentName(), IndexName()));
  EXPECT_EQ(IndexRecords(Index()).size(), 70000u);
  ASSERT_TRUE(OpenIndexedDocument(DocumentName(), IndexName()));
  EXPECT_EQ(LineIndex.LineCount, 65535);
  EXPECT_EQ(FetchLine(65535).View(), "line 65535");
  EXPECT_EQ(FetchLine(0).View(), "line 65536");  // 0 - 1 is record 65,535
}

TEST_F(LineIndexTest, ReadOnlyDocumentIsIndexedAndOpened) {
  WriteFileBytes(Document(), "one\r\ntwo\r\n");
  chmod(Document().c_str(), 0444);
  const int result = RunInChild(
      [this] {
        if (!OpenIndexedDocument(DocumentName(), IndexName())) return 1;
        return FetchLine(2) == "two" ? 0 : 2;
      },
      Quiet(true));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(IndexRecords(Index()), (Records{0, 5}));
  chmod(Index().c_str(), 0444);
  EXPECT_EQ(
      RunAsNobody([this] { return OpenIndexedDocument(DocumentName(), IndexName()) ? 0 : 1; }), 0);
}

TEST_F(LineIndexTest, CurrentIndexIsUsedAsItIs) {
  WriteFileBytes(Document(), "a\r\nb\r\nc\r\n");
  // Not what a build would write, so a rebuild would show; its last record
  // is a line start of the document all the same.
  const std::string index("\0\0\0\0\3\0\0\0\6\0\0\0\3\0\0\0", 16);
  WriteFileBytes(Index(), index);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 1000000000;
  SetWriteTime(Document(), now - 1000000000);
  // Later than every time of the document, its change time included, which
  // is the fine clock's and may be a second past the `now` of time(), a
  // tick behind it.
  SetWriteTime(Index(), now + 10000000000);
  ASSERT_TRUE(OpenIndexedDocument(DocumentName(), IndexName()));
  EXPECT_EQ(ReadFileBytes(Index()), index);
  EXPECT_EQ(LineIndex.LineCount, 3);
  CloseIndexedDocument();

  // Older than the document by a nanosecond: rebuilt.
  SetWriteTime(Document(), now + 20000000000);
  SetWriteTime(Index(), now + 19999999999);
  const int lineCount = RunInChild(
      [this] {
        return OpenIndexedDocument(DocumentName(), IndexName()) ? LineIndex.LineCount : 99;
      },
      Quiet());
  EXPECT_EQ(lineCount, 2);
  EXPECT_EQ(IndexRecords(Index()), (Records{0, 3, 6}));
}

// The wait box itself is seen in a terminal (the driver's terminal tests):
// headless, a box that only stands while the program works is never written.
TEST_F(LineIndexTest, RebuildPutsTheScreenBackAndTellsWhatItDid) {
  WriteFileBytes(Document(), "a\r\nb\r\n");
  WriteCellChar(40, 13, 'Q');
  const ConsoleState before = Console;
  const auto openTwice = [&] {
    if (!OpenIndexedDocument(DocumentName(), IndexName())) return 1;
    if (LineIndex.Build != IndexBuild::kRebuilt) return 2;
    CloseIndexedDocument();
    if (!OpenIndexedDocument(DocumentName(), IndexName())) return 3;
    if (LineIndex.Build != IndexBuild::kNotNeeded) return 4;
    return std::memcmp(Console.Cells, before.Cells, sizeof Console.Cells) == 0 &&
                   Console.TextAttr == before.TextAttr
               ? 0
               : 5;
  };
  EXPECT_EQ(RunInChild(openTwice, Quiet()), 0);
  EXPECT_EQ(ChildScreens(), "");
  EXPECT_EQ(IndexRecords(Index()), (Records{0, 3}));
}

// A build that cannot be completed leaves the old index exactly as it was
// and no temporary file; the alert is shown and the file layer's last
// failure gives the reason.
TEST_F(LineIndexTest, FailedBuildLeavesTheOldIndexAlone) {
  std::string document;
  for (int line = 0; line < 20000; ++line) document += "line\r\n";
  const std::string oldIndex("\0\0\0\0\6\0\0\0", 8);
  struct Case {
    const char* What;
    bool AsNobody;
    off_t FileSizeLimit;
    std::function<void()> Prepare;
    std::string Reason;  // the failure noted last: "NAME: reason"
  } const cases[] = {
      {"a write fails half-way", false, 16 * 1024, [] {}, Index() + ": File too large"},
      {"the index is write-protected", true, 0, [&] { chmod(Index().c_str(), 0444); },
       Index() + ": Permission denied"},
      {"the directory is write-protected", true, 0, [&] { chmod(dir_.Path().c_str(), 0555); },
       Index() + ": Permission denied"},
      {"the document cannot be read", true, 0, [&] { chmod(Document().c_str(), 0200); },
       Document() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Every row starts with the rights the last one may have taken away.
    chmod(dir_.Path().c_str(), 0777);
    chmod(Document().c_str(), 0644);
    chmod(Index().c_str(), 0644);
    WriteFileBytes(Document(), document);
    WriteFileBytes(Index(), oldIndex);
    SetLocalWriteTime(Index(), 2020, 1, 1, 0, 0, 0);  // older: the index is not current
    c.Prepare();
    ChildOptions options = Quiet(c.AsNobody);
    options.FileSizeLimit = c.FileSizeLimit;
    const int result = RunInChild(
        [&] {
          if (OpenIndexedDocument(DocumentName(), IndexName())) return 0;
          if (LineIndex.Build != IndexBuild::kFailed) return 2;
          return FailureText(LastFileFailure()) == c.Reason ? 1 : 3;
        },
        options);
    EXPECT_EQ(result, 1);
    EXPECT_NE(ChildScreens().find("Could not create index!"), std::string::npos);
    chmod(dir_.Path().c_str(), 0777);
    EXPECT_EQ(ReadFileBytes(Index()), oldIndex);
    EXPECT_EQ(ListDir(dir_.Path()), (std::vector<std::string>{"REPORT.ARI", "REPORT.TXT"}));
    chmod(Document().c_str(), 0644);
    EXPECT_EQ(ReadFileBytes(Document()), document);
  }
}

// Each refusal notes its reason for the alert to repeat after the run.
std::string LastReason() {
  return FailureText(LastFileFailure());
}

TEST_F(LineIndexTest, WhatIsNoFileIsNeverReplaced) {
  WriteFileBytes(Document(), "a\r\nb\r\n");
  mkdir(Index().c_str(), 0755);
  EXPECT_FALSE(BuildLineIndex(DocumentName(), IndexName()));
  EXPECT_EQ(LastReason(), Index() + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(Index()));

  // A document named like its own index keeps its bytes.
  const std::string own = dir_ / "SELF.ARI";
  WriteFileBytes(own, "abcd\r\nefgh\r\n");
  EXPECT_FALSE(BuildLineIndex(own, own));
  EXPECT_EQ(LastReason(), own + ": is the document itself");
  EXPECT_EQ(ReadFileBytes(own), "abcd\r\nefgh\r\n");

  EXPECT_FALSE(BuildLineIndex(dir_ / "missing.txt", dir_ / "missing.ARI"));
  EXPECT_EQ(LastReason(), dir_ / "missing.txt: No such file or directory");
  mkdir((dir_ / "FOLDER").c_str(), 0755);
  EXPECT_FALSE(BuildLineIndex(dir_ / "FOLDER", dir_ / "FOLDER.ARI"));
  EXPECT_EQ(LastReason(), dir_ / "FOLDER: Is a directory");
  EXPECT_FALSE(BuildLineIndex(DocumentName(), dir_ / "no/such/dir.ARI"));
  EXPECT_EQ(LastReason(), dir_ / "no/such/dir.ARI: No such file or directory");
  EXPECT_EQ(ListDir(dir_.Path()),
            (std::vector<std::string>{"FOLDER", "REPORT.ARI", "REPORT.TXT", "SELF.ARI"}));
}

}  // namespace
