#include "contbld/lineindex/line_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "contbld/lineindex/date_time.h"
#include "platform/file_failure.h"
#include "platform/processor.h"
#include "platform/runtime_error.h"
#include "screen/console.h"
#include "screen/popup.h"
#include "textutil/line_ends.h"

LineIndexState LineIndex;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
// The wait box's message, in cells: one less than the widest box's inside.
constexpr std::size_t kWaitMessageCells = 75;

// The document is read in large blocks and the records are written many at
// a time: the scan is then bound by the reading itself. Both buffers live for
// the whole run, so a build allocates nothing and its memory stays small.
constexpr std::size_t kBlockCapacity = 256 * 1024;
constexpr std::size_t kRecordBytes = 4;
constexpr std::size_t kRecordsPerWrite = 16 * 1024;
constexpr std::size_t kChunk = 64;  // bytes searched for CRs at once
// One chunk more than a block: the byte after the last one may be read (never used).
alignas(64) std::uint8_t gBlock[kBlockCapacity + kChunk];
std::uint8_t gRecords[kRecordsPerWrite * kRecordBytes];

// The records found and not yet written are gRecords up to `Next`.
struct RecordWriter {
  FileHandle Index = kNoFile;
  std::uint8_t* Next = gRecords;
};

bool FlushRecords(RecordWriter& writer) {
  const auto bytes = static_cast<std::size_t>(writer.Next - gRecords);
  writer.Next = gRecords;
  return WriteBytes(writer.Index, gRecords, bytes) == kIoOk;
}

// The document being indexed, named in the reason of a failed build.
FileHandle gIndexedDocument = kNoFile;

[[gnu::noinline]] void NoteLineBeyondReach() {
  NoteHandleFailure(gIndexedDocument, "over 4 GiB: a line starts beyond the reach of the index");
}

// Little-endian, as the index is read by other programs too.
void PutLittleEndian(std::uint8_t* record, std::uint64_t lineStart) {
  record[0] = static_cast<std::uint8_t>(lineStart);
  record[1] = static_cast<std::uint8_t>(lineStart >> 8);
  record[2] = static_cast<std::uint8_t>(lineStart >> 16);
  record[3] = static_cast<std::uint8_t>(lineStart >> 24);
}

// A line start beyond 4 GiB has no record form: the build fails rather than wrap.
bool StoreRecord(std::uint8_t*& record, std::uint64_t lineStart) {
  if (lineStart > UINT32_MAX) {
    NoteLineBeyondReach();
    return false;
  }
  PutLittleEndian(record, lineStart);
  record += kRecordBytes;
  return true;
}

bool PutRecord(RecordWriter& writer, std::uint64_t lineStart) {
  return StoreRecord(writer.Next, lineStart) &&
         (writer.Next != std::end(gRecords) || FlushRecords(writer));
}

// Where the scan stands between two blocks: a CR has been taken and the
// byte after it is still to come, or that byte has been taken and a line
// start is recorded only if one more byte follows it.
enum class ScanState { kInLine, kAfterCr, kAfterCrAndNext };

struct Scan {
  ScanState State = ScanState::kInLine;
  std::uint64_t LineStart = 0;  // found after the last CR, not yet recorded
};

// Four chunks, passed over whole when they hold no CR, as most do in long lines.
constexpr std::size_t kGroup = 4 * kChunk;
static_assert(kBlockCapacity % kGroup == 0, "whole groups of chunks fit in the block buffer");
static_assert(kRecordsPerWrite > kGroup / 2, "the records of a group fit");

// The ways of finding CRs: CrBits sets bit k for bytes[k] of a chunk;
// AnyCrInGroup tells whether a group of chunks holds a CR at all.
struct PortableCrFinder {
  static std::uint64_t CrBits(const std::uint8_t* bytes) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kChunk; ++k) bits |= std::uint64_t{bytes[k] == kCr} << k;
    return bits;
  }
  static bool AnyCrInGroup(const std::uint8_t* bytes) {
    return std::memchr(bytes, kCr, kGroup) != nullptr;
  }
};

#if defined(__SSE2__)
struct Sse2CrFinder {
  static std::uint64_t CrBits(const std::uint8_t* bytes) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    std::uint64_t bits = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const auto* sixteen = reinterpret_cast<const __m128i*>(bytes + 16 * lane);
      const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(sixteen), cr));
      bits |= std::uint64_t{static_cast<std::uint16_t>(found)} << (16 * lane);
    }
    return bits;
  }
  static bool AnyCrInGroup(const std::uint8_t* bytes) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    __m128i found = _mm_setzero_si128();
