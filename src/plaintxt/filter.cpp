// The stripping filter: source bytes in, printable bytes and CR LF line ends
// out. The source is read in blocks and the target written through one large
// buffer; the byte count on the screen is written by the console's
// before-draw hook, so it is brought up to date whenever the screen is
// drawn, not after every byte, and only ever by the hook.
//
// `FilterByteByByte` follows the rules one byte at a time and serves every
// combination of options; it is the reference the block loop is held to.
// The block loop gives the same bytes faster: most bytes of a text need
// nothing but a copy, so it finds the others 64 bytes at a time, copies the
// runs between them with one fixed-size copy each and takes only the others
// one at a time, mostly by table. `FilterBlockPacked` serves the options
// under which no byte depends on the column (no line breaking, no margin,
// no echo), `FilterBlockByRules` all the others but extreme limits and
// margins. Where the processor has AVX-512's byte permutes and compress,
// both take a window of text whole (`TakeWholeWindow`): its dropped bytes
// and margin spaces are compressed out in one step, each line end gets the
// half it lacks, a line that fills up gets its line end, and the column is
// counted once for the window.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plaintxt/plaintxt.h"
#include "plaintxt/utf8_decoder.h"
#include "platform/files.h"
#include "platform/processor.h"
#include "platform/runtime_error.h"
#include "screen/console.h"
#include "textutil/line_ends.h"

FilterState Filter;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// A block of the source never grows by more than this factor: a code with a
// line end on either side is 9 bytes, and a CR with its code, its line end
// and the code of the byte it takes with it is 20 bytes for 2.
constexpr std::size_t kMaxGrowth = 10;
// Room past the end of the input block and of the output for the 64-byte
// loads and stores of the block loop.
constexpr std::size_t kSlack = 128;
constexpr std::size_t kFlushSize = 128 * 1024;
constexpr std::size_t kOutputCapacity = kFlushSize + kMaxGrowth * kReadBlockSize + kSlack;

FileHandle gSource = kNoFile;
OutputFile gTarget;

// The block of the source the filter takes its bytes from: gInput from
// gInputPos up to gInputEnd. kSlack more bytes may be read (never used).
alignas(64) std::uint8_t gInput[kReadBlockSize + kSlack];
std::size_t gInputPos = 0;
std::size_t gInputEnd = 0;
std::size_t gBlockSize = kReadBlockSize;
bool gSourceEnded = false;

Utf8Decoder gDecoder;  // -U: the source is read through it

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

// A failed write is reported beside a count that is up to date: the report
// runs the before-draw hook first.
void FlushTarget() {
  if (gOutputFill == 0) return;
  STOP_ON_IO_ERROR(WriteOutputBytes(gTarget, gOutput, gOutputFill), kUnitPlaintxtFilter);
  gOutputFill = 0;
}

// Reads up to `size` source bytes, at most `gBlockSize` of them.
std::size_t ReadSourceBlock(std::uint8_t* into, std::size_t size) {
  std::size_t got = 0;
  STOP_ON_IO_ERROR(ReadBytes(gSource, into, std::min(size, gBlockSize), got), kUnitPlaintxtFilter);
  return got;
}

// -U: the next block of decoded text. The loops add each byte they take from
// it to `BytesProcessed`, which counts source bytes: the difference is added
// here, so that the count is exact at the end of every block.
std::size_t ReadDecodedBlock() {
  const Utf8Block block = ReadUtf8Block(gDecoder, ReadSourceBlock, gInput, kReadBlockSize);
  Filter.BytesProcessed +=
      static_cast<double>(block.SourceBytes) - static_cast<double>(block.Bytes);
  return block.Bytes;
}

// Where the source enters the filter: the next block of the source becomes
// the block the filter loops take their bytes from; under -U it is the
// source decoded as UTF-8. False at the end of the source.
bool RefillSource() {
  if (gSourceEnded) return false;
  RefreshIfDue();
  const std::size_t got =
      Options.DecodeUtf8 ? ReadDecodedBlock() : ReadSourceBlock(gInput, gBlockSize);
  gInputPos = 0;
  gInputEnd = got;
  gInput[got] = 0;  // ends the block loop's runs at the end of the block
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

// ---- The block loop ----

// Classification of 64 bytes at once.
//
// A byte needs only a copy when it is 32 to 127 (printable under every
// option, never lowered, never a line end) or, when nothing lowers the high
// bytes, 160 to 255; both tests are one test of the byte masked with 0x7F
// or 0xFF against 32. Under -S (`kLowers`) the bytes are lowered first, and
// a byte needs only a copy when it is lowered into 32 to 127.
//
// `Classify` sets bit k of `Special` when byte k needs more than a copy and
// bit k of `Crs` when it is a CR as taken (lowered under -S); under -S it
// also puts the 64 bytes as lowered into `window`, where the runs are then
// copied from. `Spaces` sets bit k when byte k of the bytes as taken is a
// space (which a margin may drop); `Lfs` when byte k of the source is an LF
// (the byte after a CR is taken as it is).
struct Classes {
  std::uint64_t Special;
  std::uint64_t Crs;
};

// PutKept: of the 8 bytes from `from`, those whose bit is set in `kept`,
// side by side from `out`; 8 bytes are stored, and the bytes past the kept
// ones are overwritten by what follows.
std::uint8_t* PutKeptBytes(std::uint8_t* out, const std::uint8_t* from, unsigned kept) {
  for (int k = 0; k < 8; ++k) {
    *out = from[k];
    out += (kept >> k) & 1;
  }
  return out;
}

// For each set of kept bytes, the places they are taken from and their count.
struct KeptOrder {
  std::uint8_t Places[256][8];
  std::uint8_t Count[256];
};

constexpr KeptOrder MakeKeptOrder() {
  KeptOrder order{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    std::uint8_t count = 0;
    for (std::uint8_t k = 0; k < 8; ++k) {
      if (((kept >> k) & 1) != 0) order.Places[kept][count++] = k;
    }
    order.Count[kept] = count;
  }
  return order;
}

alignas(64) constexpr KeptOrder kKeptOrder = MakeKeptOrder();

template <bool kLowering>
struct PortableClassifier {
  static constexpr bool kLowers = kLowering;
  using Rules = std::uint8_t;  // the high mask
  static Rules Make(std::uint8_t highMask) { return highMask; }
  static Classes Classify(const std::uint8_t* p, Rules highMask, std::uint8_t* window) {
    Classes classes{0, 0};
    for (int k = 0; k < 64; ++k) {
      const std::uint8_t b = kLowering && p[k] > 127 ? static_cast<std::uint8_t>(p[k] - 127) : p[k];
      if (kLowering) window[k] = b;
      const auto tested = static_cast<std::uint8_t>(b & highMask);
      classes.Special |= std::uint64_t{tested < 32 || tested > 127} << k;
      classes.Crs |= std::uint64_t{b == kCr} << k;
    }
    return classes;
  }
  static std::uint64_t Spaces(const std::uint8_t* taken, Rules /*highMask*/) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= std::uint64_t{taken[k] == ' '} << k;
    return bits;
  }
  static std::uint64_t Lfs(const std::uint8_t* p, Rules /*highMask*/) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= std::uint64_t{p[k] == kLf} << k;
    return bits;
  }
  static std::uint8_t* PutKept(std::uint8_t* out, const std::uint8_t* from, unsigned kept) {
    return PutKeptBytes(out, from, kept);
  }
  static void Copy64(std::uint8_t* out, const std::uint8_t* from) { std::memcpy(out, from, 64); }
  static void BeforeCall() {}
};

