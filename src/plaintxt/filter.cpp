// The stripping filter: source bytes in, printable bytes and CR LF line ends
// out. The source is read in blocks and the target written through one large
// buffer; the byte count on the screen is written by the console's
// before-draw hook, so it is brought up to date whenever the screen is
// drawn, not after every byte, and only ever by the hook.
//
// `FilterByteByByte` follows the rules one byte at a time and serves every
// combination of options. Two faster loops serve the common cases and give
// the same bytes: `FilterBlockByTable` when no line breaking and no margin
// are asked for (every byte then has a fixed expansion), and
// `FilterBlockWithBreaks` for line breaking without a margin.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "plaintxt/plaintxt.h"
#include "platform/files.h"
#include "platform/runtime_error.h"
#include "screen/console.h"

FilterState Filter;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// A block of the source never grows by more than this factor: a code with a
// line end on either side is 9 bytes, and a CR with its code, its line end
// and the code of the byte it takes with it is 20 bytes for 2.
constexpr std::size_t kMaxGrowth = 10;
constexpr std::size_t kSlack = 64;  // room for the 16-byte stores of the table loop
constexpr std::size_t kFlushSize = 64 * 1024;
constexpr std::size_t kOutputCapacity = kFlushSize + kMaxGrowth * kReadBlockSize + kSlack;

FileHandle gSource = kNoFile;
OutputFile gTarget;

alignas(64) std::uint8_t gInput[kReadBlockSize];
std::size_t gInputPos = 0;
std::size_t gInputEnd = 0;
bool gSourceEnded = false;

alignas(64) std::uint8_t gOutput[kOutputCapacity];
std::size_t gOutputFill = 0;

// "{ddd}" for every byte, padded to 8 so that a code is one 8-byte store.
char gCodeBraces[256][8];

// The progress count at column 20 of row 10, right-aligned in 6 characters
// (wider when it needs more digits). The console's before-draw hook, and
// called only as that: the console keeps it from running inside itself,
// which would write the count twice, the second time beside the first.
void WriteByteCount() {
  if (Options.EchoToScreen || !(Filter.BytesProcessed >= 1)) return;
  char text[24];
  std::size_t start = sizeof text;
  auto count = static_cast<std::uint64_t>(Filter.BytesProcessed);
  do {
    text[--start] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  while (sizeof text - start < 6) text[--start] = ' ';
  GoTo(20, 10);
  WriteText(std::string_view(text + start, sizeof text - start));
}

void FlushTarget() {
  if (gOutputFill == 0) return;
  // A failed write is reported beside a count that is up to date: the
  // report runs the before-draw hook first.
  STOP_ON_IO_ERROR(WriteBytes(gTarget.Handle, gOutput, gOutputFill), kUnitPlaintxtFilter);
  gOutputFill = 0;
}

// Reads the next block of the source; false at its end.
bool RefillSource() {
  if (gSourceEnded) return false;
  RefreshIfDue();
  std::size_t got = 0;
  STOP_ON_IO_ERROR(ReadBytes(gSource, gInput, kReadBlockSize, got), kUnitPlaintxtFilter);
  gInputPos = 0;
  gInputEnd = got;
  gSourceEnded = got == 0;
  return got != 0;
}

bool SourceAtEnd() {
  return gInputPos == gInputEnd && !RefillSource();
}

bool IsPrintable(std::uint8_t b) {
  return Options.PrintableSet.test(b);
}

std::uint8_t Lowered(std::uint8_t b) {
  return (Options.StripHigh && b > 127) ? static_cast<std::uint8_t>(b - 127) : b;
}

std::int16_t Plus(std::int16_t value, int amount) {
  return static_cast<std::int16_t>(value + amount);  // wraps at 16 bits
}

void WriteTargetByte(std::uint8_t b) {
  if (gOutputFill == kOutputCapacity) FlushTarget();
  gOutput[gOutputFill++] = b;
}

void FillCodeBraces() {
  for (int b = 0; b < 256; ++b) {
    const ShortString<3> digits = CodeText(static_cast<std::uint8_t>(b));
    char* code = gCodeBraces[b];
    code[0] = '{';
    std::memcpy(code + 1, digits.View().data(), 3);
    code[4] = '}';
    code[5] = code[6] = code[7] = 0;
  }
}

void FilterByteByByte() {
  const bool echo = Options.EchoToScreen;
  while (!SourceAtEnd()) {
    const std::uint8_t b = Lowered(ReadNextByte());
    if (IsPrintable(b)) {
      if (Filter.Column < Options.Margin && b == ' ') {
        Filter.Column = Plus(Filter.Column, 1);
      } else {
        WriteTargetByte(b);
        if (echo) WriteChar(b);
        if (Options.BreakLines) {
          Filter.Column = Plus(Filter.Column, 1);
          if (Filter.Column > Options.MaxLineLength) {
            NewLine();
            Filter.Column = 0;
          }
        }
      }
    } else if (Options.ShowCodes) {
      WriteCode(b);
    }
    if (b == kCr) {
      Filter.Column = 0;
      NewLine();
      // The byte after a CR goes with it: not lowered, no margin, not
      // counted, not echoed; an LF here is part of the line end.
      if (!SourceAtEnd()) {
        const std::uint8_t next = ReadNextByte();
        if (IsPrintable(next)) {
          WriteTargetByte(next);
        } else if (Options.ShowCodes) {
          WriteCode(next);
        }
      }
    } else if (b == kLf) {
      Filter.Column = 0;
      NewLine();
    }
  }
}

// ---- The fast loops ----

// True when each of the 8 bytes is in 32..127: such bytes are printable
// under every option, never lowered and never end a line. A byte below 32
// borrows in the subtraction, a byte above 127 has its top bit set.
bool AllPlain(std::uint64_t eight) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  return (((eight - kSpaces) | eight) & kTopBits) == 0;
}

