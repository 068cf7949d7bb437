// The make-file interpreter over a real document with the real heading
// finders: each command line must call the right finder with the right
// arguments, and the table must come out as the finders leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "contbld/contents/contents_table.h"
#include "contbld/driver/driver.h"
#include "contbld/finders/finders.h"
#include "contbld/lineindex/line_index.h"
#include "platform/text_file.h"
#include "screen/console.h"
#include "screen/popup.h"
#include "support/test_support.h"

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

const std::vector<std::string> kDocument = {
    "1. INTRODUCTION",
    "TOPIC one",
    "the line after the first topic",
    "A. Appendix heading",
    "1.2 Scope of the work",
    "SUMMARY OF RESULTS",
    "text before",
    "a second TOPIC",
    "  and its following line  ",
    "B.1 Letter heading",
    "END OF DOCUMENT",
};

class MakeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    Console = ConsoleState{};
    StartPopups();
    std::string bytes;
    for (const std::string& line : kDocument) bytes += line + "\r\n";
    WriteFileBytes(dir_ / "DOC.TXT", bytes);
    const PathName document = dir_ / "DOC.TXT";
    ASSERT_TRUE(BuildLineIndex(document, dir_ / "DOC.ARI"));
    ASSERT_TRUE(OpenIndexedDocument(document, dir_ / "DOC.ARI"));
  }
  void TearDown() override {
    CloseIndexedDocument();
    LineIndex = LineIndexState{};
  }

  // The table as a contents file read before the make file runs left it.
  static void StartTable() {
    Contents = ContentsState{};
    AddEntry(3, "FROM THE OLD FILE");
  }

  Entries RunMake(const std::string& makeFile) {
    StartTable();
    WriteFileBytes(dir_ / "DOC.MAK", makeFile);
    EXPECT_EQ(OpenTextForReading(Driver.MakeFile, dir_ / "DOC.MAK"), kIoOk);
    RunMakeFile();
    CloseTextReader(Driver.MakeFile);
    return Table();
  }
  static Entries RunDirect(const std::function<void()>& calls) {
    StartTable();
    calls();
    return Table();
  }
  static Entries Table() {
    Entries entries;
    for (int i = 1; i <= Contents.EntryCount; ++i) {
      entries.emplace_back(Contents.ContentsTable[i].Line, Contents.ContentsTable[i].Title.Str());
    }
    return entries;
  }

  TempDir dir_;
};

void Markers(const char* marker, const char* prefix, std::int16_t offset) {
  CollectMarkers(ShortString<80>(marker), ShortString<80>(prefix), offset);
}

TEST_F(MakeFileTest, EachLineCallsItsFinderWithItsFields) {
  const struct {
    std::string Line;
    std::function<void()> Calls;
  } cases[] = {
      {"C", [] { Contents.EntryCount = 0; }},
      {"c and the rest is ignored", [] { Contents.EntryCount = 0; }},
      {"N", [] { CollectNumberedHeadings(1); }},
      {"n", [] { CollectNumberedHeadings(1); }},
      {"A", [] { CollectNumberedHeadings(0); }},
      {"a ignored/1/2", [] { CollectNumberedHeadings(0); }},
      {"U", [] { CollectCapitalisedHeadings(); }},
      {"u", [] { CollectCapitalisedHeadings(); }},
      {"M TOPIC", [] { Markers("TOPIC", "", 0); }},
      {"T TOPIC", [] { Markers("TOPIC", "", 0); }},
      {"t TOPIC/1/See: ", [] { Markers("TOPIC", "See: ", 1); }},
      {"m TOPIC/-1", [] { Markers("TOPIC", "", -1); }},
      {"M TOPIC/  1/x", [] { Markers("TOPIC", "x", 1); }},  // leading blanks are fine
      {"M TOPIC/1 /x", [] { Markers("TOPIC", "x", 0); }},   // a trailing one is not
      {"M TOPIC/$1", [] { Markers("TOPIC", "", 1); }},
      {"M TOPIC/one/x", [] { Markers("TOPIC", "x", 0); }},
      {"M TOPIC//x", [] { Markers("TOPIC", "x", 0); }},
      {"M TOPIC/65537", [] { Markers("TOPIC", "", 0); }},  // out of range, not wrapped to 1
      {"M TOPIC/32768", [] { Markers("TOPIC", "", 0); }},
      {"M TOPIC/-32769", [] { Markers("TOPIC", "", 0); }},
      {"M TOPIC/$FFFFFFFF", [] { Markers("TOPIC", "", -1); }},
      {"M TOPIC/", [] { Markers("TOPIC", "", 0); }},
      {"M TOPIC/1/", [] { Markers("TOPIC", "", 1); }},
      {"M TOPIC/1/P/ignored/4", [] { Markers("TOPIC", "P", 1); }},
      {"MxTOPIC/1", [] { Markers("TOPIC", "", 1); }},  // position 2 is always skipped
      {"M", [] { Markers("", "", 0); }},
      {"M ", [] { Markers("", "", 0); }},
      {"M second TOPIC/0/ a /b", [] { Markers("second TOPIC", " a ", 0); }},
  };
  const Entries untouched = RunDirect([] {});
  for (const auto& c : cases) {
    const Entries expected = RunDirect(c.Calls);
    EXPECT_EQ(RunMake(c.Line + "\r\n"), expected) << '"' << c.Line << '"';
    // Every command here changes the table, so a line that is skipped cannot pass.
    EXPECT_NE(expected, untouched) << '"' << c.Line << '"';
  }
  // The offsets at the ends of the range are taken; they point outside the document.
  EXPECT_EQ(RunMake("M TOPIC/32767\r\nM TOPIC/-32768\r\n"), untouched);
}