// The vector forms test the bytes as signed bytes: with the mask 0xFF the
// bytes from 128 up (negative) are below 32 too, and under -S they are the
// ones lowered by 127.
#if defined(__SSE2__)
template <bool kLowering>
struct Sse2Classifier {
  static constexpr bool kLowers = kLowering;
  struct Rules {
    __m128i HighMask;
    __m128i Least;  // 31 in every byte: above it a byte needs only a copy
    __m128i Cr;
    __m128i Space;
    __m128i Lf;
  };
  static Rules Make(std::uint8_t highMask) {
    return {_mm_set1_epi8(static_cast<char>(highMask)), _mm_set1_epi8(31),
            _mm_set1_epi8(static_cast<char>(kCr)), _mm_set1_epi8(' '),
            _mm_set1_epi8(static_cast<char>(kLf))};
  }
  static __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static std::uint64_t Bits(__m128i found) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(found));
  }
  static Classes Classify(const std::uint8_t* p, const Rules& rules, std::uint8_t* window) {
    std::uint64_t plain = 0;
    std::uint64_t crs = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) {
      __m128i bytes = Load(p + k);
      if (kLowering) {
        const __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
        bytes = _mm_sub_epi8(bytes, _mm_and_si128(high, _mm_set1_epi8(127)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(window + k), bytes);
      }
      plain |= Bits(_mm_cmpgt_epi8(_mm_and_si128(bytes, rules.HighMask), rules.Least)) << k;
      crs |= Bits(_mm_cmpeq_epi8(bytes, rules.Cr)) << k;
    }
    return {~plain, crs};
  }
  static std::uint64_t Spaces(const std::uint8_t* taken, const Rules& rules) {
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16)
      bits |= Bits(_mm_cmpeq_epi8(Load(taken + k), rules.Space)) << k;
    return bits;
  }
  static std::uint64_t Lfs(const std::uint8_t* p, const Rules& rules) {
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (int k = 0; k < 64; k += 16) bits |= Bits(_mm_cmpeq_epi8(Load(p + k), rules.Lf)) << k;
    return bits;
  }
  static std::uint8_t* PutKept(std::uint8_t* out, const std::uint8_t* from, unsigned kept) {
    return PutKeptBytes(out, from, kept);
  }
  static void Copy64(std::uint8_t* out, const std::uint8_t* from) {
    std::memcpy(out, from, 64);
  }
  static void BeforeCall() {}
};
#else
template <bool kLowering>
using Sse2Classifier = PortableClassifier<kLowering>;
#endif

// The same 32 bytes at a time, for the processors that have AVX2: only the
// loops compiled for it (below) use it.
#if defined(__x86_64__)
template <bool kLowering>
struct Avx2Classifier {
  static constexpr bool kLowers = kLowering;
  struct Rules {
    __m256i HighMask;
    __m256i Least;
    __m256i Cr;
    __m256i Space;
    __m256i Lf;
  };
  [[gnu::target(WIDE_LOOPS)]] static Rules Make(std::uint8_t highMask) {
    return {_mm256_set1_epi8(static_cast<char>(highMask)), _mm256_set1_epi8(31),
            _mm256_set1_epi8(static_cast<char>(kCr)), _mm256_set1_epi8(' '),
            _mm256_set1_epi8(static_cast<char>(kLf))};
  }
  [[gnu::target(WIDE_LOOPS)]] static __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::target(WIDE_LOOPS)]] static std::uint64_t Bits(__m256i found) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
  }
  [[gnu::target(WIDE_LOOPS)]] static Classes Classify(const std::uint8_t* p, const Rules& rules,
                                                      std::uint8_t* window) {
    std::uint64_t plain = 0;
    std::uint64_t crs = 0;
#pragma GCC unroll 2
    for (int k = 0; k < 64; k += 32) {
      __m256i bytes = Load(p + k);
      if (kLowering) {
        const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), bytes);
        bytes = _mm256_sub_epi8(bytes, _mm256_and_si256(high, _mm256_set1_epi8(127)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + k), bytes);
      }
      plain |= Bits(_mm256_cmpgt_epi8(_mm256_and_si256(bytes, rules.HighMask), rules.Least)) << k;
      crs |= Bits(_mm256_cmpeq_epi8(bytes, rules.Cr)) << k;
    }
    return {~plain, crs};
  }
  [[gnu::target(WIDE_LOOPS)]] static std::uint64_t Spaces(const std::uint8_t* taken,
                                                          const Rules& rules) {
    return Bits(_mm256_cmpeq_epi8(Load(taken), rules.Space)) |
           Bits(_mm256_cmpeq_epi8(Load(taken + 32), rules.Space)) << 32;
  }
  [[gnu::target(WIDE_LOOPS)]] static std::uint64_t Lfs(const std::uint8_t* p, const Rules& rules) {
    return Bits(_mm256_cmpeq_epi8(Load(p), rules.Lf)) |
           Bits(_mm256_cmpeq_epi8(Load(p + 32), rules.Lf)) << 32;
  }
  // Two wide moves: the compilers copy 64 bytes in four narrow ones.
  [[gnu::target(WIDE_LOOPS)]] static void Copy64(std::uint8_t* out, const std::uint8_t* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Load(from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), Load(from + 32));
  }
  // One shuffle puts the kept bytes side by side.
  [[gnu::target(WIDE_LOOPS)]] static std::uint8_t* PutKept(std::uint8_t* out,
                                                           const std::uint8_t* from,
                                                           unsigned kept) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i order =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeptOrder.Places[kept]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
    return out + kKeptOrder.Count[kept];
  }
  // Code compiled without AVX2, called with the upper halves of the wide
  // registers in use, runs many times slower on some processors: they are
  // cleared before every call.
  [[gnu::target(WIDE_LOOPS)]] static void BeforeCall() {
    _mm256_zeroupper();
  }
};
#endif

// The 64 bytes from `base` as the block loop takes them: the source itself,
// or under -S the lowered copy in `Bytes`, which has room for a 64-byte copy
// from any of its first 64 places.
template <typename Classifier>
struct Window {
  const std::uint8_t* Base;
  alignas(32) std::uint8_t Bytes[Classifier::kLowers ? 128 : 1] = {};
  const std::uint8_t* Taken(const std::uint8_t* p) const {
    if constexpr (Classifier::kLowers) return Bytes + (p - Base);
    return p;
  }
  Classes Classify(const std::uint8_t* base, const typename Classifier::Rules& rules) {
    Base = base;
    return Classifier::Classify(base, rules, Bytes);
  }
};

// The LFs of the window at `base` that follow a line-ending CR of the same
// window, bit k for byte k: `after` as BytesAfterCrs gave it with `carryIn`,
// the carry it was given. Only a window with such a CR is searched for LFs.
template <typename Classifier>
std::uint64_t LfsPairedWithCrs(const std::uint8_t* base, std::uint64_t after, std::uint64_t carryIn,
                               const typename Classifier::Rules& rules) {
  const std::uint64_t afterCrsHere = after & ~carryIn;
  return afterCrsHere == 0 ? 0 : afterCrsHere & Classifier::Lfs(base, rules);
}

// The bytes of a window that follow a line-ending CR, bit k for byte k: the
// byte after such a CR goes with it, as it is (not lowered, not counted).
// `carry` comes in as the bit for the first byte (the last byte of the
// window before was a line-ending CR) and goes out as the one for the first
// byte of the next window. The bits are known before the bytes are taken,
// so that taking a byte never waits for what the byte before it was.
std::uint64_t BytesAfterCrs(std::uint64_t crs, std::uint64_t& carry) {
  const std::uint64_t ends = CrsEndingLines(crs & ~carry);
  const std::uint64_t after = ends << 1 | carry;
  carry = ends >> 63;
  return after;
}

// The place of the lowest bit set, 64 for none: the first byte of a window
// that needs more than a copy, or its end. Without a branch: one instruction
// in the loops compiled for BMI, a conditional move in the others.
std::ptrdiff_t LowestBit(std::uint64_t bits) {
  return std::countr_zero(bits);
}

// The lowest n bits (0 <= n <= 64), without a branch.
std::uint64_t LowBits(std::ptrdiff_t n) {
  return (~std::uint64_t{0} >> ((64 - n) & 63)) & (std::uint64_t{0} - (n != 0));
}

