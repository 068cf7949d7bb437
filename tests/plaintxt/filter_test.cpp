// The byte filter on real files: each case runs through every filter loop,
// reading the source in blocks of every size from one byte up, and each
// must give the expected target.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plaintxt/plaintxt.h"
#include "platform/process.h"
#include "screen/console.h"
#include "support/test_support.h"

namespace {

using Bytes = std::string;

// Equal bytes, or where they first differ (a diff of long targets would be unreadable).
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 8 ? 0 : at - 8;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
         << ": got \"" << ::testing::PrintToString(got.substr(from, 24)) << "\", want \""
         << ::testing::PrintToString(want.substr(from, 24)) << "\"";
}

constexpr FilterLoop kEveryLoop[] = {FilterLoop::kByteByByte, FilterLoop::kBlocks,
                                     FilterLoop::kPortableBlocks};

const char* LoopName(FilterLoop loop) {
  switch (loop) {
    case FilterLoop::kByteByByte:
      return "the byte-by-byte loop";
    case FilterLoop::kBlocks:
      return "the block loop";
    case FilterLoop::kPortableBlocks:
      return "the portable block loop";
  }
  return "?";
}

struct ByteCase {
  std::vector<std::string> Options;
  Bytes Source;
  Bytes Target;
};

class FilterTest : public ::testing::Test {
 protected:
  // Converts `source` as "plaintxt source.dat target.txt <options>" would,
  // through the given loop.
  Bytes Convert(const Bytes& source, const std::vector<std::string>& options,
                FilterLoop loop = FilterLoop::kBlocks, std::size_t blockSize = kReadBlockSize) {
    WriteFileBytes(dir_ / "source.dat", source);
    // Names as a user in the folder types them: the progress screen shows
    // them whole, wherever TMPDIR is.
    const CurrentFolder inFolder(dir_.Path());
    words_ = {"plaintxt", "source.dat", "target.txt"};
    words_.insert(words_.end(), options.begin(), options.end());
    argv_.clear();
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    SetCommandLine(static_cast<int>(words_.size()), argv_.data());

    Console = ConsoleState{};
    Options = OptionState{};
    SetDefaults();
    Options.SourceName = std::string_view(words_[1]);
    Options.TargetName = std::string_view(words_[2]);
    ParseOptions();
    Filter = FilterState{};
    OpenFiles();
    if (loop == FilterLoop::kBlocks && blockSize == kReadBlockSize) {
      FilterFile();
    } else {
      FilterFileThrough(loop, blockSize);
    }
    CloseFiles();
    return ReadFileBytes(dir_ / "target.txt");
  }

  // Every case through every loop, in whole blocks and in blocks of one,
  // two and three bytes, so that every pair of bytes straddles a block end.
  void ExpectCases(const std::vector<ByteCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::string label = "case " + std::to_string(i) + ":";
      for (const std::string& option : cases[i].Options) label += " " + option;
      for (const FilterLoop loop : kEveryLoop) {
        for (const std::size_t blockSize :
             {kReadBlockSize, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
          if (blockSize < kReadBlockSize && cases[i].Source.size() > 1000) continue;
          EXPECT_TRUE(SameBytes(Convert(cases[i].Source, cases[i].Options, loop, blockSize),
                                cases[i].Target))
              << label << " through " << LoopName(loop) << ", blocks of " << blockSize;
        }
      }
    }
  }