TEST_F(MakeFileTest, LinesWithoutACommandChangeNothing) {
  const Entries untouched{{3, "FROM THE OLD FILE"}};
  for (const char* makeFile : {"", "\r\n", " C\r\n", " N\r\n", "X\r\n", "1\r\n",
                               "\x1A"
                               "C\r\n",
                               "/\r\n", "\tC\r\n", "\x80\xFF junk\r\n"}) {
    EXPECT_EQ(RunMake(makeFile), untouched) << '"' << makeFile << '"';
  }
}

TEST_F(MakeFileTest, CommandsRunInOrderOnOneTable) {
  EXPECT_EQ(RunMake("C\r\nN\r\nA\r\n"), RunDirect([] {
              Contents.EntryCount = 0;
              CollectNumberedHeadings(1);
              CollectNumberedHeadings(0);
            }));
  // A "C" in the middle drops the old file's entries and what came before it.
  const Entries cleared = RunDirect([] {
    Contents.EntryCount = 0;
    Markers("TOPIC", ">", 1);
  });
  EXPECT_EQ(RunMake("U\r\nN\r\nC\r\nM TOPIC/1/>\r\n"), cleared);
  EXPECT_EQ(cleared,
            (Entries{{3, ">THE LINE AFTER THE FIRST TOPIC"}, {9, ">AND ITS FOLLOWING LINE"}}));
}

TEST_F(MakeFileTest, TheOldEntriesStayAndTheTableIsSortedByLine) {
  const Entries table = RunMake("N\r\nM TOPIC/-1/\r\n");
  EXPECT_EQ(table, RunDirect([] {
              CollectNumberedHeadings(1);
              Markers("TOPIC", "", -1);
            }));
  for (const Entries::value_type& entry :
       Entries{{1, "1. INTRODUCTION"}, {3, "FROM THE OLD FILE"}, {7, "TEXT BEFORE"}}) {
    EXPECT_NE(std::find(table.begin(), table.end(), entry), table.end()) << entry.second;
  }
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LE(table[i - 1].first, table[i].first);
}

TEST_F(MakeFileTest, LongLinesAreCutAt80AndCtrlZEndsTheFile) {
  // The prefix would run past the 80th character; the next line is read as usual.
  const std::string prefix(90, 'p');
  EXPECT_EQ(RunMake("M TOPIC/1/" + prefix + "\r\nC\r\nM TOPIC/1/" + prefix + "\r\n"), RunDirect([] {
              Contents.EntryCount = 0;
              Markers("TOPIC", std::string(70, 'p').c_str(), 1);
            }));
  // The text before a Ctrl-Z is still carried out; nothing after it is.
  EXPECT_EQ(RunMake("C\r\nN\x1A\r\nA\r\n"), RunDirect([] {
              Contents.EntryCount = 0;
              CollectNumberedHeadings(1);
            }));
  // Without a line end at all the one line still counts.
  EXPECT_EQ(RunMake("C"), Entries{});
  EXPECT_EQ(RunMake(std::string(1000, 'C')), Entries{});
}

TEST_F(MakeFileTest, BinaryJunkNeverBreaksTheInterpreter) {
  std::string junk;
  unsigned state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned byte = (state >> 16) & 0xFF;
    // Mostly commands, separators and line ends, so the fields get exercised.
    junk += static_cast<char>(byte < 128 ? "MmTtCNAU /-$0123\r\n"[byte % 18] : byte);
  }
  RunMake(junk);
  EXPECT_LE(Contents.EntryCount, 500);
  for (int i = 1; i <= Contents.EntryCount; ++i) {
    EXPECT_GE(Contents.ContentsTable[i].Line, 1);
    EXPECT_LE(Contents.ContentsTable[i].Line, kDocument.size());
  }
}

}  // namespace