// Without line breaking a margin drops the first `margin` spaces of each
// line wherever they stand, and only the spaces it drops count. The spaces
// of a window from place `from` on that it drops, given `column`, the
// spaces dropped so far in the line at `from`: `spaces` leaves out the
// bytes after line-ending CRs (taken as they are), `lineEnds` are the line
// ends of the window. The first space of each line is found for all lines
// at once: subtracting a bit for the start of a line from the spaces and
// line ends borrows up to the first of them at or after it.
std::uint64_t MarginSpacesOfLines(std::uint64_t spaces, std::uint64_t lineEnds, std::ptrdiff_t from,
                                  int column, int margin) {
  const std::uint64_t ahead = ~LowBits(from);
  lineEnds &= ahead;
  std::uint64_t left = spaces & ahead;
  std::uint64_t stops = left | lineEnds;
  // Where each line's search goes on: `from` for the line under way, and
  // the byte after each line end (after a CR, the byte it takes with it).
  const std::uint64_t fromBit = LowBits(from) + 1;  // 0 at the end of the window
  std::uint64_t searchFrom = lineEnds << 1 | (column < margin ? fromBit : 0);
  const std::uint64_t lineUnderWay = LowBits(LowestBit(lineEnds));
  const int leftInLineUnderWay = std::max(margin - column, 0);
  std::uint64_t dropped = 0;
  for (int count = 0; count < margin && searchFrom != 0; ++count) {
    if (count == leftInLineUnderWay) searchFrom &= ~lineUnderWay;
    const std::uint64_t found = stops & ~(stops - searchFrom);
    const std::uint64_t spacesFound = found & left;
    dropped |= spacesFound;
    left &= ~spacesFound;
    stops &= ~spacesFound;
    searchFrom = spacesFound << 1;
  }
  return dropped;
}

// Copies a run of up to 64 bytes with one fixed-size copy; the bytes past
// the run are overwritten by what follows.
template <typename Classifier>
std::uint8_t* PutRun(std::uint8_t* out, const std::uint8_t* from, std::size_t length) {
  Classifier::Copy64(out, from);
  return out + length;
}

std::uint8_t* PutLineEnd(std::uint8_t* out) {
  out[0] = kCr;
  out[1] = kLf;
  return out + 2;
}

// Without line breaking and margin `Column` stays 0, so each byte has one
// fixed expansion: itself, nothing or its code, and a line end for CR and
// LF; the byte after a CR has another one (not lowered, no line end). An
// expansion of up to 7 bytes is packed into one word with its length in the
// top byte, so that a byte costs one load and one store; kLongExpansion
// stands for one too long to pack (a code with a line end on both sides).
// The packing puts the first byte lowest: little-endian order.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kLongExpansion = ~0ULL;
constexpr int kLengthShift = 56;

struct Expansion {
  std::uint8_t Bytes[16];
  std::uint8_t Length;
};

void AppendBytes(Expansion& expansion, std::string_view bytes) {
  std::memcpy(expansion.Bytes + expansion.Length, bytes.data(), bytes.size());
  expansion.Length = static_cast<std::uint8_t>(expansion.Length + bytes.size());
}

// The bytes that b gives with `Column` 0 and without line breaking; the
// line end of a CR or an LF only when it `endsLine` (not after a CR).
Expansion ExpansionAtColumn0(std::uint8_t b, bool endsLine) {
  Expansion expansion{};
  if (IsPrintable(b)) {
    AppendBytes(expansion, std::string_view(reinterpret_cast<const char*>(&b), 1));
  } else if (Options.ShowCodes) {
    if (Plus(0, 5) > Options.MaxLineLength) AppendBytes(expansion, "\r\n");
    AppendBytes(expansion, std::string_view(gCodeBraces[b], 5));
  }
  if (endsLine && (b == kCr || b == kLf)) AppendBytes(expansion, "\r\n");
  return expansion;
}

std::uint64_t Packed(const Expansion& expansion) {
  if (expansion.Length > 7) return kLongExpansion;
  std::uint64_t word = 0;
  std::memcpy(&word, expansion.Bytes, expansion.Length);
  return word | (std::uint64_t{expansion.Length} << kLengthShift);
}

std::uint8_t* PutPacked(std::uint64_t word, std::uint8_t* out) {
  std::memcpy(out, &word, 8);
  return out + (word >> kLengthShift);
}

// Line lengths and margins up to this keep every sum of the block loop
// within 16 bits, so it may count in int.
constexpr int kMaxFastLimit = 32000;

bool BlocksServeTheOptions() {
  bool plainBytesPrintable = true;
  for (int b = 32; b <= 127; ++b) plainBytesPrintable = plainBytesPrintable && IsPrintable(b);
  const bool limitFits = Options.MaxLineLength >= 0 && Options.MaxLineLength <= kMaxFastLimit;
  return plainBytesPrintable && Options.Margin <= kMaxFastLimit &&
         (!Options.BreakLines || limitFits);
}

// The tables of the block loop have two planes: [0] for a byte as taken in
// a line, [1] for the byte after a line-ending CR (taken as it is, never a
// line end, no margin, not counted).
constexpr int kPlanes = 2;

// What the block loop needs of the options, in its own form.
struct BlockRules {
  int Limit;  // MaxLineLength
  int Margin;
  bool Breaking;
  bool ShowCodes;
  bool Echo;
  // No line breaking, no margin, no echo and no expansion too long to pack:
  // every byte through PackedWord.
  bool Packed;
  std::uint8_t HighMask;  // 0x7F when 160 to 255 need only a copy, else 0xFF
  bool Lowering;          // -S: the copy lowers the high bytes
  std::uint8_t Lowered[256];
  bool Printable[256];
  std::uint64_t PackedWord[kPlanes][256];
  // Bytes whose effect does not depend on the column beyond counting in it,
  // which the loop under line breaking or a margin takes by table:
  // TableWord is what they give, Counted what they add to the column,
  // Kept 0 for a line end (which starts the column afresh) and Breaks is set
  // for a byte written under line breaking (the line may be full after it).
  // A space that needs more than a copy is one the margin drops. Not codes,
  // which may need a line end before them.
  bool ByTable[kPlanes][256];
  std::uint64_t TableWord[kPlanes][256];
  std::uint8_t Counted[kPlanes][256];
  int Kept[kPlanes][256];
  bool Breaks[kPlanes][256];
  // Under line breaking without a margin: 1 for a byte written (as
  // Lowered) and counted, 0 for one dropped, 2 for the others.
  std::uint8_t Kind[256];
  // Without codes a line-ending CR gives CR LF and the LF after it nothing:
  // such a pair gives itself, a copy, and the loop by rules takes the LF
  // with its CR.
  bool CrLfGivesItself;
  bool LfAfterCrGivesNothing;
  // Without codes or echo, the loops that compress may take a
  // window whole (TakeWholeWindow): under line breaking with a limit of 63
  // or more and a margin within it (`WholeWindows`), and through the packed
  // expansions (`PackedWholeWindows`). Of the bytes that need more than a
  // copy only CR and LF end lines, FF is written where it is printable
  // (`FfWritten`) and the others are dropped.
  bool WholeWindows;
  bool PackedWholeWindows;
  bool FfWritten;
};
BlockRules gRules;

// The line the block loop carries from one block to the next.
struct BlockLine {
  int Column = 0;
  bool AfterCr = false;  // a CR ended the last block; its next byte is still to come
};