std::uint64_t LoadEight(const std::uint8_t* p) {
  std::uint64_t eight;
  std::memcpy(&eight, p, sizeof eight);
  return eight;
}

std::uint8_t* PutLineEnd(std::uint8_t* out) {
  out[0] = kCr;
  out[1] = kLf;
  return out + 2;
}

// Without line breaking and margin `Column` stays 0, so each byte has one
// fixed expansion: itself, nothing, or its code, plus a line end for CR and
// LF. An expansion of up to 7 bytes is packed into one word with its length
// in the top byte, so that a byte costs one load and one store; words with
// the top bit set stand for a CR, which takes the next byte with it, or for
// an expansion too long to pack (a code with a line end on both sides).
// The packing puts the first byte lowest: little-endian order.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kSpecialWord = 1ULL << 63;
constexpr int kLengthShift = 56;

struct Expansion {
  std::uint8_t Bytes[16];
  std::uint8_t Length;
  bool TakesNext;
};
Expansion gExpansion[256];
std::uint64_t gPacked[256];
std::uint64_t gPackedAfterCr[256];  // the byte after a CR: never a CR, at most 7 bytes

void AppendBytes(Expansion& expansion, std::string_view bytes) {
  std::memcpy(expansion.Bytes + expansion.Length, bytes.data(), bytes.size());
  expansion.Length = static_cast<std::uint8_t>(expansion.Length + bytes.size());
}

void AppendByte(Expansion& expansion, std::uint8_t b) {
  AppendBytes(expansion, std::string_view(reinterpret_cast<const char*>(&b), 1));
}

void AppendCode(Expansion& expansion, std::uint8_t b) {
  // The test before a code is made with `Column` 0.
  if (Plus(0, 5) > Options.MaxLineLength) AppendBytes(expansion, "\r\n");
  AppendBytes(expansion, std::string_view(gCodeBraces[b], 5));
}

std::uint64_t Packed(const Expansion& expansion) {
  if (expansion.TakesNext || expansion.Length > 7) return kSpecialWord;
  std::uint64_t word = 0;
  std::memcpy(&word, expansion.Bytes, expansion.Length);
  return word | (std::uint64_t{expansion.Length} << kLengthShift);
}

void BuildExpansions() {
  for (int raw = 0; raw < 256; ++raw) {
    const auto original = static_cast<std::uint8_t>(raw);
    const std::uint8_t b = Lowered(original);
    Expansion& expansion = gExpansion[raw];
    expansion = {};
    if (IsPrintable(b)) {
      AppendByte(expansion, b);
    } else if (Options.ShowCodes) {
      AppendCode(expansion, b);
    }
    if (b == kCr || b == kLf) AppendBytes(expansion, "\r\n");
    expansion.TakesNext = b == kCr;
    gPacked[raw] = Packed(expansion);

    Expansion after{};
    if (IsPrintable(original)) {
      AppendByte(after, original);
    } else if (Options.ShowCodes) {
      AppendCode(after, original);
    }
    gPackedAfterCr[raw] = Packed(after);
  }
}

std::uint8_t* PutPacked(std::uint64_t word, std::uint8_t* out) {
  std::memcpy(out, &word, 8);
  return out + (word >> kLengthShift);
}

