#include <cstring>

#include "contbld/lineindex/line_index.h"
#include "platform/file_failure.h"
#include "platform/runtime_error.h"

namespace {

constexpr std::size_t kLineBytesRead = 80;
constexpr std::size_t kLineTextLength = 79;
constexpr std::uint8_t kCr = 13;

}  // namespace

ShortString<80> FetchLine(std::uint16_t n) {
  const auto record = static_cast<std::uint16_t>(n - 1);
  if (record > LineIndex.LineCount) return {};
  // One positioned read of the record; a record that is not wholly in the
  // file is a read that ended early.
  std::uint8_t bytes[4] = {};
  std::size_t got = 0;
  STOP_ON_IO_ERROR(
      ReadBytesAt(LineIndex.IndexFile, std::uint32_t{record} * 4, bytes, sizeof bytes, got),
      kUnitLineFetch);
  if (got != sizeof bytes) {
    NoteHandleFailure(LineIndex.IndexFile,
                      "ends before the record of a line: changed during the run");
    RuntimeErrorStop(kIoReadPastEnd, kUnitLineFetch, __LINE__);
  }
  const std::uint32_t lineStart = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                  (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  ShortString<80> line = ReadLineAt(LineIndex.DocumentFile, lineStart);
  line.Truncate(kLineTextLength);
  return line;
}

// An offset past the end gives the empty text (the document changed after
// its index was written). A document that cannot be positioned or read stops
// the program: an empty text there would silently drop headings from the
// contents file of a run that then ends as if all went well.
ShortString<80> ReadLineAt(FileHandle document, std::uint32_t offset) {
  ShortString<80> line;
  std::size_t got = 0;
  STOP_ON_IO_ERROR(ReadBytesAt(document, offset, line.Data(), kLineBytesRead, got), kUnitLineFetch);
  const void* cr = std::memchr(line.Data(), kCr, got);
  line.SetLength(
      cr == nullptr ? got : static_cast<std::size_t>(static_cast<const char*>(cr) - line.Data()));
  return line;
}
