// The plaintxt filter over any source with any option set. The target must
// hold only bytes of the printable set and CR LF pairs (codes are printable
// bytes too); with line breaking at n of 3 or more (-Ln) no line is longer
// than n, except where the rules themselves allow it: the byte taken after a
// source CR is written without being counted, so its line may hold n + 1
// bytes, and a code is never split, so below -L5 a line may be one code.
// Dropped margin spaces count towards n but do not appear, so the target's
// bytes are what is checked. The byte-by-byte loop must give the same bytes
// as a reference filter written here from the rules, and every block loop
// (vector and portable, in whole blocks and in blocks of 1 to 64 bytes, so
// that any two bytes of the source may straddle a block end) the same
// bytes and the same screen as the byte-by-byte loop. With -U the reference
// first decodes the source with a decoder of its own, written from the table
// of well-formed UTF-8 byte sequences, and turns each character into bytes
// by the rules worked out afresh (`CharacterBytes`, no cache).
//
// Input: option parameters separated by blanks, byte 29 (group separator),
// then the source. Options that start with "!" put all but 4 bytes of a
// read block of "x" in front of the source, so that its first bytes
// straddle the end of the filter's first full-size block.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "plaintxt/character_bytes.h"
#include "plaintxt/plaintxt.h"
#include "platform/process.h"
#include "screen/console.h"

namespace {

constexpr char kSeparator = '\x1D';
constexpr std::size_t kSourceLimit = 8192;
constexpr std::size_t kMaxParameters = 12;

struct ReferenceOutput {
  std::string Bytes;
  std::set<std::size_t> LinesLedByUncountedByte;  // 0-based target line numbers
};

// The filter as the rules describe it, one byte at a time.
ReferenceOutput ReferenceFilter(std::string_view source, const OptionState& options) {
  ReferenceOutput result;
  std::int16_t column = 0;
  std::size_t lineNumber = 0;
  const auto printable = [&](std::uint8_t b) { return options.PrintableSet.test(b); };
  const auto newLine = [&] {
    result.Bytes += "\r\n";
    ++lineNumber;
  };
  const auto add = [](std::int16_t value, int amount) {
    return static_cast<std::int16_t>(value + amount);
  };
  const auto writeCode = [&](std::uint8_t b) {
    if (add(column, 5) > options.MaxLineLength) {
      newLine();
      column = 0;
    }
    result.Bytes += '{';
    result.Bytes += static_cast<char>('0' + b / 100);
    result.Bytes += static_cast<char>('0' + b / 10 % 10);
    result.Bytes += static_cast<char>('0' + b % 10);
    result.Bytes += '}';
    if (options.BreakLines) {
      column = add(column, 5);
      if (column > options.MaxLineLength) {
        newLine();
        column = 0;
      }
    }
  };

  std::size_t i = 0;
  while (i < source.size()) {
    auto b = static_cast<std::uint8_t>(source[i++]);
    if (options.StripHigh && b > 127) b = static_cast<std::uint8_t>(b - 127);
    if (printable(b)) {
      if (column < options.Margin && b == ' ') {
        column = add(column, 1);
      } else {
        result.Bytes += static_cast<char>(b);
        if (options.BreakLines) {
          column = add(column, 1);
          if (column > options.MaxLineLength) {
            newLine();
            column = 0;
          }
        }
      }
    } else if (options.ShowCodes) {
      writeCode(b);
    }
    if (b == 13) {
      column = 0;
      newLine();
      if (i < source.size()) {
        const auto next = static_cast<std::uint8_t>(source[i++]);
        if (printable(next)) {
          result.Bytes += static_cast<char>(next);
          result.LinesLedByUncountedByte.insert(lineNumber);
        } else if (options.ShowCodes) {
          writeCode(next);
        }
      }
    } else if (b == 10) {
      column = 0;
      newLine();
    }
  }
  return result;
}

// The bytes -U hands to the filter: each well-formed character by the rules,
// every other byte as it is.
std::string ReferenceDecode(std::string_view source, bool stripHigh) {
  std::string decoded;
  std::size_t i = 0;
  while (i < source.size()) {
    const auto lead = static_cast<std::uint8_t>(source[i]);
    // The length of the sequence that the lead byte starts, and the range of
    // its second byte; later bytes are 80..BF.
    std::size_t length = 0;
    std::uint8_t secondLow = 0x80, secondHigh = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, secondLow = 0xA0;  // no overlong form
    } else if (lead == 0xED) {
      length = 3, secondHigh = 0x9F;  // no surrogate
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      length = 3;
    } else if (lead == 0xF0) {
      length = 4, secondLow = 0x90;  // no overlong form
    } else if (lead == 0xF4) {
      length = 4, secondHigh = 0x8F;  // nothing above U+10FFFF
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    }
    bool wellFormed = length != 0 && i + length <= source.size();
    std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(source[i + k]);
      wellFormed = next >= (k == 1 ? secondLow : 0x80) && next <= (k == 1 ? secondHigh : 0xBF);
      codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    if (!wellFormed || length == 1) {
      decoded += source[i++];
      continue;
    }
    const CharacterText text = CharacterBytes(codePoint, stripHigh);
    decoded.append(reinterpret_cast<const char*>(text.Bytes), text.Length);
    i += length;
  }
  return decoded;
}

struct Conversion {
  std::string Target;
  std::string Screen;
};

