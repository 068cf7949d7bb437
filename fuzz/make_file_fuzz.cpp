// The make-file interpreter and the three heading finders over a small
// document, with a headless console and nobody at the keyboard. After any
// make file the table of contents holds at most 500 entries, sorted by line
// number, each naming a line that exists (1 to LineCount + 1) under an
// upper-cased title; the pop-up boxes have put the screen's window back.
//
// Input: the make file, byte 29 (group separator), then the document. An
// input without that byte is a make file run over a fixed sample document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contbld/contents/contents_table.h"
#include "contbld/driver/driver.h"
#include "contbld/lineindex/line_index.h"
#include "fuzz_support.h"
#include "screen/console.h"
#include "screen/popup.h"

namespace {

constexpr char kSeparator = '\x1D';
// Every command scans the whole document, line by line through the index:
// small inputs keep the runs fast.
constexpr std::size_t kMakeFileLimit = 240;
constexpr std::size_t kDocumentLimit = 1200;

constexpr std::string_view kSampleDocument =
    "REPORT ON TESTING\r\n"
    "\r\n"
    "1. Introduction\r\n"
    "Some text. Chapter one follows.\r\n"
    "1.1. Scope\r\n"
    "  A. Letter heading\r\n"
    "B.2.3 Deeper\r\n"
    "SUMMARY:\r\n"
    "See below\r\n"
    "2. Results\r\n"
    "THE END.\r\n";

void CheckTable(std::uint16_t lineCount, std::string_view makeFile, std::string_view document) {
  const auto context = [&] {
    return " (make file \"" + Escaped(makeFile) + "\", document \"" + Escaped(document) + "\")";
  };
  const std::uint16_t count = Contents.EntryCount;
  FUZZ_CHECK(count <= kMaxEntries, "EntryCount " + std::to_string(count) + context());
  for (std::uint16_t i = 1; i <= count; ++i) {
    const ContentsEntry& entry = Contents.ContentsTable[i];
    const auto where = [&] {
      return "entry " + std::to_string(i) + " line " + std::to_string(entry.Line) + " \"" +
             Escaped(entry.Title.View()) + "\", LineCount " + std::to_string(lineCount) + context();
    };
    FUZZ_CHECK(entry.Line >= 1 && entry.Line <= lineCount + 1u, where());
    FUZZ_CHECK(i == 1 || Contents.ContentsTable[i - 1].Line <= entry.Line, where());
    FUZZ_CHECK(
        entry.Title.View().find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos,
        where());
  }
  int left = 0, top = 0, right = 0, bottom = 0;
  WindowCorners(left, top, right, bottom);
  FUZZ_CHECK(left == 1 && top == 1 && right == kScreenColumns && bottom == kScreenRows,
             "the window was not put back" + context());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  DetachStandardInput();
  StartConsole();
  StartPopups();
  TreatProgramStopAsFinding();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = AsText(data, size);
  const std::size_t split = input.find(kSeparator);
  std::string_view makeFile = input.substr(0, split);
  std::string_view document =
      split == std::string_view::npos ? kSampleDocument : input.substr(split + 1);
  if (makeFile.size() > kMakeFileLimit || document.size() > kDocumentLimit) return -1;

  const std::string documentPath = ScratchPath("d.txt");
  const std::string makePath = ScratchPath("d.MAK");
  const std::string indexPath = ScratchPath("d.ARI");
  WriteWholeFile(documentPath, document);
  WriteWholeFile(makePath, makeFile);
  RemoveFile(indexPath);

  Contents = ContentsState{};
  const PathName documentName = documentPath;
  const PathName indexName = indexPath;
  // Built first, so that opening finds it current and draws no wait box.
  FUZZ_CHECK(BuildLineIndex(documentName, indexName), "the index could not be built");
  FUZZ_CHECK(OpenIndexedDocument(documentName, indexName), "the index could not be opened");
  Driver.MakeFileName = makePath;
  FUZZ_CHECK(OpenMakeFile(), "the make file could not be opened");

  RunMakeFile();
  CheckTable(LineIndex.LineCount, makeFile, document);

  CloseTextReader(Driver.MakeFile);
  CloseIndexedDocument();
  return 0;
}