#pragma GCC unroll 16
    for (std::size_t at = 0; at < kGroup; at += 16) {
      const auto* sixteen = reinterpret_cast<const __m128i*>(bytes + at);
      found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_load_si128(sixteen), cr));
    }
    return _mm_movemask_epi8(found) != 0;
  }
};
#else
using Sse2CrFinder = PortableCrFinder;
#endif

#if defined(__x86_64__)
struct Avx2CrFinder {
  [[gnu::target(WIDE_LOOPS)]] static std::uint64_t CrBits(const std::uint8_t* bytes) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
    const auto* low = reinterpret_cast<const __m256i*>(bytes);
    const auto* high = reinterpret_cast<const __m256i*>(bytes + 32);
    const auto lowBits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(low), cr)));
    const auto highBits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_load_si256(high), cr)));
    return lowBits | std::uint64_t{highBits} << 32;
  }
  [[gnu::target(WIDE_LOOPS)]] static bool AnyCrInGroup(const std::uint8_t* bytes) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
    __m256i found = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (std::size_t at = 0; at < kGroup; at += 32) {
      const auto* thirtyTwo = reinterpret_cast<const __m256i*>(bytes + at);
      found = _mm256_or_si256(found, _mm256_cmpeq_epi8(_mm256_load_si256(thirtyTwo), cr));
    }
    return _mm256_testz_si256(found, found) == 0;
  }
};
#endif

// The lowest n bits (n below 64).
std::uint64_t LowBits(std::size_t n) {
  return (std::uint64_t{1} << n) - 1;
}

// The line start after a CR whose next byte is at `next`: past an LF, else
// that byte itself.
std::uint64_t LineStartAt(std::uint64_t blockStart, std::size_t next) {
  return blockStart + next + (gBlock[next] == kLf ? 1 : 0);
}

// Records the line ends of the chunk at `base`: bit k of `ends` for a CR at
// gBlock[base + k] that ends a line and has two bytes after it in the block.
// A chunk of short lines holds one line end or two, and which it is cannot be
// foreseen, so the first two records are written without a branch, whether
// there or not (one not there is written past the records and overwritten
// by the next), and the pointer moves past those there. Every line start is
// known to be within 4 GiB.
std::uint8_t* RecordLineEnds(std::uint64_t ends, std::size_t base, std::uint64_t blockStart,
                             std::uint8_t* record) {
  const auto count = static_cast<std::size_t>(std::popcount(ends));
  // Past the last bit the place is 64: the byte read then is still in gBlock.
  const auto put = [&](std::uint8_t* at, std::uint64_t bits) {
    const auto k = static_cast<std::size_t>(std::countr_zero(bits));
    PutLittleEndian(at, LineStartAt(blockStart, base + k + 1));
  };
  put(record, ends);
  ends &= ends - 1;
  put(record + kRecordBytes, ends);
  ends &= ends - 1;
  for (std::uint8_t* at = record + 2 * kRecordBytes; ends != 0; ends &= ends - 1) {
    put(at, ends);
    at += kRecordBytes;
  }
  return record + count * kRecordBytes;
}

// The same where a line start may lie beyond 4 GiB: each is checked, and
// null is returned for one that is.
std::uint8_t* RecordLineEndsChecked(std::uint64_t ends, std::size_t base, std::uint64_t blockStart,
                                    std::uint8_t* record) {
  for (; ends != 0; ends &= ends - 1) {
    const auto cr = base + static_cast<std::size_t>(std::countr_zero(ends));
    if (!StoreRecord(record, LineStartAt(blockStart, cr + 1))) return nullptr;
  }
  return record;
}

// Room for the records of `bytes` more bytes, which hold at most one line
// end in two (the byte after a CR never ends a line), and one written past
// them.
bool MakeRoomForRecords(RecordWriter& writer, std::uint8_t*& record, std::size_t bytes) {
  if (std::end(gRecords) - record >= static_cast<std::ptrdiff_t>((bytes / 2 + 1) * kRecordBytes)) {
    return true;
  }
  writer.Next = record;
  const bool ok = FlushRecords(writer);
  record = writer.Next;
  return ok;
}