// One block through the expansion tables; `afterCr` carries a CR at the end
// of one block over to the first byte of the next.
std::uint8_t* FilterBlockByTable(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                 bool& afterCr) {
  const auto step = [&] {
    const std::uint8_t raw = *p++;
    const std::uint64_t word = gPacked[raw];
    if (!(word & kSpecialWord)) {
      out = PutPacked(word, out);
      return;
    }
    const Expansion& expansion = gExpansion[raw];
    std::memcpy(out, expansion.Bytes, 16);
    out += expansion.Length;
    if (!expansion.TakesNext) return;
    if (p < end) {
      out = PutPacked(gPackedAfterCr[*p++], out);
    } else {
      afterCr = true;
    }
  };

  if (afterCr && p < end) {
    out = PutPacked(gPackedAfterCr[*p++], out);
    afterCr = false;
  }
  // Four bytes at a time while none of them is special: the loads are
  // independent and only a CR breaks the run.
  while (end - p >= 4) {
    const std::uint64_t w0 = gPacked[p[0]], w1 = gPacked[p[1]];
    const std::uint64_t w2 = gPacked[p[2]], w3 = gPacked[p[3]];
    if (!((w0 | w1 | w2 | w3) & kSpecialWord)) {
      out = PutPacked(w0, out);
      out = PutPacked(w1, out);
      out = PutPacked(w2, out);
      out = PutPacked(w3, out);
      p += 4;
      continue;
    }
    const std::uint8_t* groupEnd = p + 4;
    while (p < groupEnd) step();
  }
  while (p < end) step();
  return out;
}

// Line breaking without a margin, for limits of 0 to kMaxFastLimit: `Column`
// then never exceeds the limit between bytes and cannot wrap around.
constexpr int kMaxFastLimit = 32000;
enum ByteClass : std::uint8_t { kDropped = 0, kCopied = 1, kSpecial = 2 };
ByteClass gClass[256];
std::uint8_t gLowered[256];

void BuildClasses() {
  for (int raw = 0; raw < 256; ++raw) {
    const std::uint8_t b = Lowered(static_cast<std::uint8_t>(raw));
    gLowered[raw] = b;
    if (IsPrintable(b)) {
      gClass[raw] = kCopied;
    } else if (b == kCr || b == kLf || Options.ShowCodes) {
      gClass[raw] = kSpecial;
    } else {
      gClass[raw] = kDropped;
    }
  }
}

// The target line as the breaking loop sees it.
struct BreakingLine {
  std::uint8_t* Out;
  int Column;
  int Limit;
};

void FilterBlockWithBreaks(const std::uint8_t* p, const std::uint8_t* end, BreakingLine& line,
                           bool& afterCr) {
  // Locals rather than the fields of `line`: a byte stored through `out` may
  // alias any memory the compiler cannot see is private, which would force
  // a reload of the column and the position after every byte.
  std::uint8_t* out = line.Out;
  int column = line.Column;
  const int limit = line.Limit;
  const bool showCodes = Options.ShowCodes;

  const auto breakIfOver = [&] {
    if (column > limit) {
      out = PutLineEnd(out);
      column = 0;
    }
  };
  const auto putCode = [&](std::uint8_t b) {
    if (column + 5 > limit) {
      out = PutLineEnd(out);
      column = 0;
    }
    std::memcpy(out, gCodeBraces[b], 8);
    out += 5;
    column += 5;
    breakIfOver();
  };
  const auto putAfterCr = [&](std::uint8_t next) {
    if (IsPrintable(next)) {
      *out++ = next;
    } else if (showCodes) {
      putCode(next);
    }
  };

  if (afterCr && p < end) {
    putAfterCr(*p++);
    afterCr = false;
  }
  while (p < end) {
    if (end - p >= 8 && column + 8 <= limit) {
      const std::uint64_t eight = LoadEight(p);
      if (AllPlain(eight)) {
        std::memcpy(out, &eight, 8);
        p += 8;
        out += 8;
        column += 8;
        continue;
      }
    }
    const std::uint8_t* stop = std::min(p + 8, end);
    while (p < stop) {
      const std::uint8_t raw = *p++;
      const ByteClass kind = gClass[raw];
      if (kind != kSpecial) {
        *out = gLowered[raw];
        out += kind;
        column += kind;
        breakIfOver();
        continue;
      }
      const std::uint8_t b = gLowered[raw];
      if (showCodes) putCode(b);
      if (b == kCr || b == kLf) {
        column = 0;
        out = PutLineEnd(out);
      }
      if (b == kCr) {
        if (p < end) {
          putAfterCr(*p++);
        } else {
          afterCr = true;
        }
      }
    }
  }
  line.Out = out;
  line.Column = column;
}

enum class FilterLoop { kByteByByte, kTable, kBreaks };

FilterLoop ChooseLoop() {
  bool plainBytesPrintable = true;
  for (int b = 32; b <= 127; ++b) plainBytesPrintable = plainBytesPrintable && IsPrintable(b);
  if (Filter.ByteByByte || Options.EchoToScreen || Options.Margin > 0 || !plainBytesPrintable) {
    return FilterLoop::kByteByByte;
  }
  if (!Options.BreakLines) return FilterLoop::kTable;
  if (Options.MaxLineLength >= 0 && Options.MaxLineLength <= kMaxFastLimit) {
    return FilterLoop::kBreaks;
  }
  return FilterLoop::kByteByByte;
}

