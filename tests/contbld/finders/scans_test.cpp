// The three scans over real documents: which lines they test, the entries
// they add and the table they leave behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "contbld/contents/contents_table.h"
#include "contbld/finders/finders.h"
#include "contbld/lineindex/line_index.h"
#include "screen/console.h"
#include "screen/popup.h"
#include "support/test_support.h"

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

// Each test opens its own document in a temporary folder; the scans fill the global Contents
// table, which TableEntries reads back as pairs of line and title.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Console and Contents are globals and are reset here, and LineIndex is reset in TearDown, so
    // no test sees another test's screen, entries or open document.
    Console = ConsoleState{};
    Contents = ContentsState{};
    StartPopups();
  }
  void TearDown() override {
    CloseIndexedDocument();
    LineIndex = LineIndexState{};
  }

  // Writes the lines with CR LF after each and opens the document indexed.
  void OpenDocument(const std::vector<std::string>& lines) {
    std::string bytes;
    // Every line gets CR LF, the last one included, so each line start follows a line end.
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFileBytes(dir_ / "DOC.TXT", bytes);
    const PathName document = dir_ / "DOC.TXT";
    // Built beforehand, so that no wait box is shown.
    ASSERT_TRUE(BuildLineIndex(document, dir_ / "DOC.ARI"));
    ASSERT_TRUE(OpenIndexedDocument(document, dir_ / "DOC.ARI"));
  }

  static Entries TableEntries() {
    Entries entries;
    // Entries are read from 1 to EntryCount; slot 0 of ContentsTable is not part of the table.
    for (int i = 1; i <= Contents.EntryCount; ++i) {
      entries.emplace_back(Contents.ContentsTable[i].Line, Contents.ContentsTable[i].Title.Str());
    }
    return entries;
  }

  TempDir dir_;
};

// Lines 1 and 7 are the first and the last line of the document.
const std::vector<std::string> kMarkerDocument = {
    "TOPIC on the first line",
    "plain text",
    "",
    "Topic in mixed case",
    "TOPIC twice in one line TOPIC",
    "   indented title   ",
    "TOPIC on the last line",
};

TEST_F(ScanTest, MarkerSearchCases) {
  OpenDocument(kMarkerDocument);
  struct Case {
    const char* marker;
    const char* prefix;
    int offset;
    Entries expected;
  };
  const Case cases[] = {
      {"TOPIC",
       "",
       0,
       {{1, "TOPIC ON THE FIRST LINE"},
        {5, "TOPIC TWICE IN ONE LINE TOPIC"},
        {7, "TOPIC ON THE LAST LINE"}}},
      {"Topic", "", 0, {{4, "TOPIC IN MIXED CASE"}}},
      {"",
       "",
       0,
       {{1, "TOPIC ON THE FIRST LINE"},
        {2, "PLAIN TEXT"},
        {4, "TOPIC IN MIXED CASE"},
        {5, "TOPIC TWICE IN ONE LINE TOPIC"},
        {6, "INDENTED TITLE"},
        {7, "TOPIC ON THE LAST LINE"}}},
      // Line 1's target, line 0, is outside the document and adds nothing.
      {"TOPIC", "", -1, {{4, "TOPIC IN MIXED CASE"}, {6, "INDENTED TITLE"}}},
      // Line 7's target, line 8, is outside too.
      {"TOPIC", "", 1, {{2, "PLAIN TEXT"}, {6, "INDENTED TITLE"}}},
      {"TOPIC", "", 2, {{3, ""}, {7, "TOPIC ON THE LAST LINE"}}},
      // 5 - 10 wraps to 65,531: no such line.
      {"twice", "x", -10, {}},
      {"twice", "See: ", 1, {{6, "SEE: INDENTED TITLE"}}},
      {"twice",
       "a prefix of more than thirty-nine characters",
       0,
       {{5, "A PREFIX OF MORE THAN THIRTY-NINE CHARA"}}},
      {"nowhere", "", 0, {}},
  };
  for (const Case& c : cases) {
    // Reset for each case, so the expected entries are only those of this call.
    Contents = ContentsState{};
    CollectMarkers(ShortString<80>(c.marker), ShortString<80>(c.prefix),
                   static_cast<std::int16_t>(c.offset));
    EXPECT_EQ(TableEntries(), c.expected) << "marker \"" << c.marker << "\" offset " << c.offset;
  }
}

TEST_F(ScanTest, MarkerOffsetOneWithAPrefixTitlesTheNextLine) {
  std::vector<std::string> lines(12, "Some ordinary text of the document.");
  lines[9] = "@@ contents marker";
  lines[10] = "   Getting started   ";
  OpenDocument(lines);
  // The prefix goes before the trimmed target line and the whole title is put in capitals: "See: "
  // plus "Getting started" gives SEE: GETTING STARTED.
  CollectMarkers("@@", "See: ", 1);
  EXPECT_EQ(TableEntries(), (Entries{{11, "SEE: GETTING STARTED"}}));
}

