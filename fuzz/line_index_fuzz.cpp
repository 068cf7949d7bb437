// The index builder over any document. The records must agree with a
// recomputation written here: a line start is recorded after a CR exactly
// when at least two more bytes follow it, past the LF when the byte after the
// CR is LF, else at that byte, and that byte is never a line end itself.
// Neither the block size of the reading nor the way of finding the CRs
// (AVX2, SSE2, portable) may matter: each is built in small blocks and in one
// block. Then every line 1..LineCount+1 is fetched and must equal the
// recomputed text (up to the first CR, at most 79 bytes); the numbers just
// outside give the empty text.
//
// Input: one control byte that picks a small block size (1 to 8 bytes, or
// 56 to 135, around the 64 bytes searched at once), then the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contbld/lineindex/line_index.h"
#include "fuzz_support.h"

namespace {

// Larger than any document the fuzzer makes: one block.
constexpr std::size_t kWholeDocument = 256 * 1024;

std::vector<std::uint32_t> ReferenceRecords(std::string_view document) {
  std::vector<std::uint32_t> records{0};
  std::size_t i = 0;
  while (i < document.size()) {
    if (document[i] != '\r') {
      ++i;
      continue;
    }
    if (i + 2 >= document.size()) break;  // fewer than two bytes after the CR
    records.push_back(static_cast<std::uint32_t>(document[i + 1] == '\n' ? i + 2 : i + 1));
    i += 2;  // the byte after the CR is part of the next line, never its end
  }
  return records;
}

std::string ReferenceLine(std::string_view document, std::uint32_t start) {
  if (start >= document.size()) return {};
  std::string_view line = document.substr(start);
  line = line.substr(0, line.find('\r'));
  return std::string(line.substr(0, 79));
}

std::string RecordsAsText(const std::vector<std::uint32_t>& records) {
  std::string text;
  for (const std::uint32_t record : records) text += std::to_string(record) + " ";
  return text;
}

std::vector<std::uint32_t> IndexRecords(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  FUZZ_CHECK(bytes.size() % 4 == 0, "index of " + std::to_string(bytes.size()) + " bytes");
  std::vector<std::uint32_t> records;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[i + k]); };
    records.push_back(std::uint32_t{byte(0)} | (std::uint32_t{byte(1)} << 8) |
                      (std::uint32_t{byte(2)} << 16) | (std::uint32_t{byte(3)} << 24));
  }
  return records;
}

void CheckRecords(const std::string& indexPath, const std::vector<std::uint32_t>& expected,
                  std::string_view document, const char* how) {
  const std::vector<std::uint32_t> records = IndexRecords(indexPath);
  FUZZ_CHECK(records == expected, std::string(how) + ": records " + RecordsAsText(records) +
                                      "expected " + RecordsAsText(expected) + "for \"" +
                                      Escaped(document) + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  TreatProgramStopAsFinding();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t blockSize = data[0] % 2 == 0 ? 1 + data[0] / 2 % 8 : 56 + data[0] / 2 % 80;
  const std::string_view document = AsText(data + 1, size - 1);
  const std::string documentPath = ScratchPath("doc.txt");
  const std::string indexPath = ScratchPath("doc.ARI");
  WriteWholeFile(documentPath, document);
  RemoveFile(indexPath);
  const PathName documentName = documentPath;
  const PathName indexName = indexPath;

  const std::vector<std::uint32_t> expected = ReferenceRecords(document);
  for (const CrSearch search : {CrSearch::kFastest, CrSearch::kSse2, CrSearch::kPortable}) {
    for (const std::size_t block : {blockSize, kWholeDocument}) {
      const std::string how = "blocks of " + std::to_string(block) + ", search " +
                              std::to_string(static_cast<int>(search));
      FUZZ_CHECK(BuildLineIndexInBlocks(documentName, indexName, block, search),
                 how + ": build failed");
      CheckRecords(indexPath, expected, document, how.c_str());
      RemoveFile(indexPath);
    }
  }
  FUZZ_CHECK(BuildLineIndex(documentName, indexName), "build failed");
  CheckRecords(indexPath, expected, document, "the build as contbld runs it");
  FUZZ_CHECK(ListScratchDirectory() == "doc.ARI doc.txt", "left behind: " + ListScratchDirectory());

  FUZZ_CHECK(OpenIndexedDocument(documentName, indexName), "the index could not be opened");
  const std::uint16_t lineCount = LineIndex.LineCount;
  FUZZ_CHECK(lineCount == expected.size() - 1, "LineCount " + std::to_string(lineCount));
  for (std::uint32_t n = 1; n <= lineCount + 1u; ++n) {
    const ShortString<80> line = FetchLine(static_cast<std::uint16_t>(n));
    const std::string wanted = ReferenceLine(document, expected[n - 1]);
    FUZZ_CHECK(line.View() == wanted, "line " + std::to_string(n) + " \"" + Escaped(line.View()) +
                                          "\" expected \"" + Escaped(wanted) + "\"");
  }
  FUZZ_CHECK(FetchLine(0).Empty(), "line 0 is not empty");
  FUZZ_CHECK(FetchLine(static_cast<std::uint16_t>(lineCount + 2)).Empty(),
             "the line after the last is not empty");
  CloseIndexedDocument();
  return 0;
}
