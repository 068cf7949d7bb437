// Option parsing: parameters 3 onward of "plaintxt source target ...".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plaintxt/plaintxt.h"
#include "platform/process.h"

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  // Builds an argv of program name, source and target followed by the options, ending in a null
  // pointer, then resets Options and applies the defaults before parsing, so each call starts
  // fresh and the parsed options override the defaults.
  void Parse(const std::vector<std::string>& options) {
    words_ = {"plaintxt", "source", "target"};
    words_.insert(words_.end(), options.begin(), options.end());
    argv_.clear();
    // These pointers point into the strings in words_, so words_ must not change until the next
    // Parse rebuilds both vectors.
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    SetCommandLine(static_cast<int>(words_.size()), argv_.data());
    Options = OptionState{};
    SetDefaults();
    ParseOptions();
  }

  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

TEST_F(OptionsTest, DefaultsKeepPrintableBytesOnly) {
  Parse({});
  // The default set holds 32 through 127 and 160 through 255, which is 96 + 96 = 192 bytes, the
  // count later tests start from.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(Options.PrintableSet.test(static_cast<std::size_t>(b)),
              (b >= 32 && b <= 127) || b >= 160)
        << b;
  }
  EXPECT_EQ(Options.MaxLineLength, 80);
  EXPECT_EQ(Options.Margin, 0);
  EXPECT_FALSE(Options.BreakLines || Options.StripHigh || Options.EchoToScreen ||
               Options.ShowCodes);
}

// One expected outcome per parameter list; Margin defaults to 0 so most cases leave it out.
struct OptionCase {
  std::vector<std::string> Parameters;
  int MaxLineLength;
  bool BreakLines;
  int Margin = 0;
};

TEST_F(OptionsTest, LineLengthAndMargin) {
  const std::string longMargin = "-M" + std::string(77, '0') + "7";  // 80 characters
  // The stored length is the number minus one, and breaking turns on only when that reaches 2: -L3
  // gives 2 and true, while -L2 gives 1 and false.
  const std::vector<OptionCase> cases = {
      {{}, 80, false},
      {{"-L80"}, 79, true},
      {{"-L3"}, 2, true},  // the smallest that breaks lines
      {{"-L2"}, 1, false},
      {{"-L1"}, 0, false},
      {{"-L0"}, -1, false},
      {{"-L"}, -1, false},
      {{"-L80", "-L2"}, 1, true},  // no option turns breaking off
      {{"-L$50"}, 79, true},
      {{"-L+80"}, 79, true},
      {{"-L80x"}, 80, false},       // an invalid number: ignored
      {{"-L70000"}, 4463, true},    // the low 16 bits: 70000 - 65536
      {{"-L-32768"}, 32767, true},  // n - 1 wraps at 16 bits
      {{"-L-5"}, -6, false},
      {{"xL72"}, 71, true},  // the first character is not examined
      {{"-l72"}, 71, true},
      {{"/L72"}, 71, true},
      {{"-M4", "-M9"}, 80, false, 9},  // the last -M counts
      {{"-M$FFFF"}, 80, false, -1},
      {{"-Q", "-Sx", "-Mabc", "-M5"}, 80, false, 5},
      {{longMargin + "x"}, 80, false, 7},  // cut to 80 characters before it is read
      {{"-", "", "-L80"}, 79, true},       // a lone character names no option
  };
  // Every case reparses from scratch, and the bracketed label identifies the failing parameter
  // list.
  for (const OptionCase& c : cases) {
    Parse(c.Parameters);
    std::string label;
    for (const std::string& p : c.Parameters) label += "[" + p + "]";
    EXPECT_EQ(Options.MaxLineLength, c.MaxLineLength) << label;
    EXPECT_EQ(Options.BreakLines, c.BreakLines) << label;
    EXPECT_EQ(Options.Margin, c.Margin) << label;
  }
}

TEST_F(OptionsTest, SwitchesNeedAValidNumberOnly) {
  // Lowercase -b also adds byte 12, so using both adds one byte: 192 + 1 = 193.
  Parse({"-B", "-b", "-s5", "-P", "-C$0"});
  EXPECT_TRUE(Options.PrintableSet.test(12));
  EXPECT_EQ(Options.PrintableSet.count(), 193u);  // -B adds 12 and nothing else, once
  EXPECT_TRUE(Options.StripHigh && Options.EchoToScreen && Options.ShowCodes);

  // A non-numeric suffix makes each switch ignored, so the set and flags stay at their defaults.
  Parse({"-Bx", "-Sx", "-P+", "-C$", "-Q"});
  EXPECT_EQ(Options.PrintableSet.count(), 192u);
  EXPECT_FALSE(Options.StripHigh || Options.EchoToScreen || Options.ShowCodes);
}

TEST_F(OptionsTest, Utf8IsALetterOptionLikeTheOthers) {
  for (const std::vector<std::string>& parameters :
       std::vector<std::vector<std::string>>{{"-U"}, {"-u"}, {"/U7"}, {"xu$1F"}, {"-Ux", "-U"}}) {
    Parse(parameters);
    EXPECT_TRUE(Options.DecodeUtf8) << parameters[0];
  }
  for (const std::vector<std::string>& parameters :
       std::vector<std::vector<std::string>>{{}, {"-Ux"}, {"-U+"}, {"U"}, {"-S", "-C", "-P"}}) {
    Parse(parameters);
    EXPECT_FALSE(Options.DecodeUtf8) << (parameters.empty() ? "" : parameters[0]);
  }
}

}  // namespace