void MakeBlockRules() {
  BlockRules& rules = gRules;
  rules.Limit = Options.MaxLineLength;
  rules.Margin = Options.Margin;
  rules.Breaking = Options.BreakLines;
  rules.ShowCodes = Options.ShowCodes;
  rules.Echo = Options.EchoToScreen;
  bool highBytesPlain = !Options.StripHigh;
  for (int b = 160; b <= 255; ++b) highBytesPlain = highBytesPlain && IsPrintable(b);
  rules.HighMask = highBytesPlain ? 0x7F : 0xFF;
  rules.Lowering = Options.StripHigh;
  bool allPacked = true;
  for (int raw = 0; raw < 256; ++raw) {
    const auto byte = static_cast<std::uint8_t>(raw);
    rules.Lowered[raw] = Lowered(byte);
    rules.Printable[raw] = IsPrintable(byte);
    rules.PackedWord[0][raw] = Packed(ExpansionAtColumn0(rules.Lowered[raw], true));
    rules.PackedWord[1][raw] = Packed(ExpansionAtColumn0(byte, false));
    allPacked = allPacked && rules.PackedWord[0][raw] != kLongExpansion &&
                rules.PackedWord[1][raw] != kLongExpansion;
    const std::uint8_t b = rules.Lowered[raw];
    const bool endsLine = b == kCr || b == kLf;
    const bool marginSpace = b == ' ';
    const bool written = IsPrintable(b) && !marginSpace && !endsLine;
    rules.ByTable[0][raw] = written || marginSpace || (!IsPrintable(b) && !Options.ShowCodes);
    rules.TableWord[0][raw] = marginSpace ? 0 : rules.PackedWord[0][raw];
    rules.Counted[0][raw] = marginSpace || (written && rules.Breaking) ? 1 : 0;
    rules.Kept[0][raw] = endsLine ? 0 : -1;
    rules.Breaks[0][raw] = written && rules.Breaking;
    rules.ByTable[1][raw] = IsPrintable(byte) || !Options.ShowCodes;
    rules.TableWord[1][raw] = rules.PackedWord[1][raw];
    rules.Counted[1][raw] = 0;
    rules.Kept[1][raw] = -1;
    rules.Breaks[1][raw] = false;
    rules.Kind[raw] = endsLine ? 2 : IsPrintable(b) ? 1 : Options.ShowCodes ? 2 : 0;
  }
  rules.Packed = !rules.Breaking && rules.Margin <= 0 && !rules.Echo && allPacked;
  rules.LfAfterCrGivesNothing = rules.ByTable[1][kLf] && rules.TableWord[1][kLf] == 0 &&
                                rules.Counted[1][kLf] == 0 && rules.Kept[1][kLf] == -1 &&
                                !rules.Breaks[1][kLf];
  rules.CrLfGivesItself =
      rules.LfAfterCrGivesNothing && rules.PackedWord[0][kCr] == Packed(Expansion{{kCr, kLf}, 2});
  // The windows taken whole find the bytes to drop by one test: a byte is
  // printable when it is 32 to 127 or 160 to 255, or FF where that is
  // (`FfWritten`). Under -S the bytes are tested as taken, the bytes after
  // line-ending CRs as they are and the others lowered.
  rules.FfWritten = IsPrintable(12);
  bool printableByTest = true;
  for (int b = 0; b < 256; ++b) {
    const bool printable = (b & 0x7F) > 31 || (b == 12 && rules.FfWritten);
    printableByTest = printableByTest && IsPrintable(static_cast<std::uint8_t>(b)) == printable;
  }
  const bool textWindows = !rules.ShowCodes && !rules.Echo && printableByTest;
  rules.WholeWindows =
      textWindows && rules.Breaking && rules.Limit >= 63 && rules.Margin <= rules.Limit;
  rules.PackedWholeWindows = textWindows && rules.Packed;
}

// The plane of the byte at place `at` of a window.
std::size_t PlaneAt(std::uint64_t after, std::ptrdiff_t at) {
  return (after >> at) & 1;
}

#if defined(__x86_64__)
// Bit k set where byte k of `window` is `b`.
[[gnu::target(COMPRESS_LOOPS)]] std::uint64_t BytesEqualTo(__m512i window, std::uint8_t b) {
  return _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8(static_cast<char>(b)));
}

// Each set bit of `bits` and the `width` - 1 places above it (1 <= width <= 64).
std::uint64_t Widened(std::uint64_t bits, int width) {
  std::uint64_t covered = bits;
  int have = 1;
  while (have * 2 <= width) {
    covered |= covered << have;
    have *= 2;
  }
  return covered | covered << (width - have);
}

// The spaces a margin drops in a window under line breaking: a line's
// margin is its first `margin` counted bytes, each a column, and a space
// among them is dropped. The line under way is `column` bytes in; the
// others start after the bytes of `endings` (an LF, or the byte a CR alone
// takes with it). The bytes of a line that are not dropped stand side by
// side once the dropped ones are taken out (in `places`): there a margin
// is the `margin` places from its start. It is not cut at its line's end,
// as the places past it are in the next line's margin anyway.
[[gnu::target(COMPRESS_LOOPS)]] std::uint64_t MarginSpacesOfWindow(std::uint64_t spaces,
                                                                   std::uint64_t counted,
                                                                   std::uint64_t endings,
                                                                   std::uint64_t dropped,
                                                                   int column, int margin) {
  // A dropped byte after a CR alone keeps its place: the next line starts after it.
  const std::uint64_t places = ~dropped | endings;
  std::uint64_t margins = Widened(_pext_u64(endings, places) << 1, std::min(margin, 64));
  if (column < margin) margins |= LowBits(std::min(margin - column, 64));
  return _pdep_u64(margins, places) & counted & spaces;
}

// The bytes of a window as the loops take them: under -S the high bytes are
// lowered, but for those after line-ending CRs (`after`), which go as they are.
template <bool kLowering>
[[gnu::target(COMPRESS_LOOPS)]] __m512i BytesAsTaken(__m512i window, std::uint64_t after) {
  if constexpr (!kLowering) return window;
  const __mmask64 high = _mm512_movepi8_mask(window) & ~after;
  return _mm512_mask_sub_epi8(window, high, window, _mm512_set1_epi8(127));
}

// The bytes of a window that are not printable, as the windows taken whole
// test them (BlockRules::FfWritten aside): all but 32 to 127 and 160 to 255.
[[gnu::target(COMPRESS_LOOPS)]] std::uint64_t BytesNotPrintableByTest(__m512i window) {
  return _mm512_cmple_epu8_mask(_mm512_and_si512(window, _mm512_set1_epi8(0x7F)),
                                _mm512_set1_epi8(31));
}

// The `kept` bytes of `window`, side by side from `out`, with the
// half a line end lacks: a CR before each of `lfsAlone`, an LF after each
// of `crsAlone`. Each byte is given two places, a CR and then the byte
// itself (an LF in place of a CR alone, which takes the CR's place): the CR
// is kept for a line end that lacks a half, the byte where it is kept. A
// compress of each half window then writes the bytes, with no branch on
// how many halves there are and without passing through memory; 64 bytes
// are stored past the last one written.
[[gnu::target(COMPRESS_LOOPS)]] std::uint8_t* PutKeptWithMissingHalves(__m512i window,
                                                                       std::uint64_t kept,
                                                                       std::uint64_t lfsAlone,
                                                                       std::uint64_t crsAlone,
                                                                       std::uint8_t* out) {
  constexpr std::uint64_t kBytePlaces = 0xAAAAAAAAAAAAAAAAu;
  const __m512i crs = _mm512_set1_epi8(static_cast<char>(kCr));
  const __m512i lfs = _mm512_set1_epi8(static_cast<char>(kLf));
  const std::uint64_t halves = lfsAlone | crsAlone;
  // The upper half is moved down for the expand, which takes the lowest bytes.
  const __m512i windowHalves[2] = {window, _mm512_maskz_alignr_epi64(0xFF, window, window, 4)};
  for (int half = 0; half < 2; ++half) {
    const int shift = 32 * half;
    const __m512i bytes = _mm512_mask_mov_epi8(windowHalves[half],
                                               static_cast<std::uint32_t>(crsAlone >> shift), lfs);
    const __m512i placed = _mm512_mask_expand_epi8(crs, kBytePlaces, bytes);
    const std::uint64_t taken =
        _pdep_u64(halves >> shift, ~kBytePlaces) | _pdep_u64(kept >> shift, kBytePlaces);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(taken, placed));
    out += std::popcount(taken);
  }
  return out;
}

// Each byte of a window is given three places, a CR, an LF and the byte
// itself, 192 places in all, which three registers of 64 hold. For each
// register: the byte each place is taken from, the CR or LF of the places
// of those kinds, and for each kind of place where its places are (a bit
// each) and the first byte it holds one for.
struct LineEndPlaces {
  std::uint8_t Byte[3][64];
  std::uint8_t LineEnds[3][64];
  std::uint64_t Kind[3][3];
  int FirstByte[3][3];
};

constexpr LineEndPlaces MakeLineEndPlaces() {
  LineEndPlaces places{};
  for (int place = 0; place < 192; ++place) {
    const int reg = place / 64;
    const int kind = place % 3;
    const int byte = place / 3;
    if (places.Kind[reg][kind] == 0) places.FirstByte[reg][kind] = byte;
    places.Kind[reg][kind] |= std::uint64_t{1} << (place % 64);
    places.Byte[reg][place % 64] = static_cast<std::uint8_t>(byte);
    places.LineEnds[reg][place % 64] = kind == 0 ? kCr : kind == 1 ? kLf : 0;
  }
  return places;
}
alignas(64) constexpr LineEndPlaces kLineEndPlaces = MakeLineEndPlaces();