// Scans the `got` bytes of gBlock, the document from `blockStart` on. Only
// CR ends a line; an LF right after it belongs to the line end. A line start
// is recorded when at least two bytes follow its CR, so a last line of one
// byte after a bare CR gets none; a CR, LF or line end split over two blocks
// is carried in `scan`.
template <typename CrFinder>
bool ScanBlockWith(std::size_t got, std::uint64_t blockStart, Scan& scan, RecordWriter& writer) {
  std::size_t from = 0;  // bytes before it are taken
  if (scan.State == ScanState::kAfterCr) {
    scan.LineStart = LineStartAt(blockStart, 0);
    scan.State = ScanState::kAfterCrAndNext;
    from = 1;
  }
  if (scan.State == ScanState::kAfterCrAndNext) {
    if (from == got) return true;
    if (!PutRecord(writer, scan.LineStart)) return false;
    scan.State = ScanState::kInLine;
  }
  // The CRs with two bytes after them in this block are found 64 bytes at a
  // time and recorded here: whole groups of chunks first, passed over where
  // they hold no CR, then the rest chunk by chunk, where the bytes of the
  // last chunk beyond them are masked out (beyond `got` they are left from
  // an earlier block). A block that may reach beyond 4 GiB is taken chunk by
  // chunk whole. The records go through a local pointer: the compilers must
  // assume that a byte stored through the writer's own may change the
  // writer itself.
  const std::size_t recordable = got - std::min<std::size_t>(got, 2);
  const bool withinReach = blockStart + got <= std::uint64_t{UINT32_MAX} + 1;
  std::uint8_t* record = writer.Next;
  std::uint64_t taken = LowBits(from);  // bytes of the chunk that follow a line-ending CR
  std::uint64_t ends = 0;               // the line-ending CRs of the chunk
  std::size_t base = 0;
  // After a group with a line end the next is likely to hold one too (short
  // lines): it is taken chunk by chunk without looking first.
  bool lineEndsNearby = false;
  for (; withinReach && base + kGroup <= recordable; base += kGroup) {
    if (!lineEndsNearby && !CrFinder::AnyCrInGroup(gBlock + base)) {
      taken = ends = 0;
      continue;
    }
    if (!MakeRoomForRecords(writer, record, kGroup)) return false;
    std::uint64_t found = 0;
#pragma GCC unroll 4
    for (std::size_t chunk = base; chunk < base + kGroup; chunk += kChunk) {
      ends = CrsEndingLines(CrFinder::CrBits(gBlock + chunk) & ~taken);
      taken = ends >> 63;
      found |= ends;
      record = RecordLineEnds(ends, chunk, blockStart, record);
    }
    lineEndsNearby = found != 0;
  }
  for (; base < recordable; base += kChunk) {
    if (!MakeRoomForRecords(writer, record, kChunk)) return false;
    ends = CrFinder::CrBits(gBlock + base) & ~taken;
    if (recordable - base < kChunk) ends &= LowBits(recordable - base);
    ends = CrsEndingLines(ends);
    taken = ends >> 63;
    record = withinReach ? RecordLineEnds(ends, base, blockStart, record)
                         : RecordLineEndsChecked(ends, base, blockStart, record);
    if (record == nullptr) return false;
  }
  writer.Next = record;
  // A CR among the last two bytes: its line start waits for the next block.
  // The first of them is taken when the byte before it is a line-ending CR.
  if (recordable != 0) from = recordable + ((ends >> ((recordable - 1) % kChunk)) & 1);
  for (std::size_t at = from; at < got; ++at) {
    if (gBlock[at] != kCr) continue;
    if (at + 1 < got) {
      scan.LineStart = LineStartAt(blockStart, at + 1);
      scan.State = ScanState::kAfterCrAndNext;
    } else {
      scan.State = ScanState::kAfterCr;
    }
    break;
  }
  return true;
}

using BlockScanner = bool (*)(std::size_t, std::uint64_t, Scan&, RecordWriter&);

#if defined(__x86_64__)
// The AVX2 form: compiled for AVX2 whole, so that the finder is inlined.
[[gnu::target(WIDE_LOOPS), gnu::flatten]] bool ScanBlockAvx2(std::size_t got,
                                                             std::uint64_t blockStart, Scan& scan,
                                                             RecordWriter& writer) {
  return ScanBlockWith<Avx2CrFinder>(got, blockStart, scan, writer);
}
#endif

BlockScanner ChooseScanner(CrSearch search) {
  switch (search) {
    case CrSearch::kFastest:
#if defined(__x86_64__)
      if (ProcessorHasAvx2()) return ScanBlockAvx2;
#endif
      return ScanBlockWith<Sse2CrFinder>;
    case CrSearch::kSse2:
      return ScanBlockWith<Sse2CrFinder>;
    case CrSearch::kPortable:
      break;
  }
  return ScanBlockWith<PortableCrFinder>;
}

// One pass over the document, block by block.
bool ScanDocument(FileHandle document, RecordWriter& writer, std::size_t blockSize,
                  BlockScanner scanBlock) {
  Scan scan;
  std::uint64_t blockStart = 0;  // the document offset of gBlock[0]
  for (;;) {
    std::size_t got = 0;
    if (ReadBytes(document, gBlock, blockSize, got) != kIoOk) return false;
    if (got == 0) return true;
    if (!scanBlock(got, blockStart, scan, writer)) return false;
    blockStart += got;
  }
}

