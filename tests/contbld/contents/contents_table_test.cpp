/*
 * Tests the table operations on the shared Contents object: AddEntry appends to the 1-based
 * ContentsTable, SortEntries orders a range of it by line, and SortWords orders a range of
 * WordList by text without regard to case. The fixture resets Contents, fills the table or list
 * while setting the count itself, and reads slots 1 to the count back as plain pairs or strings to
 * compare. The expected orders also fix what each sort does with equal keys, which another sorting
 * method would change.
 */
#include "contbld/contents/contents_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::uint16_t, std::string>>;

class ContentsTableTest : public testing::Test {
 protected:
  void SetUp() override { Contents = ContentsState{}; }

  static void Fill(const Entries& entries) {
    // Resetting the count first puts the entries in slots 1 onward, whatever the table held
    // before.
    Contents.EntryCount = 0;
    for (const auto& [line, title] : entries) AddEntry(line, title);
  }
  static Entries Table() {
    Entries table;
    for (std::uint16_t i = 1; i <= Contents.EntryCount; ++i) {
      table.emplace_back(Contents.ContentsTable[i].Line, Contents.ContentsTable[i].Title.Str());
    }
    return table;
  }
  static void SortAll() { SortEntries(1, static_cast<std::int16_t>(Contents.EntryCount)); }

  static void FillWords(const std::vector<std::string>& words) {
    // Words are placed directly, one slot at a time with the count, rather than through an adding
    // call.
    Contents.WordCount = 0;
    for (const std::string& word : words)
      Contents.WordList[++Contents.WordCount] = ShortString<40>(word);
  }
  static std::vector<std::string> Words() {
    std::vector<std::string> words;
    for (std::uint16_t i = 1; i <= Contents.WordCount; ++i) {
      words.push_back(Contents.WordList[i].Str());
    }
    return words;
  }
};

// A 45-byte title keeps its first 40 bytes. Once 500 entries are in, AddEntry ignores any further
// one and leaves entry 500 as it was.
TEST_F(ContentsTableTest, AddEntryAppendsUpTo500AndCutsTitlesTo40) {
  AddEntry(7, std::string(41, 'T') + "tail");
  EXPECT_EQ(Contents.EntryCount, 1);
  EXPECT_EQ(Contents.ContentsTable[1].Title.Str(), std::string(40, 'T'));
  EXPECT_EQ(Contents.ContentsTable[1].Line, 7);
  for (std::uint16_t line = 2; line <= 500; ++line) AddEntry(line, "entry");
  EXPECT_EQ(Contents.EntryCount, 500);
  EXPECT_EQ(Contents.ContentsTable[500].Line, 500);
  AddEntry(9999, "dropped");
  EXPECT_EQ(Contents.EntryCount, 500);
  EXPECT_EQ(Contents.ContentsTable[500].Line, 500);
  EXPECT_EQ(Contents.ContentsTable[500].Title.View(), "entry");
}

// Lines compare as unsigned 16-bit values, so 65535 sorts after 32768. Equal lines do not keep
// their order but come out in one fixed order: two or three are reversed, and A B C D become C D A
// B.
TEST_F(ContentsTableTest, EntriesSortByLineAndEqualLinesComeOutInTheSortsOwnOrder) {
  const struct {
    Entries In;
    Entries Out;
  } cases[] = {
      {{}, {}},
      {{{4, "one"}}, {{4, "one"}}},
      {{{1, "a"}, {2, "b"}, {3, "c"}, {60000, "d"}}, {{1, "a"}, {2, "b"}, {3, "c"}, {60000, "d"}}},
      {{{65535, "top"}, {32768, "mid"}, {0, "zero"}, {32767, "below"}},
       {{0, "zero"}, {32767, "below"}, {32768, "mid"}, {65535, "top"}}},
      {{{5, "A"}, {5, "B"}}, {{5, "B"}, {5, "A"}}},
      {{{5, "A"}, {5, "B"}, {5, "C"}}, {{5, "C"}, {5, "B"}, {5, "A"}}},
      {{{5, "A"}, {5, "B"}, {5, "C"}, {5, "D"}}, {{5, "C"}, {5, "D"}, {5, "A"}, {5, "B"}}},
      {{{3, "x"}, {5, "A"}, {1, "y"}, {5, "B"}}, {{1, "y"}, {3, "x"}, {5, "B"}, {5, "A"}}},
  };
  for (const auto& c : cases) {
    Fill(c.In);
    SortAll();
    EXPECT_EQ(Table(), c.Out) << "from " << c.In.size() << " entries, first line "
                              << (c.In.empty() ? 0 : c.In[0].first);
  }
}