// The `kept` bytes of `window`, side by side from `out`, with a CR before
// each of `crsBefore` and an LF before each of `lfsBefore` (the CR first
// where both are): each byte has three places, the CR, the LF and itself,
// and a compress of each third of them writes what is kept. Heavier than
// two places a byte, so only for the windows in which a line is broken. 64
// bytes are stored past the last one written.
[[gnu::target(COMPRESS_LOOPS)]] std::uint8_t* PutWithLineEnds(__m512i window, std::uint64_t kept,
                                                              std::uint64_t crsBefore,
                                                              std::uint64_t lfsBefore,
                                                              std::uint8_t* out) {
  const LineEndPlaces& places = kLineEndPlaces;
  const std::uint64_t wanted[3] = {crsBefore, lfsBefore, kept};
#pragma GCC unroll 3
  for (int reg = 0; reg < 3; ++reg) {
    const __m512i placed =
        _mm512_mask_permutexvar_epi8(_mm512_load_si512(places.LineEnds[reg]), places.Kind[reg][2],
                                     _mm512_load_si512(places.Byte[reg]), window);
    std::uint64_t taken = 0;
#pragma GCC unroll 3
    for (int kind = 0; kind < 3; ++kind) {
      taken |= _pdep_u64(wanted[kind] >> places.FirstByte[reg][kind], places.Kind[reg][kind]);
    }
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(taken, placed));
    out += std::popcount(taken);
  }
  return out;
}

// The 64 bytes from `base` taken at once, where none of them needs the
// column beyond being counted (BlockRules::WholeWindows; without line
// breaking, margin or echo, where nothing counts, PackedWholeWindows).
// The window gives its bytes less the dropped ones and the margin spaces,
// with the half a line end lacks, and the column is counted once: a CR
// before an LF alone, an LF after a CR that ends a line without one. Such
// a CR takes the byte after it as it is (kept where it is printable, never
// counted, never in a margin). A CR at the end of the window gives CR LF at
// once, as the loops by byte do, and the byte after it, the first of the
// next window, goes as it is: an LF there gives nothing. Under line
// breaking the byte that fills the line under way gets a line end after
// it; where an LF alone follows that byte, the window is left to the loops:
// it takes nothing and gives false. `after` and `carryIn` are as
// BytesAfterCrs gave them, `crAtEnd` its carry out.
template <bool kBreaking, bool kMargin, bool kLowering>
[[gnu::target(COMPRESS_LOOPS)]] bool TakeWholeWindow(const std::uint8_t* base, const Classes& found,
                                                     std::uint64_t after, std::uint64_t carryIn,
                                                     std::uint64_t crAtEnd, std::uint8_t*& out,
                                                     int& column) {
  const BlockRules& rules = gRules;
  const __m512i window = BytesAsTaken<kLowering>(_mm512_loadu_si512(base), after);
  const std::uint64_t lfs = BytesEqualTo(window, kLf);
  // After a CR at the end of the window before, an LF gives nothing.
  const std::uint64_t lfsEndingLines = lfs & ~carryIn;
  const std::uint64_t companions = after & ~lfs;
  const std::uint64_t ffs = rules.FfWritten ? BytesEqualTo(window, 12) : 0;
  const std::uint64_t lineEnds = (found.Crs & ~after) | lfsEndingLines;
  const std::uint64_t special = kLowering ? BytesNotPrintableByTest(window) : found.Special;
  const std::uint64_t dropped = special & ~lineEnds & ~ffs;
  const std::uint64_t counted = ~(dropped | lineEnds | companions);
  const std::uint64_t lfsAlone = lfs & ~after;
  // Under line breaking only the line under way can fill up in a window,
  // and only once: any other holds at most 63 bytes of it, within a limit
  // of 63 or more. The byte that fills it gets a line end after it. The
  // test is a branch, seldom taken in text, so that the column of one
  // window is not waited for to take the next.
  std::uint64_t breakAfter = 0;
  if constexpr (kBreaking) {
    const std::uint64_t lineUnderWay = counted & LowBits(LowestBit(lineEnds));
    if (column + std::popcount(lineUnderWay) > rules.Limit) {
      breakAfter = _pdep_u64(std::uint64_t{1} << (rules.Limit - column), lineUnderWay);
      // A break right before an LF alone would need two CRs before it.
      if (((breakAfter << 1) & lfsAlone) != 0) return false;
    }
  }
  std::uint64_t marginSpaces = 0;
  if constexpr (kMargin) {
    marginSpaces = MarginSpacesOfWindow(BytesEqualTo(window, ' '), counted,
                                        lfs | after | breakAfter, dropped, column, rules.Margin);
  }
  if constexpr (kBreaking) {
    // The bytes after the last line start, and without one the column before.
    const std::uint64_t starts = lineEnds | breakAfter;
    column = (starts == 0 ? column : 0) +
             std::popcount(counted & ~LowBits(64 - std::countl_zero(starts)));
  }
  const std::uint64_t kept = ~(dropped | marginSpaces);
  if (kBreaking && breakAfter != 0) {
    // The LF of a CR alone goes before the byte after it. A window after a
    // CR at the end of the one before starts a line, which cannot fill up
    // within it. After the last byte a break, or the LF of a CR alone, is
    // written after the window.
    const std::uint64_t newLines = breakAfter << 1;
    out = PutWithLineEnds(window, kept, lfsAlone | newLines, companions | newLines, out);
    const std::uint64_t breakAtEnd = breakAfter >> 63;
    out[0] = breakAtEnd != 0 ? kCr : kLf;
    out[1] = kLf;
    out += 2 * breakAtEnd + crAtEnd;
    return true;
  }
  // A CR at the end of the window gives CR LF at once.
  const std::uint64_t crsAlone = companions >> 1 | crAtEnd << 63;
  out = PutKeptWithMissingHalves(window, kept, lfsAlone, crsAlone, out);
  return true;
}

// Under line breaking, a window in which no byte needs more than a copy
// (`taken`, its bytes as taken, from `base`): each byte is written or
// dropped as a margin space, each counts, and the line fills up in it at
// most once. It is written by two copies, with the line end between them;
// the margin spaces of the line after it are compressed out of the second.
// Where the margin of the line under way holds a space, which is seldom,
// the window is left to TakeWholeWindow and false is given.
template <bool kMargin, bool kLowering>
[[gnu::target(COMPRESS_LOOPS)]] bool TakePlainWindow(__m512i taken, const std::uint8_t* base,
                                                     std::uint8_t*& out, int& column) {
  const BlockRules& rules = gRules;
  const int margin = rules.Margin;
  const int filledAt = rules.Limit - column;  // the byte that fills the line, if below 64
  if (kMargin && column < margin &&
      (BytesEqualTo(taken, ' ') & LowBits(std::min(margin - column, 64))) != 0) {
    return false;
  }
  _mm512_storeu_si512(out, taken);
  if (filledAt >= 64) {
    out += 64;
    column += 64;
    return true;
  }
  // The rest after the line end, taken from the source again: under -S
  // its bytes are lowered as a window's are.
  const __m512i rest = BytesAsTaken<kLowering>(_mm512_loadu_si512(base + filledAt + 1), 0);
  const int restLength = 63 - filledAt;
  PutLineEnd(out + filledAt + 1);
  std::uint64_t dropped = 0;
  if constexpr (kMargin) {
    dropped = BytesEqualTo(rest, ' ') & LowBits(std::min({margin, restLength, 64}));
    _mm512_storeu_si512(out + filledAt + 3, _mm512_maskz_compress_epi8(~dropped, rest));
  } else {
    _mm512_storeu_si512(out + filledAt + 3, rest);
  }
  out += filledAt + 3 + restLength - std::popcount(dropped);
  column = restLength;
  return true;
}

// The classes of the 64 bytes of a window, for the windows taken whole,
// found as the loops by byte find them: in its bytes as taken, under -S
// all lowered (`taken`). BytesAfterCrs then tells which CRs end lines.
[[gnu::target(COMPRESS_LOOPS)]] Classes ClassesOfWindow(__m512i taken) {
  return {BytesNotPrintableByTest(taken), BytesEqualTo(taken, kCr)};
}