// One conversion of Options.SourceName into Options.TargetName.
Conversion Convert(const std::string& targetPath, FilterLoop loop, std::size_t blockSize) {
  Console = ConsoleState{};
  OpenFiles();
  FilterFileThrough(loop, blockSize);
  CloseFiles();
  return {ReadWholeFile(targetPath), ScreenAsPlainText()};
}

std::string OptionsAsText(const std::vector<std::string>& parameters) {
  std::string text;
  for (std::size_t i = 3; i < parameters.size(); ++i) text += parameters[i] + " ";
  return text;
}

void CheckTarget(const std::string& target, const ReferenceOutput& reference,
                 const std::string& context) {
  std::size_t line = 0;
  std::size_t lineStart = 0;
  const bool breaking = Options.BreakLines && Options.MaxLineLength >= 2;
  const std::size_t limit = static_cast<std::size_t>(Options.MaxLineLength) + 1;
  const auto checkLineLength = [&](std::size_t end) {
    if (!breaking) return;
    const std::string_view text = std::string_view(target).substr(lineStart, end - lineStart);
    const bool ledByUncounted = reference.LinesLedByUncountedByte.count(line) != 0;
    const bool oneCode = text.size() == 5 && text.front() == '{' && text.back() == '}';
    FUZZ_CHECK(text.size() <= limit + (ledByUncounted ? 1 : 0) || (oneCode && limit < 5),
               "line " + std::to_string(line + 1) + " of " + std::to_string(text.size()) +
                   " bytes with -L" + std::to_string(limit) + ": \"" + Escaped(text) + "\"" +
                   context);
  };
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(target[i]);
    if (b == 13) {
      FUZZ_CHECK(i + 1 < target.size() && target[i + 1] == '\n',
                 "a CR without LF at byte " + std::to_string(i) + context);
      checkLineLength(i);
      ++i;
      ++line;
      lineStart = i + 1;
      continue;
    }
    FUZZ_CHECK(Options.PrintableSet.test(b),
               "byte " + std::to_string(b) + " at " + std::to_string(i) + context);
  }
  checkLineLength(target.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  DetachStandardInput();
  StartConsole();
  TreatProgramStopAsFinding();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const std::size_t split = input.find(kSeparator);
  if (split == std::string_view::npos) return -1;
  std::string_view optionText = input.substr(0, split);
  std::string source(input.substr(split + 1));
  if (source.size() > kSourceLimit) return -1;
  if (!optionText.empty() && optionText.front() == '!') {
    optionText.remove_prefix(1);
    source.insert(0, kReadBlockSize - 4, 'x');
  }

  const std::string sourcePath = ScratchPath("s.bin");
  const std::string targetPath = ScratchPath("t.txt");
  WriteWholeFile(sourcePath, source);

  std::vector<std::string> parameters{"plaintxt", sourcePath, targetPath};
  for (std::size_t from = 0; from <= optionText.size() && parameters.size() < 3 + kMaxParameters;) {
    std::size_t to = optionText.find(' ', from);
    if (to == std::string_view::npos) to = optionText.size();
    if (to > from) parameters.emplace_back(optionText.substr(from, to - from));
    from = to + 1;
  }
  std::vector<char*> argv;
  for (std::string& parameter : parameters) argv.push_back(parameter.data());
  argv.push_back(nullptr);
  SetCommandLine(static_cast<int>(parameters.size()), argv.data());

  SetDefaults();
  Options.SourceName = sourcePath;
  Options.TargetName = targetPath;
  ParseOptions();
  const auto context = [&] {
    return " (options \"" + Escaped(OptionsAsText(parameters)) + "\", source of " +
           std::to_string(source.size()) + " bytes, starting \"" +
           Escaped(std::string_view(source).substr(0, 200)) + "\")";
  };

  const Conversion byteByByte = Convert(targetPath, FilterLoop::kByteByByte, kReadBlockSize);
  const std::string& target = byteByByte.Target;
  const ReferenceOutput reference = ReferenceFilter(
      Options.DecodeUtf8 ? ReferenceDecode(source, Options.StripHigh) : source, Options);
  CheckTarget(target, reference, context());
  FUZZ_CHECK(target == reference.Bytes,
             "target \"" + Escaped(std::string_view(target).substr(0, 300)) +
                 "\" differs from the reference \"" +
                 Escaped(std::string_view(reference.Bytes).substr(0, 300)) + "\"" + context());
  const std::size_t smallBlock = 1 + source.size() % 64;
  for (const FilterLoop loop : {FilterLoop::kBlocks, FilterLoop::kAvx2Blocks,
                                FilterLoop::kSse2Blocks, FilterLoop::kPortableBlocks}) {
    for (const std::size_t blockSize : {kReadBlockSize, smallBlock}) {
      const Conversion fast = Convert(targetPath, loop, blockSize);
      const std::string where =
          std::string(loop == FilterLoop::kBlocks       ? " in the block loop"
                      : loop == FilterLoop::kAvx2Blocks ? " in the AVX2 one"
                      : loop == FilterLoop::kSse2Blocks ? " in the SSE2 one"
                                                        : " in the portable one") +
          ", blocks of " + std::to_string(blockSize) + context();
      FUZZ_CHECK(fast.Target == target, "target \"" +
                                            Escaped(std::string_view(fast.Target).substr(0, 300)) +
                                            "\" differs from the byte-by-byte loop's" + where);
      FUZZ_CHECK(fast.Screen == byteByByte.Screen, "the screen differs" + where);
    }
  }

  SetCommandLine(0, nullptr);
  return 0;
}
