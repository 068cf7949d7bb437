#include "contbld/lineindex/line_index.h"

#include <bit>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "contbld/lineindex/date_time.h"
#include "platform/file_failure.h"
#include "platform/runtime_error.h"
#include "screen/console.h"
#include "screen/popup.h"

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
alignas(64) std::uint8_t gBlock[kBlockCapacity];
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

// Little-endian, as the index is read by other programs too. A line start
// beyond 4 GiB has no record form: the build fails rather than wrap.
bool StoreRecord(std::uint8_t*& record, std::uint64_t lineStart) {
  if (lineStart > UINT32_MAX) {
    NoteLineBeyondReach();
    return false;
  }
  record[0] = static_cast<std::uint8_t>(lineStart);
  record[1] = static_cast<std::uint8_t>(lineStart >> 8);
  record[2] = static_cast<std::uint8_t>(lineStart >> 16);
  record[3] = static_cast<std::uint8_t>(lineStart >> 24);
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

constexpr std::size_t kChunk = 64;
static_assert(kBlockCapacity % kChunk == 0, "whole chunks fit in the block buffer");

// One bit for each CR among the 64 bytes at `bytes`, bit k for bytes[k].
// Most chunks of a text with long lines hold none: one test says so.
std::uint64_t CrBits(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const auto found = [&](int lane) {
    const auto* sixteen = reinterpret_cast<const __m128i*>(bytes + 16 * lane);
    return _mm_cmpeq_epi8(_mm_loadu_si128(sixteen), cr);
  };
  const __m128i a = found(0), b = found(1), c = found(2), d = found(3);
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) return 0;
  const auto bits = [](__m128i lane) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(lane))};
  };
  return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
#else
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < kChunk; ++k) bits |= std::uint64_t{bytes[k] == kCr} << k;
  return bits;
#endif
}

// The line start after a CR whose next byte is at `next`: past an LF, else
// that byte itself.
std::uint64_t LineStartAt(std::uint64_t blockStart, std::size_t next) {
  return blockStart + next + (gBlock[next] == kLf ? 1 : 0);
}

// Scans the `got` bytes of gBlock, the document from `blockStart` on. Only
// CR ends a line; an LF right after it belongs to the line end. A line start
// is recorded when at least two bytes follow its CR, so a last line of one
// byte after a bare CR gets none; a CR, LF or line end split over two blocks
// is carried in `scan`.
bool ScanBlock(std::size_t got, std::uint64_t blockStart, Scan& scan, RecordWriter& writer) {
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
  // CRs are found 64 bytes at a time; the bytes of the last chunk beyond
  // `got` are left from an earlier block and masked out. The records go
  // through a local pointer: the compilers must assume that a byte stored
  // through the writer's own may change the writer itself.
  std::uint8_t* record = writer.Next;
  const auto put = [&](std::uint64_t lineStart) {
    if (!StoreRecord(record, lineStart)) return false;
    if (record != std::end(gRecords)) return true;
    writer.Next = record;
    const bool written = FlushRecords(writer);
    record = writer.Next;
    return written;
  };
  for (std::size_t base = from / kChunk * kChunk; base < got; base += kChunk) {
    std::uint64_t crs = CrBits(gBlock + base);
    if (crs == 0) continue;
    if (got - base < kChunk) crs &= (std::uint64_t{1} << (got - base)) - 1;
    // The byte after a CR is never a line end itself: in CR CR the second
    // CR starts the next line.
    if (from > base) crs &= ~std::uint64_t{0} << (from - base);
    while (crs != 0) {
      const std::size_t cr = base + static_cast<std::size_t>(std::countr_zero(crs));
      if (cr + 2 >= got) {
        if (cr + 1 < got) {
          scan.LineStart = LineStartAt(blockStart, cr + 1);
          scan.State = ScanState::kAfterCrAndNext;
        } else {
          scan.State = ScanState::kAfterCr;
        }
        writer.Next = record;
        return true;
      }
      if (!put(LineStartAt(blockStart, cr + 1))) return false;
      // Past the CR and the byte after it, which may be a CR too (when that
      // byte begins the next chunk, `from` passes it over there).
      crs &= ~(std::uint64_t{3} << (cr - base));
      from = cr + 2;
    }
  }
  writer.Next = record;
  return true;
}

// One pass over the document, block by block.
bool ScanDocument(FileHandle document, RecordWriter& writer, std::size_t blockSize) {
  Scan scan;
  std::uint64_t blockStart = 0;  // the document offset of gBlock[0]
  for (;;) {
    std::size_t got = 0;
    if (ReadBytes(document, gBlock, blockSize, got) != kIoOk) return false;
    if (got == 0) return true;
    if (!ScanBlock(got, blockStart, scan, writer)) return false;
    blockStart += got;
  }
}

bool WriteIndex(FileHandle document, FileHandle index, std::size_t blockSize) {
  RecordWriter writer;
  writer.Index = index;
  gIndexedDocument = document;
  return PutRecord(writer, 0) && ScanDocument(document, writer, blockSize) && FlushRecords(writer);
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
bool BuildIntoReplacement(FileHandle document, const PathName& indexName, std::size_t blockSize) {
  OutputFile index;
  if (CreateReplacement(indexName, index) != kIoOk) return false;
  const bool ok = WriteIndex(document, index.Handle, blockSize) &&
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
                            std::size_t blockSize) {
  if (blockSize < 1 || blockSize > kBlockCapacity) blockSize = kBlockCapacity;
  FileHandle document = kNoFile;
  if (OpenForReading(documentName, document) != kIoOk) return false;
  const bool ok = IndexMayBeReplaced(indexName, documentName) &&
                  BuildIntoReplacement(document, indexName, blockSize);
  STOP_ON_IO_ERROR(CloseFile(document), kUnitLineIndex);
  return ok;
}

bool BuildLineIndex(const PathName& documentName, const PathName& indexName) {
  return BuildLineIndexInBlocks(documentName, indexName, kBlockCapacity);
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