// Because ties always come out the same way, sorting two or three equal entries twice brings back
// the order they started in.
TEST_F(ContentsTableTest, SortingEqualLinesAgainChangesTheirOrderAgain) {
  Fill({{5, "A"}, {5, "B"}});
  SortAll();
  SortAll();
  EXPECT_EQ(Table(), (Entries{{5, "A"}, {5, "B"}}));
  Fill({{5, "A"}, {5, "B"}, {5, "C"}});
  SortAll();
  SortAll();
  EXPECT_EQ(Table(), (Entries{{5, "A"}, {5, "B"}, {5, "C"}}));
}

// SortEntries(2, 3) reorders only entries 2 and 3; a range ending before its start, or holding one
// entry, changes nothing.
TEST_F(ContentsTableTest, SortsOnlyTheRangeGiven) {
  Fill({{9, "a"}, {8, "b"}, {7, "c"}, {6, "d"}});
  SortEntries(2, 3);
  EXPECT_EQ(Table(), (Entries{{9, "a"}, {7, "c"}, {8, "b"}, {6, "d"}}));
  SortEntries(1, 0);  // an empty range
  SortEntries(3, 3);
  EXPECT_EQ(Table(), (Entries{{9, "a"}, {7, "c"}, {8, "b"}, {6, "d"}}));
}

TEST_F(ContentsTableTest, AFullTableOfReversedAndEqualLinesEndsInLineOrder) {
  // Lines (499 - i) / 3 run from 166 down to 0 in runs of two or three equal values: a reversed
  // full table with ties. It is checked only for lines that never fall, since the order of ties is
  // the sort's own.
  for (std::uint16_t i = 0; i < 500; ++i) AddEntry(static_cast<std::uint16_t>((499 - i) / 3), "t");
  SortAll();
  for (std::uint16_t i = 1; i < 500; ++i) {
    ASSERT_LE(Contents.ContentsTable[i].Line, Contents.ContentsTable[i + 1].Line) << i;
  }
}

// Only a to z are folded, to upper case, so b compares as 66 and sorts before the 91 of the
// bracket. Bytes above 127 compare unsigned, after every ASCII letter. A text that begins another
// sorts first, and equal keys swap as equal lines do.
TEST_F(ContentsTableTest, WordsSortWithoutRegardToCase) {
  const struct {
    std::vector<std::string> In;
    std::vector<std::string> Out;
  } cases[] = {
      {{"cherry", "Banana", "apple"}, {"apple", "Banana", "cherry"}},
      {{"abc", "ab", "a", ""}, {"", "a", "ab", "abc"}},  // shorter first
      // Bytes above 127 compare unsigned and are not folded.
      {{"\x84x", "zeta", "\x8Ex", "Zulu"}, {"zeta", "Zulu", "\x84x", "\x8Ex"}},
      {{"b", "[", "A"}, {"A", "b", "["}},  // "[" (91) comes after "B" (66), not before "b" (98)
      // Equal keys are exchanged like equal lines.
      {{"same", "SAME"}, {"SAME", "same"}},
      {{"x", "X", "x "}, {"X", "x", "x "}},
  };
  for (const auto& c : cases) {
    FillWords(c.In);
    SortWords(1, static_cast<std::int16_t>(Contents.WordCount));
    EXPECT_EQ(Words(), c.Out) << c.In[0];
  }
}

}  // namespace