// The windows from `base` taken whole one after another, in a loop of
// their own: each is classified once, by AVX-512, and the column, the
// target and the carry stay in registers. A window in which no byte needs
// more than a copy is copied, under line breaking by TakePlainWindow;
// TakeWholeWindow takes the others. The loop stops at the first window
// TakeWholeWindow gives back, or where fewer than 64 bytes are left in the
// block, and gives where that window starts: the loops by byte take it.
template <bool kBreaking, bool kMargin, bool kLowering>
[[gnu::target(COMPRESS_LOOPS)]] const std::uint8_t* TakeWholeWindows(const std::uint8_t* base,
                                                                     const std::uint8_t* end,
                                                                     std::uint8_t*& out,
                                                                     int& column,
                                                                     std::uint64_t& carry) {
  std::uint8_t* to = out;
  int at = column;
  std::uint64_t carryOut = carry;
  for (; end - base >= 64; base += 64) {
    const __m512i taken = BytesAsTaken<kLowering>(_mm512_loadu_si512(base), 0);
    const Classes found = ClassesOfWindow(taken);
    const std::uint64_t carryIn = carryOut;
    const std::uint64_t after = BytesAfterCrs(found.Crs, carryOut);
    if ((found.Special | after) == 0) {
      if constexpr (!kBreaking) {
        _mm512_storeu_si512(to, taken);
        to += 64;
        continue;
      } else if (TakePlainWindow<kMargin, kLowering>(taken, base, to, at)) {
        continue;
      }
    }
    if (!TakeWholeWindow<kBreaking, kMargin, kLowering>(base, found, after, carryIn, carryOut, to,
                                                        at)) {
      carryOut = carryIn;
      break;
    }
  }
  out = to;
  column = at;
  carry = carryOut;
  return base;
}
#endif

// One block through the packed expansions. Each byte that needs more than a
// copy costs two table loads and one store, without a branch on what it is.
template <typename Classifier, bool kWholeWindows = false>
std::uint8_t* FilterBlockPacked(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                BlockLine& line) {
  const BlockRules& rules = gRules;
  const typename Classifier::Rules classes = Classifier::Make(rules.HighMask);
  Window<Classifier> window;
  std::uint64_t carry = line.AfterCr;
  for (const std::uint8_t* base = p; base < end; base += 64) {
#if defined(__x86_64__)
    if constexpr (kWholeWindows) {
      if (rules.PackedWholeWindows) {
        int noColumn = 0;
        base = TakeWholeWindows<false, false, Classifier::kLowers>(base, end, out, noColumn, carry);
        p = base;
        if (base == end) break;
      }
    }
#endif
    const Classes found = window.Classify(base, classes);
    const std::uint64_t carryIn = carry;
    const std::uint64_t after = BytesAfterCrs(found.Crs, carry);
    // Under -S the byte after a CR is taken apart even when it would need
    // only a copy otherwise: it is not lowered. A CR LF that gives itself
    // is copied with the run it is in (a line end of a text needs no more).
    std::uint64_t special = found.Special | (Classifier::kLowers ? after : 0);
    if (rules.CrLfGivesItself) {
      const std::uint64_t paired = LfsPairedWithCrs<Classifier>(base, after, carryIn, classes);
      special &= ~(paired | paired >> 1);
    }
    for (;;) {
      const std::ptrdiff_t at = LowestBit(special);
      out = PutRun<Classifier>(out, window.Taken(p), static_cast<std::size_t>(base + at - p));
      p = base + at;
      if (special == 0) break;
      if (p == end) {
        carry = PlaneAt(after, at);
        break;
      }
      out = PutPacked(rules.PackedWord[PlaneAt(after, at)][*p++], out);
      special &= special - 1;
    }
  }
  line.AfterCr = carry != 0;
  return out;
}

// Which of the options that change how bytes are taken are on: each
// combination gets a loop of its own, free of the tests of the others.
struct BlockMode {
  bool Breaking;
  bool Margin;  // a margin above 0
  bool Echo;
};

// Where the block loop stands when it hands a byte or a run to the rules:
// the next source byte, the next target byte and the column.
struct Cursor {
  const std::uint8_t* P;
  std::uint8_t* Out;
  int Column;
};

template <BlockMode kMode>
void PutNewLine(Cursor& at) {
  at.Out = PutLineEnd(at.Out);
  at.Column = 0;
  if (kMode.Echo) WriteLineEnd();
}

// "{ddd}", kept whole within a line.
template <BlockMode kMode>
void PutCode(Cursor& at, std::uint8_t b) {
  const int limit = gRules.Limit;
  if (at.Column + 5 > limit) PutNewLine<kMode>(at);
  std::memcpy(at.Out, gCodeBraces[b], 8);
  at.Out += 5;
  if (kMode.Echo) WriteText(std::string_view(gCodeBraces[b], 5));
  if (kMode.Breaking) {
    at.Column += 5;
    if (at.Column > limit) PutNewLine<kMode>(at);
  }
}

// The next byte as the byte-by-byte loop takes it, for the bytes the tables
// leave out: codes and echoed bytes. The byte after a line-ending CR is not
// lowered, has no margin, is not counted and not echoed.
template <BlockMode kMode>
[[gnu::noinline]] void PutByRules(Cursor& at, bool afterCr) {
  const BlockRules& rules = gRules;
  const std::uint8_t raw = *at.P++;
  if (afterCr) {
    if (rules.Printable[raw]) {
      *at.Out++ = raw;
    } else if (rules.ShowCodes) {
      PutCode<kMode>(at, raw);
    }
    return;
  }
  const std::uint8_t b = rules.Lowered[raw];
  if (rules.Printable[b]) {
    if (kMode.Margin && at.Column < rules.Margin && b == ' ') {
      ++at.Column;
    } else {
      *at.Out++ = b;
      if (kMode.Echo) WriteChar(b);
      if (kMode.Breaking && ++at.Column > rules.Limit) PutNewLine<kMode>(at);
    }
  } else if (rules.ShowCodes) {
    PutCode<kMode>(at, b);
  }
  if (b == kCr || b == kLf) PutNewLine<kMode>(at);
}

// Under line breaking the line is full within the run up to `next`: its
// bytes up to the limit, then a line end. False when the run fits after all
// (it is empty and dropped margin spaces have taken the column past the
// limit: the next byte written ends the line).
template <BlockMode kMode>
[[gnu::noinline]] bool PutRunUpToBreak(Cursor& at, const std::uint8_t* taken,
                                       const std::uint8_t* next) {
  const std::ptrdiff_t room = std::max(gRules.Limit + 1 - at.Column, 1);
  if (next - at.P < room) return false;
  at.Out = PutRun<PortableClassifier<false>>(at.Out, taken, static_cast<std::size_t>(room));
  if (kMode.Echo) WriteText(std::string_view(reinterpret_cast<const char*>(taken), room));
  at.P += room;
  PutNewLine<kMode>(at);
  return true;
}