  TempDir dir_;
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

TEST_F(FilterTest, LineEndsBecomeCrLf) {
  ExpectCases({
      {{}, "", ""},
      {{}, "AB\r\nCD", "AB\r\nCD"},
      {{}, "AB\nCD", "AB\r\nCD"},
      {{}, "AB\rCD", "AB\r\nCD"},    // a lone CR
      {{}, "AB\r\rCD", "AB\r\nCD"},  // the second CR goes with the first
      {{}, "AB\r\r\nCD", "AB\r\n\r\nCD"},
      {{}, "AB\n\rCD", "AB\r\n\r\nCD"},
      {{}, "AB\r", "AB\r\n"},
      {{}, "\n\n", "\r\n\r\n"},
      {{}, "\n\r\n\r", "\r\n\r\n\r\n"},
  });
}

TEST_F(FilterTest, ControlAndHighBytes) {
  Bytes high;
  for (int b = 128; b <= 255; ++b) high += static_cast<char>(b);
  ExpectCases({
      {{}, "A\tB\fC\x01\x1b" + Bytes(1, '\0') + "D\x7f", "ABCD\x7f"},
      {{}, high, high.substr(32)},  // 128 to 159 dropped, 160 to 255 kept
      {{"-C"}, "AB\r\nCD", "AB{013}\r\n{010}CD"},
      {{"-C"}, "AB\nCD", "AB{010}\r\nCD"},
      {{"-C"}, "\r\r", "{013}\r\n{013}"},  // the second CR is no line end
      {{"-C"}, "A\tB" + Bytes(1, '\0'), "A{009}B{000}"},
      {{"-C"}, "\x80\x9f\xa0\x7f", "{128}{159}\xa0\x7f"},
  });
}

TEST_F(FilterTest, PageBreaks) {
  ExpectCases({
      {{}, "A\fB", "AB"},
      {{"-C"}, "A\fB", "A{012}B"},
      {{"-B"}, "A\fB", "A\fB"},
      {{"-B", "-C"}, "A\fB\t", "A\fB{009}"},
      {{"-B", "-B"}, "A\f\vB", "A\fB"},  // twice adds 12 once and nothing else
  });
}

TEST_F(FilterTest, StripHighLowersBy127) {
  ExpectCases({
      {{"-S"}, "\x80\x9e", ""},
      {{"-S", "-C"}, "\x80\x9e", "{001}{031}"},
      {{"-S"},
       "a\x9f"
       "b",
       "a b"},  // 159 becomes a space
      {{"-S"}, "\xa0\xfe", "!\x7f"},
      {{"-S"}, "\xff", ""},
      {{"-S", "-C"}, "\xff", "{128}"},
      {{"-S"},
       "A\x89"
       "B",
       "A\r\nB"},  // 137 becomes LF
      {{"-S"},
       "A\x8c"
       "BC",
       "A\r\nBC"},  // 140 becomes CR and takes the B with it
      {{"-S", "-C"},
       "A\x8c"
       "B",
       "A{013}\r\nB"},
      {{"-S", "-B"}, "\x8b", "\f"},    // 139 becomes FF
      {{"-S"}, "\r\xc8", "\r\n\xc8"},  // the byte after a CR is not lowered
      {{"-S", "-C"}, "\r\x8c", "{013}\r\n{140}"},
      {{"-S", "-M2"},
       "\x9f\x9f"
       "A",
       "A"},  // the lowered spaces fall under the margin
  });
}

TEST_F(FilterTest, MarginWithoutLineBreaking) {
  ExpectCases({
      {{"-M2"}, "a b c", "abc"},
      {{"-M2"}, "a b c d", "abc d"},
      {{"-M2"}, "   x\n   y", " x\r\n y"},
      {{"-M2"}, "\r  x", "\r\n x"},  // the space after a CR escapes the margin
      {{"-M76", "-C"}, Bytes(76, ' ') + "\t", "\r\n{009}"},
      {{"-M75", "-C"}, Bytes(75, ' ') + "\t", "{009}"},
      {{"-M-3"}, "  a", "  a"},
  });
}

TEST_F(FilterTest, MarginWithLineBreaking) {
  ExpectCases({
      // Dropped spaces count toward the line: the first line holds six letters.
      {{"-M4", "-L10"}, "    abcdefghij", "abcdef\r\nghij"},
      // A space is dropped only within the first positions of the line.
      {{"-M2", "-L10"}, "a b c", "ab c"},
      {{"-M2", "-L10"}, "  ab\n  cd", "ab\r\ncd"},
  });
}

TEST_F(FilterTest, LineBreaking) {
  const Bytes letters = "abcdefghijklmnopqrstuvwxy";
  ExpectCases({
      {{"-L10"}, letters, "abcdefghij\r\nklmnopqrst\r\nuvwxy"},
      {{"-L10"}, "abcdefghij\r\nX", "abcdefghij\r\n\r\nX"},
      {{"-L3"}, "abcdefg", "abc\r\ndef\r\ng"},
      {{"-L2"}, "abcdefg", "abcdefg"},
      {{"-L80", "-L2"}, "abc", "ab\r\nc"},                  // breaking stays on, limit 1
      {{"-L80", "-L0"}, "abc", "a\r\nb\r\nc\r\n"},          // limit -1
      {{"-L10", "-C"}, "abcdefgh\t", "abcdefgh\r\n{009}"},  // a code is never split
      {{"-L10", "-C"}, "abcd\tx", "abcd{009}x\r\n"},
      {{"-L10", "-C"}, "\t\t", "{009}\r\n{009}"},
      {{"-L6", "-C"}, "\tx", "{009}x\r\n"},
      {{"-L5", "-C"}, "\t", "\r\n{009}\r\n"},  // a code longer than the line
      // Without breaking, limits below 5 put a line end before every code.
      {{"-L2", "-C"}, "A\tB", "A\r\n{009}B"},
      {{"-L1", "-C"}, "\t\t", "\r\n{009}\r\n{009}"},
      {{"-L0", "-C"}, "\t\n", "\r\n{009}\r\n{010}\r\n"},
      {{"-L", "-C"}, "\t", "\r\n{009}"},
      {{"-L", "-B"}, "abc\f", "abc\f"},
      {{"-L-32768"}, Bytes(70000, 'x'), Bytes(70000, 'x')},  // limit 32767: the count wraps
      {{"-L32767"}, Bytes(40000, 'x'), Bytes(32767, 'x') + "\r\n" + Bytes(40000 - 32767, 'x')},
  });
}

TEST_F(FilterTest, ByteAfterCr) {
  ExpectCases({
      {{}, "\rA", "\r\nA"},
      {{}, "\r\t", "\r\n"},
      {{"-C"}, "\r\t", "{013}\r\n{009}"},
      // Not counted in the line: the fourth letter is the third unit.
      {{"-L3"}, "\rabcd", "\r\nabcd\r\n"},
      {{"-L10", "-C"}, "abcdefgh\r\t", "abcdefgh\r\n{013}\r\n{009}"},
      {{"-L10", "-C"}, "abcdefghi\r\n", "abcdefghi\r\n{013}\r\n{010}"},
  });
}

// A CR at the end of one read block takes the first byte of the next.
TEST_F(FilterTest, CrAtTheEndOfABlock) {
  const Bytes before(kReadBlockSize - 1, 'a');
  ExpectCases({
      {{}, before + "\r\nb", before + "\r\nb"},
      {{}, before + "\r\rb", before + "\r\nb"},
      {{"-C"}, before + "\r\nb", before + "{013}\r\n{010}b"},
      {{"-S"},
       before + "\x8c"
                "\xc8"
                "b",
       before + "\r\n\xc8"
                "b"},
      {{"-L80"},
       before + "\r\nb",
       [&] {
         Bytes lines;
         for (std::size_t i = 0; i < before.size(); i += 80) {
           lines += before.substr(i, 80);
           if (i + 80 <= before.size()) lines += "\r\n";
         }
         return lines + "\r\nb";
       }()},
  });
}

// Sources for comparing the loops: every kind of byte the filter treats
// apart, in the mixes that real inputs have.
Bytes RandomBytes(std::mt19937& random, std::size_t size) {
  Bytes bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Short lines with every kind of line end, leading and inner spaces, tabs,
// page breaks and high bytes (some of which -S lowers to CR, LF and FF).
Bytes MixedLines(std::mt19937& random, std::size_t size) {
  const std::vector<Bytes> pieces = {"word", "a",    " ",         "  ",       "    ",     "\t",
                                     "\r\n", "\n",   "\r",        "\r\r",     "\f",       "\x8c",
                                     "\x89", "\x8b", "\xe9t\xe9", "\xc3\xa9", "\x9f\x9f", "\xff",
                                     "\x7f", "\0",   "{x}",       "\r\x8c",   "\n\r",     "ab\rcd"};
  Bytes bytes;
  while (bytes.size() < size) {
    bytes += random() % 3 == 0 ? pieces[random() % pieces.size()] : Bytes(1 + random() % 30, 'x');
  }
  bytes.resize(size);
  return bytes;
}

// Long plain lines, where runs are longer than any line limit.
Bytes LongLines(std::mt19937& random, std::size_t size) {
  Bytes bytes;
  while (bytes.size() < size) {
    for (unsigned i = 200 + random() % 200; i > 0; --i) {
      bytes += static_cast<char>(random() % 7 == 0 ? ' ' : 'a' + random() % 26);
    }
    bytes += random() % 2 == 0 ? "\n" : "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

// Line ends, spaces and codes right at the ends of blocks of `blockSize`:
// a CR as the last byte of a block and an LF as the first of the next, two
// CRs, a CR and a high byte, an LF alone, margin spaces.
Bytes BlockEnds(std::size_t blockSize, std::size_t blocks) {
  const std::vector<Bytes> around = {"\r\n", "\r\r", "\r\xc8",   "\r\t",  "\n\n",
                                     "  ",   "\t\r", "\x8c\x89", "\r \r", "x\r"};
  Bytes bytes;
  for (std::size_t block = 1; block <= blocks; ++block) {
    const Bytes& pair = around[block % around.size()];
    bytes.resize(block * blockSize - 1, 'y');
    bytes += pair;
  }
  return bytes;
}

// The option sets the loops must agree on: each option alone and in the
// combinations that change how bytes are taken (limits below, at and above a
// code's width; margins with and without line breaking; echo). The last
// ones the block loop leaves to the byte-by-byte loop.
const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"-C"},
    {"-L80"},
    {"-M4", "-L72"},
    {"-S", "-B"},
    {"-P"},
    {"-S"},
    {"-B", "-C", "-S"},
    {"-M2"},
    {"-M3", "-C"},
    {"-M76", "-C"},
    {"-L80", "-C"},
    {"-L3", "-C", "-S"},
    {"-L7", "-B", "-M9"},
    {"-L10", "-M4", "-C", "-S", "-B"},
    {"-C", "-L2"},
    {"-C", "-L0"},
    {"-L80", "-L2"},
    {"-P", "-C", "-L10", "-M2"},
    {"-P", "-S", "-M3"},
    {"-L32000", "-M32000"},
    // Left to the byte-by-byte loop.
    {"-L80", "-L0"},
    {"-L32002", "-C"},
    {"-L32767"},
    {"-M32001"},
};
constexpr std::size_t kSetsLeftToTheByteByByteLoop = 4;

// Every block loop against the byte-by-byte loop, for every option set, on
// sources that cross the ends of full-size blocks and in small blocks that
// put every kind of byte pair across a block end; with -P the screens too.
TEST_F(FilterTest, TheBlockLoopServesAllButExtremeLimitsAndMargins) {
  for (std::size_t i = 0; i < kOptionSets.size(); ++i) {
    Convert("", kOptionSets[i]);
    const bool served = i + kSetsLeftToTheByteByByteLoop < kOptionSets.size();
    for (const FilterLoop loop : {FilterLoop::kBlocks, FilterLoop::kPortableBlocks}) {
      EXPECT_EQ(LoopServing(loop), served ? loop : FilterLoop::kByteByByte) << "option set " << i;
    }
  }
}

TEST_F(FilterTest, EveryLoopMatchesTheByteByByteLoop) {
  std::mt19937 random(20260101);
  struct Source {
    const char* Name;
    Bytes Text;
    std::vector<std::size_t> BlockSizes;
  };
  const std::vector<std::size_t> small = {1, 2, 3, 15, 16, 17, 64};
  std::vector<Source> sources = {
      {"random bytes", RandomBytes(random, 2 * kReadBlockSize + 1000), {kReadBlockSize}},
      {"mixed lines", MixedLines(random, 2 * kReadBlockSize + 1000), {kReadBlockSize}},
      {"long lines", LongLines(random, kReadBlockSize + 1000), {kReadBlockSize}},
      {"full blocks", BlockEnds(kReadBlockSize, 4), {kReadBlockSize}},
      {"small random bytes", RandomBytes(random, 3000), small},
      {"small mixed lines", MixedLines(random, 3000), small},
  };
  for (const std::size_t blockSize : small) {
    sources.push_back({"small blocks", BlockEnds(blockSize, 20), {blockSize}});
  }
  for (const Source& source : sources) {
    for (const std::vector<std::string>& options : kOptionSets) {
      std::string label = source.Name;
      for (const std::string& option : options) label += " " + option;
      const Bytes expected = Convert(source.Text, options, FilterLoop::kByteByByte);
      const std::string expectedScreen = ScreenAsPlainText();
      for (const std::size_t blockSize : source.BlockSizes) {
        for (const FilterLoop loop : {FilterLoop::kBlocks, FilterLoop::kPortableBlocks}) {
          ASSERT_TRUE(SameBytes(Convert(source.Text, options, loop, blockSize), expected))
              << label << " through " << LoopName(loop) << ", blocks of " << blockSize;
          ASSERT_EQ(ScreenAsPlainText(), expectedScreen)
              << label << " through " << LoopName(loop) << ", blocks of " << blockSize;
        }
      }
    }
  }
}

TEST_F(FilterTest, ProgressScreenShowsTheNamesAndTheCount) {
  Convert("hello\r\n", {});
  const std::string screen = ScreenAsPlainText();
  EXPECT_EQ(screen, "Processing input file: " + words_[1] + "\n    ...to output file: " +
                        words_[2] + "\n\n\n\nBytes processed =       7\n");

  Convert(Bytes(1234567, 'x'), {});
  EXPECT_NE(ScreenAsPlainText().find("Bytes processed =  1234567\n"), std::string::npos);

  // An empty source never writes the count.
  Convert("", {});
  EXPECT_NE(ScreenAsPlainText().find("\nBytes processed =\n"), std::string::npos);
}

TEST_F(FilterTest, EchoShowsTheTargetButNotTheByteAfterACr) {
  EXPECT_EQ(Convert("AB\rCD\x01\n", {"-P"}), "AB\r\nCD\r\n");
  EXPECT_EQ(ScreenAsPlainText(), "AB\nD\n");  // from row 5; no progress lines, no count

  EXPECT_EQ(Convert("A\tB\r\nC", {"-P", "-C"}), "A{009}B{013}\r\n{010}C");
  EXPECT_EQ(ScreenAsPlainText(), "A{009}B{013}\n{010}C\n");
}

TEST(CodeText, ThreeDigitsWithLeadingZeros) {
  const struct {
    std::uint8_t Byte;
    const char* Text;
  } cases[] = {{0, "000"}, {9, "009"}, {12, "012"}, {99, "099"}, {100, "100"}, {255, "255"}};
  for (const auto& c : cases) EXPECT_EQ(CodeText(c.Byte).View(), c.Text) << int{c.Byte};
}

}  // namespace