TEST_F(ScanTest, MarkerTextIsSearchedByItsFirstFortyCharacters) {
  const std::string forty(40, 'Q');
  OpenDocument({"first", forty + " and more", "last"});
  CollectMarkers(ShortString<80>(forty + "R"), "", 0);
  EXPECT_EQ(TableEntries(), (Entries{{2, forty.substr(0, 39)}}));
}

TEST_F(ScanTest, NumberedHeadingsGetDashesByLevelAndAreSortedIntoTheTable) {
  OpenDocument({
      "1. Heading on the first line",
      "Ordinary text.",
      "   1.2. Scope and purpose   ",
      "2.3.1.4 Deep",
      "1 Introduction",
      "3.14 is pi",
      "9. A heading with a title that runs on well past thirty-nine characters",
      "A. Letter heading",
      "b. lower-case letter",
      "B.1. Second-level letter",
      "12. Heading on the last line",
  });
  // An entry added before the scan stays, and the scan's entries are placed around it in line
  // order.
  AddEntry(5, "KEPT FROM BEFORE");
  CollectNumberedHeadings(1);
  EXPECT_EQ(TableEntries(), (Entries{
                                {1, "1. HEADING ON THE FIRST LINE"},
                                {3, "- 1.2. SCOPE AND PURPOSE"},
                                {4, "-- 2.3.1.4 DEEP"},
                                {5, "KEPT FROM BEFORE"},
                                {6, "3.14 IS PI"},
                                {7, "9. A HEADING WITH A TITLE THAT RUNS ON "},
                                {11, "12. HEADING ON THE LAST LINE"},
                            }));

  Contents = ContentsState{};
  CollectNumberedHeadings(0);
  EXPECT_EQ(TableEntries(),
            (Entries{{8, "A. LETTER HEADING"}, {10, "- B.1. SECOND-LEVEL LETTER"}}));
}

TEST_F(ScanTest, CapitalisedHeadingsKeepFortyCharacters) {
  OpenDocument({
      "INTRODUCTION",
      "Body text in mixed case.",
      "   THE END.   ",
      "A CAPITALISED HEADING OF MORE THAN FORTY LETTERS",
      "CHAPTER 12",
      "TITLEs",
      "SUMMARY:",
  });
  CollectCapitalisedHeadings();
  // Capitalised titles are cut at 40 characters, one more than the other scans keep, and
  // mixed-case tails are put in capitals, so TITLEs becomes TITLES; CHAPTER 12 is refused.
  EXPECT_EQ(TableEntries(), (Entries{
                                {1, "INTRODUCTION"},
                                {3, "THE END."},
                                {4, "A CAPITALISED HEADING OF MORE THAN FORTY"},
                                {6, "TITLES"},
                                {7, "SUMMARY:"},
                            }));
}

TEST_F(ScanTest, EveryScanLeavesTheScreenAsItWas) {
  OpenDocument(kMarkerDocument);
  // A text attribute and some text are put on screen first, so that anything a scan's boxes leave
  // behind would differ from the copy taken below.
  SetTextAttribute(0x1E);
  ClearWindow();
  WriteText("under the boxes");
  const ConsoleState before = Console;
  CollectMarkers("TOPIC", "", 0);
  CollectNumberedHeadings(1);
  CollectCapitalisedHeadings();
  // Every cell's character and attribute, the current attribute and the cursor are compared with
  // the copy.
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      ASSERT_EQ(Console.Cells[row][column].Char, before.Cells[row][column].Char);
      ASSERT_EQ(Console.Cells[row][column].Attr, before.Cells[row][column].Attr);
    }
  }
  EXPECT_EQ(Console.TextAttr, before.TextAttr);
  EXPECT_EQ(WhereX(), before.CursorX);
  EXPECT_EQ(WhereY(), before.CursorY);
}

// With 65,536 lines the last line that can be numbered is 65,535; a hit
// there must end each scan rather than wrap to line 0 and start again.
TEST_F(ScanTest, ScansEndAtLine65535) {
  std::vector<std::string> lines(65536, "x");
  lines[65534] = "9.9 LAST HEADING MARKER";
  lines[65535] = "9.9 NOT NUMBERED MARKER";
  OpenDocument(lines);
  ASSERT_EQ(LineIndex.LineCount, 65535);

  CollectNumberedHeadings(1);
  CollectCapitalisedHeadings();
  CollectMarkers("MARKER", "", 0);
  CollectMarkers("MARKER", "", 1);  // the target, 65,536, cannot be numbered
  EXPECT_EQ(TableEntries(), (Entries{{65535, "9.9 LAST HEADING MARKER"},
                                     {65535, "9.9 LAST HEADING MARKER"},
                                     {65535, "9.9 LAST HEADING MARKER"}}));
}

}  // namespace