// One block under any options the block loop serves: the bytes that need
// only a copy in runs, the others one at a time, by table where the tables
// serve them, else as the byte-by-byte loop takes them.
template <typename Classifier, BlockMode kMode, bool kWholeWindows = false>
std::uint8_t* FilterBlockByRules(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                 BlockLine& line) {
  const BlockRules& rules = gRules;
  const typename Classifier::Rules classes = Classifier::Make(rules.HighMask);
  // Locals rather than the fields of `rules` and `line`: a byte stored
  // through `out` may alias any memory the compiler cannot see is private,
  // which would force a reload of each after every store. The slow paths get
  // them in a Cursor and give them back.
  const int limit = rules.Limit;
  const int margin = kMode.Margin ? rules.Margin : 0;
  int column = line.Column;
  const auto byRules = [&](auto put) {
    Classifier::BeforeCall();
    Cursor at{p, out, column};
    const bool result = put(at);
    p = at.P;
    out = at.Out;
    column = at.Column;
    return result;
  };
  const bool startsByBytes = kMode.Breaking && kMode.Margin && !kMode.Echo && margin <= limit;
  // Without line breaking (and echo) the margin spaces of every line in a
  // window are found at once, and anew only after a code that may have
  // ended a line.
  constexpr bool kMarksLines = !kMode.Breaking && kMode.Margin && !kMode.Echo;
  // There the column never passes the margin, so a code ends a line only
  // when a margin and a code go past the limit together.
  const bool codesMayEndLines = margin + 5 > limit;
  Window<Classifier> window;
  std::uint64_t carry = line.AfterCr;
  for (const std::uint8_t* base = p; base < end; base += 64) {
#if defined(__x86_64__)
    if constexpr (kWholeWindows) {
      // The windows that can be are taken whole in a loop of their own.
      if (rules.WholeWindows && p == base) {
        base = TakeWholeWindows<true, kMode.Margin, Classifier::kLowers>(base, end, out, column,
                                                                         carry);
        p = base;
        if (base == end) break;
      }
    }
#endif
    // The 64 bytes from `base`: bit k of `special` stands for base[k] and
    // is cleared once the byte is taken. `fixed` is what the options make of
    // each byte, with the byte after a line-ending CR, which is not counted.
    // A margin adds the spaces it drops, which depend on the column. They
    // are marked from a line start, once the column is known: with line
    // breaking every byte written or dropped as a margin space counts, so
    // only the next `margin - column` bytes can hold one; without it only
    // dropped spaces count, and the margin lasts until `margin` spaces of
    // the line are dropped. A byte that counts for nothing (or a code, which
    // counts 5) changes the reach: under echo they are marked anew after
    // every byte taken apart while the margin lasts. Without echo, under line
    // breaking (a margin within the limit) they are never marked:
    // takeLineStart takes the bytes up to the margin itself; without line
    // breaking they are marked for every line of the window at once
    // (markLines), as only the dropped spaces count.
    const Classes found = window.Classify(base, classes);
    const std::uint64_t carryIn = carry;
    const std::uint64_t after = BytesAfterCrs(found.Crs, carry);
    const std::uint64_t fixed = found.Special | after;
    // LFs that a line-ending CR taken by table takes with it, where they give nothing.
    const std::uint64_t pairedLfs =
        rules.LfAfterCrGivesNothing ? LfsPairedWithCrs<Classifier>(base, after, carryIn, classes)
                                    : 0;
    std::uint64_t special = fixed;
    std::uint64_t spaces = 0;
    bool spacesFound = false;
    const auto markMargin = [&] {
      if (!kMode.Margin || (column >= margin && (special & ~fixed) == 0)) return;
      // At the end of the window there is nothing left to mark; a byte at
      // `p` that needs more than a copy anyway is taken next and marks anew.
      const std::ptrdiff_t from = p - base;
      if (from == 64 || ((fixed >> from) & 1) != 0) return;
      if (!spacesFound) {
        spaces = Classifier::Spaces(window.Taken(base), classes);
        spacesFound = true;
      }
      const std::ptrdiff_t left = 64 - from;
      const std::ptrdiff_t reach = kMode.Breaking
                                       ? std::clamp<std::ptrdiff_t>(margin - column, 0, left)
                                       : (column < margin ? left : 0);
      special = (fixed | (spaces & LowBits(reach) << from)) & ~std::uint64_t{0} << from;
    };
    // With line breaking each byte that needs only a copy counts one column,
    // so from a line start the bytes up to the margin are known to be taken
    // one column each, a space among them dropped: they are taken 8 at a time
    // without a branch on what they are, which costs less than marking them.
    // It stops at a byte that needs more, which is taken next and starts it
    // anew; where the column is at the margin already it takes nothing.
    const auto takeLineStart = [&] {
      if (column >= margin) return;
      // Up to the margin or the next byte that needs more (none left when
      // p is at the end of the window); `special` holds no marks here.
      std::ptrdiff_t k = p - base;
      std::ptrdiff_t left = std::min<std::ptrdiff_t>(margin - column, LowestBit(special) - k);
      const std::uint8_t* taken = window.Taken(base);
      do {
        const std::ptrdiff_t count = std::min<std::ptrdiff_t>(left, 8);
        const unsigned kept = ~static_cast<unsigned>(spaces >> (k & 63)) & ((1U << count) - 1);
        out = Classifier::PutKept(out, taken + k, kept);
        column += static_cast<int>(count);
        k += count;
        left -= count;
      } while (left > 0);
      p = base + k;
    };
    std::uint64_t lineEnds = 0;
    const auto markLines = [&] {
      const std::ptrdiff_t from = p - base;
      const std::uint64_t dropped =
          MarginSpacesOfLines(spaces & ~after, lineEnds, from, column, margin);
      special = (fixed | dropped) & ~LowBits(from);
    };
    const auto startLine = [&] {
      if constexpr (kMarksLines) {
        markLines();
      } else if (startsByBytes) {
        takeLineStart();
      } else {
        markMargin();
      }
    };
    if (startsByBytes || kMarksLines) spaces = Classifier::Spaces(window.Taken(base), classes);
    if constexpr (kMarksLines) {
      lineEnds = (found.Crs | Classifier::Lfs(window.Taken(base), classes)) & ~after;
    }
    startLine();
    // Where most bytes need more than a copy (random bytes), one at a time
    // through Kind costs less than a run and a byte by turns; a line end or
    // a code goes back to the runs.
    if constexpr (kMode.Breaking && !kMode.Margin && !kMode.Echo) {
      // (Counting the bits costs more than a text's windows gain: only a
      // window that starts with a byte that needs more is counted.)
      if ((special & ~after & 1) != 0 && std::popcount(special) >= 16 && end - base >= 64) {
        const std::uint8_t* stop = base + 64;
        while (p < stop && rules.Kind[*p] < 2) {
          const std::uint8_t raw = *p++;
          *out = rules.Lowered[raw];
          out += rules.Kind[raw];
          column += rules.Kind[raw];
          if (column > limit) {
            out = PutLineEnd(out);
            column = 0;
          }
        }
        if (p == stop) continue;
        special = fixed & ~LowBits(p - base);
      }
    }
    for (;;) {
      // The run up to the next byte that needs more than a copy.
      const std::ptrdiff_t at = LowestBit(special);
      const std::uint8_t* next = base + at;
      if (kMode.Breaking && next - p >= limit + 1 - column) {
        // After a line end within the run the rest of it may hold margin spaces.
        const std::uint8_t* taken = window.Taken(p);
        if (byRules([&](Cursor& cursor) { return PutRunUpToBreak<kMode>(cursor, taken, next); }) &&
            p < next) {
          startLine();
          continue;
        }
      }
      out = PutRun<Classifier>(out, window.Taken(p), static_cast<std::size_t>(next - p));
      if (kMode.Echo && next != p) {
        Classifier::BeforeCall();
        WriteText(std::string_view(reinterpret_cast<const char*>(window.Taken(p)), next - p));
      }
      if (kMode.Breaking) column += static_cast<int>(next - p);
      p = next;
      if (special == 0) break;
      if (p == end) {
        carry = PlaneAt(after, at);
        break;
      }
      // The byte at `next`, by the tables where they serve, without a
      // branch on what the byte is.
      const std::size_t plane = PlaneAt(after, at);
      const std::uint8_t raw = *p;
      bool codeMayHaveEndedLine = false;
      if (kMode.Echo || !rules.ByTable[plane][raw]) {
        byRules([&](Cursor& cursor) {
          PutByRules<kMode>(cursor, plane != 0);
          return true;
        });
        codeMayHaveEndedLine = codesMayEndLines;
      } else {
        ++p;
        out = PutPacked(rules.TableWord[plane][raw], out);
        column = (column + rules.Counted[plane][raw]) & rules.Kept[plane][raw];
        if (kMode.Breaking && rules.Breaks[plane][raw] && column > limit) {
          out = PutLineEnd(out);
          column = 0;
        }
        // Bit at + 1 of the paired LFs, as 2 or 0 (none after place 63).
        const std::uint64_t pairedNext = (pairedLfs >> at) & 2;
        p += pairedNext >> 1;
        special &= ~(pairedNext << at);
      }
      special &= special - 1;
      if (!kMarksLines || codeMayHaveEndedLine) startLine();
    }
  }
  line.Column = column;
  line.AfterCr = carry != 0;
  return out;
}

