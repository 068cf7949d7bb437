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
                                     FilterLoop::kAvx2Blocks, FilterLoop::kSse2Blocks,
                                     FilterLoop::kPortableBlocks};
constexpr FilterLoop kEveryBlockLoop[] = {FilterLoop::kBlocks, FilterLoop::kAvx2Blocks,
                                          FilterLoop::kSse2Blocks, FilterLoop::kPortableBlocks};

const char* LoopName(FilterLoop loop) {
  switch (loop) {
    case FilterLoop::kByteByByte:
      return "the byte-by-byte loop";
    case FilterLoop::kBlocks:
      return "the block loop";
    case FilterLoop::kAvx2Blocks:
      return "the AVX2 block loop";
    case FilterLoop::kSse2Blocks:
      return "the SSE2 block loop";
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
      // A code past the limit ends the line; the next line has a margin again.
      {{"-M76", "-C"}, Bytes(76, ' ') + "\t  a", "\r\n{009}a"},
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

// Lines of a text ended by CR LF, 0 to 90 bytes, around the limits of a
// terminal's width: words, spaces where a margin drops them, and now and then
// a byte that is dropped, a page break or a line end of another kind.
Bytes TextLines(std::mt19937& random, std::size_t size) {
  const std::vector<Bytes> rare = {"\x8c", "\x89", "\x01", "\x9f\x9f", "\t",
                                   "\f",   "\n",   "\r",   "\xe9"};
  Bytes bytes;
  while (bytes.size() < size) {
    const std::size_t length = random() % 91;
    Bytes line;
    while (line.size() < length) {
      const unsigned pick = random() % 40;
      line += pick < 6 ? Bytes(1 + pick % 3, ' ') : pick == 6 ? rare[random() % rare.size()] : "w";
    }
    bytes += line + "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

// Long plain lines, where runs are longer than any line limit: words and
// now and then a letter above 159, which -S lowers.
Bytes LongLines(std::mt19937& random, std::size_t size) {
  Bytes bytes;
  while (bytes.size() < size) {
    for (unsigned i = 200 + random() % 200; i > 0; --i) {
      const unsigned pick = random() % 28;
      bytes += static_cast<char>(pick < 4 ? ' ' : pick == 4 ? '\xe9' : 'a' + random() % 26);
    }
    bytes += random() % 2 == 0 ? "\n" : "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

// Windows of 64 bytes in which the line fills up right before an LF alone
// and which end with a CR, for each limit of the option sets: the block loop
// takes such a window byte by byte, and its first byte must not be taken
// for the byte after that CR. Three windows each: the first leaves the line
// `limit` - 40 bytes in, the second fills it after 41 more.
Bytes BreaksBeforeLfsAlone() {
  Bytes bytes;
  for (const std::size_t limit : {63, 64, 72, 80}) {
    const std::size_t column = limit - 40;
    bytes += Bytes(63 - column, 'a') + "\n" + Bytes(column, 'b');
    bytes += Bytes(41, 'c') + "\n" + Bytes(21, 'd') + "\r";
    bytes += "e\n" + Bytes(62, 'f');
  }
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
    {"-B"},
    {"-P"},
    {"-S"},
    {"-B", "-C", "-S"},
    {"-M2"},
    {"-M20", "-S", "-B"},
    {"-M3", "-C"},
    {"-M76", "-C"},
    {"-L80", "-C"},
    {"-L3", "-C", "-S"},
    {"-L7", "-B", "-M9"},
    {"-L20", "-M12", "-S"},
    {"-L62", "-M9"},
    {"-L63", "-M40", "-S"},
    {"-L200", "-M100"},
    {"-L72", "-M4", "-S"},
    {"-L64", "-B"},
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
    for (const FilterLoop loop : kEveryBlockLoop) {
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
      {"text lines", TextLines(random, 2 * kReadBlockSize + 1000), {kReadBlockSize, 1000}},
      {"full blocks", BlockEnds(kReadBlockSize, 4), {kReadBlockSize}},
      {"breaks before LFs alone", BreaksBeforeLfsAlone(), {kReadBlockSize}},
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
        for (const FilterLoop loop : kEveryBlockLoop) {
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

// ---- -U: the source read as UTF-8 ----

// What a source becomes under -U, under -U -S and under -U -C.
struct Utf8Case {
  Bytes Source;
  Bytes Default;
  Bytes StripHigh;
  Bytes Codes;
};

class Utf8FilterTest : public FilterTest {
 protected:
  // Each case alone, and amid plain text, where the decoder takes the source
  // in windows of several bytes rather than one step at a time.
  void ExpectUtf8Cases(const std::vector<Utf8Case>& cases) {
    const Bytes before(150, 'x'), after(150, 'y');
    std::vector<ByteCase> byteCases;
    for (const Utf8Case& c : cases) {
      for (const auto& [head, tail] : {std::pair<Bytes, Bytes>{"", ""}, {before, after}}) {
        byteCases.push_back({{"-U"}, head + c.Source + tail, head + c.Default + tail});
        byteCases.push_back({{"-U", "-S"}, head + c.Source + tail, head + c.StripHigh + tail});
        byteCases.push_back({{"-U", "-C"}, head + c.Source + tail, head + c.Codes + tail});
      }
    }
    ExpectCases(byteCases);
  }
};

TEST_F(Utf8FilterTest, AsciiStaysAsItIs) {
  ExpectUtf8Cases({
      {"A~\x7f", "A~\x7f", "A~\x7f", "A~\x7f"},
      {"a\tb", "ab", "ab", "a{009}b"},
      {"a\r\nb\nc", "a\r\nb\r\nc", "a\r\nb\r\nc", "a{013}\r\n{010}b{010}\r\nc"},
  });
}

// Code page 437's bytes 160 to 255 stand for themselves; with -S the
// characters take their transliteration instead, or "?".
TEST_F(Utf8FilterTest, CharactersOfCodePage437FromByte160) {
  ExpectUtf8Cases({
      {"á í ó ú ñ Ñ", "\xa0 \xa1 \xa2 \xa3 \xa4 \xa5", "a i o u n N",
       "\xa0 \xa1 \xa2 \xa3 \xa4 \xa5"},
      {"ª º ¿ ¡ « »", "\xa6 \xa7 \xa8 \xad \xae \xaf", "a o ? ! << >>",
       "\xa6 \xa7 \xa8 \xad \xae \xaf"},
      {"½¼", "\xab\xac", " 1/2  1/4 ", "\xab\xac"},
      {"░│┼═", "\xb0\xb3\xc5\xcd", "?|+?", "\xb0\xb3\xc5\xcd"},
      {"αßπµ", "\xe0\xe1\xe3\xe6", "?ss?u", "\xe0\xe1\xe3\xe6"},
      {"±≥÷°■", "\xf1\xf2\xf6\xf8\xfe", "+->=/??", "\xf1\xf2\xf6\xf8\xfe"},
      {"a\u00a0z", "a\xffz", "a z", "a\xffz"},  // the no-break space
  });
}

TEST_F(Utf8FilterTest, OtherCharactersTakeTheirTransliteration) {
  ExpectUtf8Cases({
      // In code page 437 from 128 to 159, which the filter drops: not used.
      {"éüÇ£", "euCGBP", "euCGBP", "euCGBP"},
      {"é Ü Æ", "e U AE", "e U AE", "e U AE"},
      {"Łódź", Bytes("L\xa2") + "dz", "Lodz", Bytes("L\xa2") + "dz"},
      {"“x” ‘y’", "\"x\" 'y'", "\"x\" 'y'", "\"x\" 'y'"},
      {"a—b…", "a--b...", "a--b...", "a--b..."},
      {"€ •", "EUR o", "EUR o", "EUR o"},
      {"e\u0301", "e", "e", "e"},     // a combining accent becomes nothing
      {"\U0001D400", "A", "A", "A"},  // a 4-byte character
      // No transliteration: CJK, an emoji, a Greek letter code page 437
      // lacks, a C1 control character (not a control byte for -C).
      {"中😀Δ\xc2\x85", "????", "????", "????"},
  });
}

// Where the C library thinks otherwise (the figure space and the ogham
// space mark become "?", the soft hyphen "-", the zero-width joiners "?").
TEST_F(Utf8FilterTest, SpacesSoftHyphenAndZeroWidthCharacters) {
  const Bytes spaced = "a b c d e f g h";
  ExpectUtf8Cases({
      {"a\u2002b\u2003c\u2009d\u202fe\u2007f\u1680g\u3000h", spaced, spaced, spaced},
      {"soft\u00adhyphen", "softhyphen", "softhyphen", "softhyphen"},
      {"a\u200bb\u200cc\u200dd\u2060e\ufefff", "abcdef", "abcdef", "abcdef"},
  });
}

// A byte that is not part of a well-formed character reaches the filter as
// it is: kept from 160, dropped or coded from 128 to 159, lowered by -S.
TEST_F(Utf8FilterTest, IllFormedBytesPassAsThemselves) {
  ExpectUtf8Cases({
      {"\xc0\xaf", "\xc0\xaf", "A0", "\xc0\xaf"},                // overlong "/"
      {"\xe0\x80\xaf", "\xe0\xaf", "a0", "\xe0{128}\xaf"},       // overlong "/"
      {"\xed\xa0\x80", "\xed\xa0", "n!", "\xed\xa0{128}"},       // a surrogate
      {"\xf4\x90\x80\x80", "\xf4", "u", "\xf4{144}{128}{128}"},  // above U+10FFFF
      {"\xf5\x80", "\xf5", "v", "\xf5{128}"},                    // never a lead byte
      {"z\x80\xbfz", "z\xbfz", "z@z", "z{128}\xbfz"},            // stray continuations
      {"\xe2\x82Z", "\xe2Z", "cZ", "\xe2{130}Z"},                // cut by a letter
      {"ab\xe2\x82", "ab\xe2", "abc", "ab\xe2{130}"},            // cut by the end
      {"caf\xe9 \xe9t\xe9", "caf\xe9 \xe9t\xe9", "cafj jtj", "caf\xe9 \xe9t\xe9"},  // Latin-1
  });
}

TEST_F(Utf8FilterTest, ByteOrderMark) {
  const Bytes mark = "\xef\xbb\xbf";
  ExpectUtf8Cases({
      {mark + "Z", "Z", "Z", "Z"},
      {"Z" + mark + "Y", "ZY", "ZY", "ZY"},  // in the middle: a zero-width no-break space
      {mark + mark + "Z", "Z", "Z", "Z"},
      {"\xef\xbb", "\xef\xbb", "p<", "\xef\xbb"},  // cut by the end: two bytes
  });
}

// The filter sees the decoded bytes: the byte after a CR is the first byte
// of the next character, and -L, the margin and the codes count written bytes.
TEST_F(Utf8FilterTest, TheFilterCountsWrittenBytes) {
  ExpectUtf8Cases({
      {"\r\xc3\xa9x", "\r\nex", "\r\nex", "{013}\r\nex"},
      {"\r€", "\r\nEUR", "\r\nEUR", "{013}\r\nEUR"},
      {"\r\x80", "\r\n", "\r\n", "{013}\r\n{128}"},
      {"\r\xc8x", "\r\n\xc8x", "\r\n\xc8x", "{013}\r\n\xc8x"},  // ill-formed, not lowered
  });
  ExpectCases({
      {{"-U", "-L3"}, "ééééé", "eee\r\nee"},
      {{"-U", "-L3"}, "€€", "EUR\r\nEUR\r\n"},
      {{"-U", "-L4"}, "½½½½½", "\xab\xab\xab\xab\r\n\xab"},
      {{"-U", "-L10", "-C"}, "éééé\tx", "eeee{009}x\r\n"},
      {{"-U", "-M2"}, "\u2003\u2003x\n\u00a0y", "x\r\n\xffy"},  // a no-break space is no margin
      {{"-U", "-M3", "-L6"}, "  éééé", "eeee\r\n"},
  });
}

// A character cut by the end of a read block is completed by the next read,
// whether the block before it decodes to a full block or to less.
TEST_F(Utf8FilterTest, CharacterCutByTheEndOfABlock) {
  Bytes accents;
  for (int i = 0; i < 1000; ++i) accents += "é";
  const struct {
    Bytes Character;
    Bytes Decoded;
  } characters[] = {{"é", "e"}, {"€", "EUR"}, {"½", "\xab"}, {"\U0001D400", "A"}, {"😀", "?"}};
  std::vector<ByteCase> cases;
  for (const auto& c : characters) {
    for (std::size_t cut = 1; cut < c.Character.size(); ++cut) {
      // The first block ends after `cut` bytes of the character.
      const Bytes letters(kReadBlockSize - cut, 'a');
      cases.push_back({{"-U"}, letters + c.Character + "z", letters + c.Decoded + "z"});
      const Bytes fewerLetters(kReadBlockSize - accents.size() - cut, 'a');
      cases.push_back({{"-U"},
                       accents + fewerLetters + c.Character + "z",
                       Bytes(1000, 'e') + fewerLetters + c.Decoded + "z"});
    }
  }
  ExpectCases(cases);
}

TEST_F(Utf8FilterTest, CountsSourceBytes) {
  const Bytes source = Bytes("\xef\xbb\xbf") + "é€😀\u200b\r\n";  // 3 + 2 + 3 + 4 + 3 + 2 bytes
  for (const FilterLoop loop : kEveryLoop) {
    for (const std::size_t blockSize : {kReadBlockSize, std::size_t{1}}) {
      EXPECT_EQ(Convert(source, {"-U"}, loop, blockSize), "eEUR?\r\n");
      EXPECT_EQ(Filter.BytesProcessed, 17) << LoopName(loop) << ", blocks of " << blockSize;
      EXPECT_NE(ScreenAsPlainText().find("Bytes processed =      17\n"), std::string::npos)
          << ScreenAsPlainText();
    }
  }
  Bytes large;
  while (large.size() < 3 * kReadBlockSize) large += "Łódź “quoted” — ½ ";
  Convert(large, {"-U"});
  EXPECT_EQ(Filter.BytesProcessed, static_cast<double>(large.size()));
}

TEST_F(Utf8FilterTest, EchoShowsTheGlyphOfEachWrittenByte) {
  EXPECT_EQ(Convert("é½─\r€", {"-U", "-P"}), "e\xab\xc4\r\nEUR");
  EXPECT_EQ(ScreenAsPlainText(), "e½─\nUR\n");  // the byte after a CR is not echoed
}

// Random text of ASCII, characters of every length and ill-formed bytes:
// every block loop, in whole blocks and in small ones that cut characters,
// gives the bytes and the screen of the byte-by-byte loop.
TEST_F(Utf8FilterTest, EveryLoopMatchesTheByteByByteLoop) {
  std::mt19937 random(20260412);
  const std::vector<Bytes> pieces = {"é",      "½",      "€",  "“",        "—",
                                     "\u00ad", "\ufeff", "😀",  "\xe2\x82", "\x80",
                                     "\xc0",   "\r",     "\n", "\t",       "  "};
  const auto text = [&](std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) {
      const unsigned pick = random() % 100;
      bytes += pick < 20 ? pieces[random() % pieces.size()]
                         : Bytes(1, static_cast<char>(' ' + random() % 95));
    }
    return bytes;
  };
  const Bytes large = text(2 * kReadBlockSize + 1000), small = text(3000);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-U"},
                                             {"-U", "-C"},
                                             {"-U", "-S"},
                                             {"-U", "-L80"},
                                             {"-U", "-M4", "-L72"},
                                             {"-U", "-L7", "-C", "-S"},
                                             {"-U", "-P", "-C"}}) {
    std::string label;
    for (const std::string& option : options) label += " " + option;
    for (const Bytes* source : {&large, &small}) {
      const Bytes expected = Convert(*source, options, FilterLoop::kByteByByte);
      const std::string expectedScreen = ScreenAsPlainText();
      for (const std::size_t blockSize : source == &large ? std::vector<std::size_t>{kReadBlockSize}
                                                          : std::vector<std::size_t>{1, 2, 3, 17}) {
        for (const FilterLoop loop : kEveryBlockLoop) {
          ASSERT_TRUE(SameBytes(Convert(*source, options, loop, blockSize), expected))
              << label << " through " << LoopName(loop) << ", blocks of " << blockSize;
          ASSERT_EQ(ScreenAsPlainText(), expectedScreen)
              << label << " through " << LoopName(loop) << ", blocks of " << blockSize;
        }
      }
    }
  }
}

}  // namespace