bool WriteIndex(FileHandle document, FileHandle index, std::size_t blockSize, CrSearch search) {
  RecordWriter writer;
  writer.Index = index;
  gIndexedDocument = document;
  return PutRecord(writer, 0) && ScanDocument(document, writer, blockSize, ChooseScanner(search)) &&
         FlushRecords(writer);
}

// The index is replaced by a rename, which a directory's write permission
// allows even for a write-protected file; a file that this user may not
// write must not be replaced, nor a directory, nor the document itself.
bool IndexMayBeReplaced(const PathName& indexName, const PathName& documentName) {
  if (IsSameFile(indexName, documentName)) {
    NoteFileFailure(indexName, "is the document itself");
    return false;
  }
  return MayReplaceFile(indexName);
}

// Builds into a new file beside the index and moves it over the index only
// when complete, so that a failed build never leaves an index behind that a
// later run would take as current.
bool BuildIntoReplacement(FileHandle document, const PathName& indexName, std::size_t blockSize,
                          CrSearch search) {
  OutputFile index;
  if (CreateReplacement(indexName, index) != kIoOk) return false;
  const bool ok = WriteIndex(document, index.Handle, blockSize, search) &&
                  CloseOutputFile(index) == kIoOk && PutOutputFileInPlace(index) == kIoOk;
  if (!ok) DiscardOutputFile(index);
  return ok;
}

void CloseIfOpen(FileHandle& handle) {
  if (handle == kNoFile) return;
  const FileHandle open = handle;
  handle = kNoFile;
  STOP_ON_IO_ERROR(CloseFile(open), kUnitLineIndex);
}

}  // namespace

bool BuildLineIndexInBlocks(const PathName& documentName, const PathName& indexName,
                            std::size_t blockSize, CrSearch search) {
  if (blockSize < 1 || blockSize > kBlockCapacity) blockSize = kBlockCapacity;
  FileHandle document = kNoFile;
  if (OpenForReading(documentName, document) != kIoOk) return false;
  const bool ok = IndexMayBeReplaced(indexName, documentName) &&
                  BuildIntoReplacement(document, indexName, blockSize, search);
  STOP_ON_IO_ERROR(CloseFile(document), kUnitLineIndex);
  return ok;
}

bool BuildLineIndex(const PathName& documentName, const PathName& indexName) {
  return BuildLineIndexInBlocks(documentName, indexName, kBlockCapacity, CrSearch::kFastest);
}

bool OpenIndexedDocument(const PathName& documentName, const PathName& indexName) {
  bool ok = true;
  LineIndex.Build = IndexBuild::kNotNeeded;
  if (!IndexIsCurrent(indexName, documentName)) {
    // The widest box is 76 columns inside; a message of 76 or more would
    // wrap at the last column and scroll the one-row inside blank, so it is
    // cut to 75 cells and stays readable. The name may hold any byte: each
    // character is drawn as one glyph, so that a bell, a backspace or a line
    // end in it neither rings nor moves the cursor.
    std::string message = "Please wait... indexing " + documentName;
    message.resize(GlyphPrefix(message, kWaitMessageCells).size());
    PopupBox box;
    OpenMessageBox(static_cast<std::int16_t>(GlyphCells(message) + 2), 1, box);
    WriteGlyphs(message);
    // The box stays up, unchanged, for the whole build: show it now.
    ShowScreen();
    ok = BuildLineIndex(documentName, indexName);
    LineIndex.Build = ok ? IndexBuild::kRebuilt : IndexBuild::kFailed;
    CloseMessageBox(box);
  }
  if (!ok) {
    Alert("Could not create index!");
    return false;
  }
  if (OpenForReading(documentName, LineIndex.DocumentFile) != kIoOk) return false;
  if (OpenForReading(indexName, LineIndex.IndexFile) != kIoOk) return false;
  std::uint64_t size = 0;
  STOP_ON_IO_ERROR(FileSize(LineIndex.IndexFile, size), kUnitLineIndex);
  const std::uint64_t records = size / kRecordBytes;
  // Only a file changed since the build can be empty now; it is no index.
  if (records == 0) {
    NoteFileFailure(indexName, "is empty");
    CloseIfOpen(LineIndex.IndexFile);
    return false;
  }
  // Line numbers are 16-bit: a longer document is cut at the last line
  // that can be numbered.
  LineIndex.LineCount = static_cast<std::uint16_t>(records > 65536 ? 65535 : records - 1);
  return true;
}

void CloseIndexedDocument() {
  CloseIfOpen(LineIndex.DocumentFile);
  CloseIfOpen(LineIndex.IndexFile);
}
