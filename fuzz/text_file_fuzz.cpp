// The text-file line reader over any bytes, read to its end with several
// capacities. Every line is compared with a reference split of the bytes:
// the file ends at the first Ctrl-Z, a line ends at a CR, an LF right after
// the CR belongs to the line end, and a line is cut to the capacity. Hence
// no line is longer than the capacity, holds a CR or a Ctrl-Z, and the
// reader ends after at most one read per byte.
//
// Input: one control byte, then the file. An odd control byte puts up to 31
// bytes of "x" before the file's bytes so that they straddle the end of the
// reader's first buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/text_file.h"

namespace {

std::vector<std::string> ReferenceLines(std::string_view bytes, std::size_t capacity) {
  const std::size_t ctrlZ = bytes.find('\x1A');
  if (ctrlZ != std::string_view::npos) bytes = bytes.substr(0, ctrlZ);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\r', pos);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(pos, std::min(end - pos, capacity)));
    pos = end + 1;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

// Reads the whole file with one capacity, checking each line as it comes.
void CheckReading(const std::string& path, std::string_view bytes, std::size_t capacity) {
  const std::vector<std::string> expected = ReferenceLines(bytes, capacity);
  static TextFileReader reader;  // 64 KiB buffer: not on the stack
  FUZZ_CHECK(OpenTextForReading(reader, path) == kIoOk, path);
  std::size_t count = 0;
  for (;;) {
    bool eof = false;
    FUZZ_CHECK(TextEof(reader, eof) == kIoOk, "TextEof failed");
    if (eof) break;
    std::string line;
    FUZZ_CHECK(ReadTextLine(reader, line, capacity) == kIoOk, "ReadTextLine failed");
    const auto where = [&] {
      return "line " + std::to_string(count + 1) + " capacity " + std::to_string(capacity) +
             ": \"" + Escaped(line) + "\"";
    };
    FUZZ_CHECK(line.size() <= capacity, where());
    FUZZ_CHECK(line.find('\r') == std::string::npos, where());
    FUZZ_CHECK(line.find('\x1A') == std::string::npos, where());
    FUZZ_CHECK(count < expected.size(), "more lines than expected; " + where());
    FUZZ_CHECK(line == expected[count], where() + " expected \"" + Escaped(expected[count]) + "\"");
    ++count;
  }
  FUZZ_CHECK(count == expected.size(), "the reader ended after " + std::to_string(count) +
                                           " lines, expected " + std::to_string(expected.size()));
  // At the end a further read gives an empty line and the end stays.
  std::string after = "not read";
  FUZZ_CHECK(ReadTextLine(reader, after, capacity) == kIoOk, "read after the end failed");
  FUZZ_CHECK(after.empty(), "read after the end gave \"" + Escaped(after) + "\"");
  bool eof = false;
  FUZZ_CHECK(TextEof(reader, eof) == kIoOk && eof, "the end did not stay");
  FUZZ_CHECK(CloseTextReader(reader) == kIoOk, "close failed");
}

// The ShortString form that the programs use keeps exactly its capacity.
void CheckShortStringReading(const std::string& path, std::string_view bytes) {
  const std::vector<std::string> expected = ReferenceLines(bytes, 80);
  static TextFileReader reader;
  FUZZ_CHECK(OpenTextForReading(reader, path) == kIoOk, path);
  std::size_t count = 0;
  bool eof = false;
  while (TextEof(reader, eof) == kIoOk && !eof) {
    ShortString<80> line;
    FUZZ_CHECK(ReadTextLine(reader, line) == kIoOk, "ReadTextLine failed");
    FUZZ_CHECK(
        count < expected.size() && line.View() == expected[count],
        "ShortString line " + std::to_string(count + 1) + ": \"" + Escaped(line.View()) + "\"");
    ++count;
  }
  FUZZ_CHECK(count == expected.size(), "ShortString reading ended early");
  CloseTextReader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  TreatProgramStopAsFinding();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::string bytes;
  if ((control & 1) != 0) bytes.assign(kTextBufferSize - 1 - (control >> 1) % 32, 'x');
  bytes.append(AsText(data + 1, size - 1));

  const std::string path = ScratchPath("lines.txt");
  WriteWholeFile(path, bytes);
  if ((control & 1) != 0) {
    // A long first line is slow to scan: two capacities are enough there.
    for (const std::size_t capacity : {1u, 80u}) CheckReading(path, bytes, capacity);
  } else {
    for (const std::size_t capacity : {1u, 2u, 40u, 80u, 255u}) CheckReading(path, bytes, capacity);
    CheckShortStringReading(path, bytes);
  }
  return 0;
}