void FilterBlocks(FilterLoop loop) {
  if (loop == FilterLoop::kTable) {
    BuildExpansions();
  } else {
    BuildClasses();
  }
  bool afterCr = false;
  BreakingLine line{nullptr, 0, Options.MaxLineLength};
  while (RefillSource()) {
    const std::size_t count = gInputEnd - gInputPos;
    if (gOutputFill + kMaxGrowth * count + kSlack > kOutputCapacity) FlushTarget();
    const std::uint8_t* p = gInput + gInputPos;
    std::uint8_t* out = gOutput + gOutputFill;
    if (loop == FilterLoop::kTable) {
      out = FilterBlockByTable(p, p + count, out, afterCr);
    } else {
      line.Out = out;
      FilterBlockWithBreaks(p, p + count, line, afterCr);
      out = line.Out;
    }
    gOutputFill = static_cast<std::size_t>(out - gOutput);
    gInputPos = gInputEnd;
    Filter.BytesProcessed += static_cast<double>(count);
    if (gOutputFill >= kFlushSize) FlushTarget();
  }
  Filter.Column = static_cast<std::int16_t>(line.Column);
}

// The screen shows at most 80 characters of a name; the file system gets it whole.
ShortString<80> ShownName(const PathName& name) {
  return ShortString<80>(name);
}

void ShowProgressScreen() {
  ClearWindow();
  GoTo(1, 5);
  if (Options.EchoToScreen) return;
  // A name may hold any byte: each is drawn as its glyph, so that a bell,
  // a backspace or a line end in a name neither rings nor moves the cursor.
  WriteText("Processing input file: ");
  WriteGlyphs(ShownName(Options.SourceName).View());
  WriteLineEnd();
  WriteText("    ...to output file: ");
  WriteGlyphs(ShownName(Options.TargetName).View());
  WriteLineEnd();
  GoTo(1, 10);
  WriteText("Bytes processed = ");
}

}  // namespace

ShortString<3> CodeText(std::uint8_t b) {
  const char digits[3] = {static_cast<char>('0' + b / 100), static_cast<char>('0' + b / 10 % 10),
                          static_cast<char>('0' + b % 10)};
  return ShortString<3>(std::string_view(digits, 3));
}

std::uint8_t ReadNextByte() {
  Filter.BytesProcessed += 1;
  return gInput[gInputPos++];
}

void NewLine() {
  WriteTargetByte(kCr);
  WriteTargetByte(kLf);
  if (Options.EchoToScreen) WriteLineEnd();
}

void WriteCode(std::uint8_t b) {
  if (Plus(Filter.Column, 5) > Options.MaxLineLength) {
    NewLine();
    Filter.Column = 0;
  }
  const std::string_view code(gCodeBraces[b], 5);
  for (const char c : code) WriteTargetByte(static_cast<std::uint8_t>(c));
  if (Options.EchoToScreen) WriteText(code);
  if (Options.BreakLines) {
    Filter.Column = Plus(Filter.Column, 5);
    if (Filter.Column > Options.MaxLineLength) {
      NewLine();
      Filter.Column = 0;
    }
  }
}

void OpenFiles() {
  gInputPos = gInputEnd = 0;
  gSourceEnded = false;
  gOutputFill = 0;
  STOP_ON_IO_ERROR(OpenStreamForReading(Options.SourceName, gSource), kUnitPlaintxtFilter);
  STOP_ON_IO_ERROR(CreateOutputFile(Options.TargetName, gTarget), kUnitPlaintxtFilter);
}

void FilterFile() {
  Filter.Column = 0;
  Filter.BytesProcessed = 0;
  FillCodeBraces();
  ShowProgressScreen();
  SetBeforeDrawHook(WriteByteCount);
  // A source that is the terminal itself is typed in the terminal's line
  // mode, so that Ctrl-D ends it.
  const bool typed = LendTerminalForReading(gSource, Options.SourceName);
  const FilterLoop loop = ChooseLoop();
  if (loop == FilterLoop::kByteByByte) {
    FilterByteByByte();
  } else {
    FilterBlocks(loop);
  }
  if (typed) TakeTerminalBack();
  RunBeforeDrawHook();
  SetBeforeDrawHook(nullptr);
}

void CloseFiles() {
  STOP_ON_IO_ERROR(CloseFile(gSource), kUnitPlaintxtFilter);
  gSource = kNoFile;
  FlushTarget();
  // A replaced target changes only here, in one step, once it is complete.
  STOP_ON_IO_ERROR(CloseOutputFile(gTarget), kUnitPlaintxtFilter);
  STOP_ON_IO_ERROR(PutOutputFileInPlace(gTarget), kUnitPlaintxtFilter);
}