// The loops of each way of classifying, for every option set.
using BlockFilter = std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                                      BlockLine&);

template <template <bool> class Classifier, bool kLowering>
struct BlockLoops {
  static std::uint8_t* Packed(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                              BlockLine& line) {
    return FilterBlockPacked<Classifier<kLowering>>(p, end, out, line);
  }
  template <BlockMode kMode>
  static std::uint8_t* ByRules(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                               BlockLine& line) {
    return FilterBlockByRules<Classifier<kLowering>, kMode>(p, end, out, line);
  }
};

#if defined(__x86_64__)
// Compiled for AVX2 whole, so that the classification is inlined in them.
template <bool kLowering>
struct Avx2BlockLoops {
  [[gnu::target(WIDE_LOOPS), gnu::flatten]] static std::uint8_t* Packed(const std::uint8_t* p,
                                                                        const std::uint8_t* end,
                                                                        std::uint8_t* out,
                                                                        BlockLine& line) {
    return FilterBlockPacked<Avx2Classifier<kLowering>>(p, end, out, line);
  }
  template <BlockMode kMode>
  [[gnu::target(WIDE_LOOPS), gnu::flatten]] static std::uint8_t* ByRules(const std::uint8_t* p,
                                                                         const std::uint8_t* end,
                                                                         std::uint8_t* out,
                                                                         BlockLine& line) {
    return FilterBlockByRules<Avx2Classifier<kLowering>, kMode>(p, end, out, line);
  }
};
#endif

template <typename Loops>
BlockFilter ChooseLoop(const BlockRules& rules) {
  if (rules.Packed) return Loops::Packed;
  const int mode = (rules.Breaking ? 4 : 0) + (rules.Margin > 0 ? 2 : 0) + (rules.Echo ? 1 : 0);
  constexpr BlockFilter kFilters[8] = {
      Loops::template ByRules<BlockMode{false, false, false}>,
      Loops::template ByRules<BlockMode{false, false, true}>,
      Loops::template ByRules<BlockMode{false, true, false}>,
      Loops::template ByRules<BlockMode{false, true, true}>,
      Loops::template ByRules<BlockMode{true, false, false}>,
      Loops::template ByRules<BlockMode{true, false, true}>,
      Loops::template ByRules<BlockMode{true, true, false}>,
      Loops::template ByRules<BlockMode{true, true, true}>,
  };
  return kFilters[mode];
}

#if defined(__x86_64__)
// The AVX2 loops, compiled with AVX-512's byte compress too, which take
// the windows of text whole where they can.
template <bool kLowering>
struct Avx512BlockLoops {
  [[gnu::target(COMPRESS_LOOPS), gnu::flatten]] static std::uint8_t* Packed(const std::uint8_t* p,
                                                                            const std::uint8_t* end,
                                                                            std::uint8_t* out,
                                                                            BlockLine& line) {
    return FilterBlockPacked<Avx2Classifier<kLowering>, true>(p, end, out, line);
  }
  template <BlockMode kMode>
  [[gnu::target(COMPRESS_LOOPS), gnu::flatten]] static std::uint8_t* ByRules(
      const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out, BlockLine& line) {
    constexpr bool kWholeWindows = kMode.Breaking && !kMode.Echo;
    return FilterBlockByRules<Avx2Classifier<kLowering>, kMode, kWholeWindows>(p, end, out, line);
  }
};
#endif

template <template <bool> class Loops>
BlockFilter ChooseLoopLowering(const BlockRules& rules) {
  return rules.Lowering ? ChooseLoop<Loops<true>>(rules) : ChooseLoop<Loops<false>>(rules);
}

template <bool kLowering>
using Sse2BlockLoops = BlockLoops<Sse2Classifier, kLowering>;
template <bool kLowering>
using PortableBlockLoops = BlockLoops<PortableClassifier, kLowering>;

// The block loop for the options of `gRules`, classifying as `loop` says.
BlockFilter ChooseBlockFilter(FilterLoop loop) {
  const BlockRules& rules = gRules;
#if defined(__x86_64__)
  // Only where windows may be taken whole: the same loops compiled for
  // AVX-512 run slower on some option sets.
  if (loop == FilterLoop::kBlocks && (rules.WholeWindows || rules.PackedWholeWindows) &&
      ProcessorHasAvx512Compress()) {
    return ChooseLoopLowering<Avx512BlockLoops>(rules);
  }
  if ((loop == FilterLoop::kBlocks || loop == FilterLoop::kAvx2Blocks) && ProcessorHasAvx2()) {
    return ChooseLoopLowering<Avx2BlockLoops>(rules);
  }
#endif
  if (loop == FilterLoop::kPortableBlocks) return ChooseLoopLowering<PortableBlockLoops>(rules);
  return ChooseLoopLowering<Sse2BlockLoops>(rules);
}

void FilterBlocks(FilterLoop loop) {
  MakeBlockRules();
  const BlockFilter filter = ChooseBlockFilter(loop);
  BlockLine line;
  while (RefillSource()) {
    const std::size_t count = gInputEnd - gInputPos;
    if (gOutputFill + kMaxGrowth * count + kSlack > kOutputCapacity) FlushTarget();
    const std::uint8_t* p = gInput + gInputPos;
    std::uint8_t* out = filter(p, p + count, gOutput + gOutputFill, line);
    gOutputFill = static_cast<std::size_t>(out - gOutput);
    gInputPos = gInputEnd;
    Filter.BytesProcessed += static_cast<double>(count);
    if (gOutputFill >= kFlushSize) FlushTarget();
  }
  Filter.Column = static_cast<std::int16_t>(line.Column);
}

// The screen shows at most 80 characters of a name; the file system gets it whole.
std::string_view ShownName(const PathName& name) {
  return GlyphPrefix(name, 80);
}

void ShowProgressScreen() {
  ClearWindow();
  GoTo(1, 5);
  if (Options.EchoToScreen) return;
  // A name may hold any byte: each is drawn as its glyph, so that a bell,
  // a backspace or a line end in a name neither rings nor moves the cursor.
  WriteText("Processing input file: ");
  WriteGlyphs(ShownName(Options.SourceName));
  WriteLineEnd();
  WriteText("    ...to output file: ");
  WriteGlyphs(ShownName(Options.TargetName));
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

void FilterFileThrough(FilterLoop loop, std::size_t blockSize) {
  gBlockSize = std::clamp<std::size_t>(blockSize, 1, kReadBlockSize);
  Filter.Column = 0;
  Filter.BytesProcessed = 0;
  if (Options.DecodeUtf8) StartUtf8Decoder(gDecoder, Options.StripHigh);
  FillCodeBraces();
  ShowProgressScreen();
  SetBeforeDrawHook(WriteByteCount);
  // A source that is the terminal itself is typed in the terminal's line
  // mode, so that Ctrl-D ends it.
  const bool typed = LendTerminalForReading(gSource, Options.SourceName);
  switch (LoopServing(loop)) {
    case FilterLoop::kByteByByte:
      FilterByteByByte();
      break;
    case FilterLoop::kBlocks:
    case FilterLoop::kAvx2Blocks:
    case FilterLoop::kSse2Blocks:
    case FilterLoop::kPortableBlocks:
      FilterBlocks(LoopServing(loop));
      break;
  }
  if (typed) TakeTerminalBack();
  RunBeforeDrawHook();
  SetBeforeDrawHook(nullptr);
}

FilterLoop LoopServing(FilterLoop loop) {
  return BlocksServeTheOptions() ? loop : FilterLoop::kByteByByte;
}

void FilterFile() {
  FilterFileThrough(FilterLoop::kBlocks, kReadBlockSize);
}

void CloseFiles() {
  STOP_ON_IO_ERROR(CloseFile(gSource), kUnitPlaintxtFilter);
  gSource = kNoFile;
  FlushTarget();
  // A replaced target changes only here, in one step, once it is complete.
  STOP_ON_IO_ERROR(CloseOutputFile(gTarget), kUnitPlaintxtFilter);
  STOP_ON_IO_ERROR(PutOutputFileInPlace(gTarget), kUnitPlaintxtFilter);
}
