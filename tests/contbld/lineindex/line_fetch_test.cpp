/*
 * Checks how a line of an indexed document is fetched by its number. The fixture writes BOOK.TXT
 * with lines of several lengths and kinds of line end, builds and opens its index, and closes it
 * after each test. FetchLine looks up the line's record and reads from that offset, and ReadLineAt
 * does the raw read. Other tests shorten the document behind the index's back or swap in an
 * unreadable document or a damaged index. They expect the process to exit with the code named in
 * the runtime-error message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contbld/lineindex/line_index.h"
#include "contbld/lineindex/lineindex_fixtures.h"
#include "platform/files.h"

namespace {

class LineFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(Document(), kDocument);
    ASSERT_TRUE(BuildLineIndex(Document(), Index()));
    ASSERT_TRUE(OpenIndexedDocument(Document(), Index()));
  }
  void TearDown() override { CloseIndexedDocument(); }

  std::string Document() const { return dir_ / "BOOK.TXT"; }
  std::string Index() const { return dir_ / "BOOK.ARI"; }

  static inline const std::string kDocument = "short\r\n" + std::string(79, 'a') + "\r\n" +
                                              std::string(80, 'b') + "\r\n" +
                                              std::string(300, 'c') + "\r\n" +
                                              "\r\n"           // 5: empty
                                              "x\r\ry\r\n"     // 6: x, 7: starts at the second CR
                                              "p\r\n\nq\r\n"   // 8: p, 9: LF q
                                              "tab\t\x1a end"  // 10: no CR at the end
      ;
  TempDir dir_;
};

TEST_F(LineFetchTest, LinesComeUpToTheirCrAndAtMost79Bytes) {
  ASSERT_EQ(LineIndex.LineCount, 9);
  struct Case {
    std::uint16_t N;
    std::string Text;
  } const cases[] = {
      {1, "short"},
      {2, std::string(79, 'a')},
      {3, std::string(79, 'b')},
      {4, std::string(79, 'c')},
      {5, ""},
      {6, "x"},
      {7, ""},
      {8, "p"},
      {9, "\nq"},
      {10, "tab\t\x1a end"},
      {11, ""},
      {0, ""},
      {65535, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FetchLine(c.N).Str(), c.Text) << "line " << c.N;
}

TEST_F(LineFetchTest, DocumentShorterThanItsIndexGivesWhatIsLeft) {
  std::filesystem::resize_file(Document(), 9);  // changed after the index was written
  EXPECT_EQ(FetchLine(1).View(), "short");
  EXPECT_EQ(FetchLine(2).View(), "aa");
  EXPECT_EQ(FetchLine(3).View(), "");
  EXPECT_EQ(FetchLine(10).View(), "");
}

TEST_F(LineFetchTest, ReadsAtMost80BytesFromTheOffset) {
  // ReadLineAt stops at a CR or after 80 bytes; from offset 88 it meets 80 b's and returns all of
  // them.
  EXPECT_EQ(ReadLineAt(LineIndex.DocumentFile, 0).View(), "short");
  EXPECT_EQ(ReadLineAt(LineIndex.DocumentFile, 7).View(), std::string(79, 'a'));
  EXPECT_EQ(ReadLineAt(LineIndex.DocumentFile, 88).Length(), 80u);  // the fetch cuts it to 79
}

using LineFetchDeathTest = LineFetchTest;

TEST_F(LineFetchDeathTest, DocumentThatCannotBeReadStopsTheProgram) {
  CloseFile(LineIndex.DocumentFile);
  // Open for writing only: positioning works, reading is refused.
  ASSERT_EQ(CreateFile(dir_ / "WRITEONLY.TXT", LineIndex.DocumentFile), kIoOk);
  // The exit code equals the number in the runtime-error text, and ReadLineAt on kNoFile ends the
  // run the same way.
  EXPECT_EXIT(FetchLine(1), ::testing::ExitedWithCode(5), "Runtime error 005 at 0023:");
  EXPECT_EXIT(ReadLineAt(kNoFile, 0), ::testing::ExitedWithCode(5), "Runtime error 005 at 0023:");
}

TEST_F(LineFetchDeathTest, BrokenIndexStopsTheProgram) {
  // An empty index opened as it is: every number passes the range test.
  WriteFileBytes(dir_ / "EMPTY.ARI", "");
  CloseFile(LineIndex.IndexFile);
  ASSERT_EQ(OpenForReading(dir_ / "EMPTY.ARI", LineIndex.IndexFile), kIoOk);
  LineIndex.LineCount = 65535;
  EXPECT_EXIT(FetchLine(0), ::testing::ExitedWithCode(100), "Runtime error 100 at 0023:");
  EXPECT_EXIT(FetchLine(1), ::testing::ExitedWithCode(100), "Runtime error 100 at 0023:");

  // An index that ends inside its second record.
  WriteFileBytes(dir_ / "SHORT.ARI", std::string("\0\0\0\0\7\0", 6));
  CloseFile(LineIndex.IndexFile);
  ASSERT_EQ(OpenForReading(dir_ / "SHORT.ARI", LineIndex.IndexFile), kIoOk);
  LineIndex.LineCount = 1;
  EXPECT_EQ(FetchLine(1).View(), "short");
  EXPECT_EXIT(FetchLine(2), ::testing::ExitedWithCode(100), "Runtime error 100 at 0023:");
}

}  // namespace
