// The line index (".ARI"): 4-byte little-endian records, record k holding
// the byte offset of line k+1 of the document. Built when it is not
// current, then kept open with the document for the line fetch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "textutil/short_string.h"

enum class IndexBuild { kNotNeeded, kRebuilt, kFailed };

struct LineIndexState {
  std::uint16_t LineCount = 0;  // records in the index minus one, at most 65,535
  FileHandle DocumentFile = kNoFile;
  FileHandle IndexFile = kNoFile;
  IndexBuild Build = IndexBuild::kNotNeeded;  // what OpenIndexedDocument did to the index
};
extern LineIndexState LineIndex;

// Makes the index current (rebuilding it under a wait box when needed),
// opens the document and the index and sets LineCount. False on failure,
// after the alert of a failed build where there was one; the file layer's
// last failure then says what failed and why.
bool OpenIndexedDocument(const PathName& documentName, const PathName& indexName);

// Writes the line index of the named document into the named index (the
// driver names it: the document's full path with ".ARI"). The new index is
// written beside the old one and replaces it only when complete, keeping
// its permission bits; a failed or killed build leaves no temporary file and
// an old index as it was. An index that may not be replaced (write
// protected, a directory, the document itself) fails the build.
bool BuildLineIndex(const PathName& documentName, const PathName& indexName);
// The ways the build can find the CRs of the document, 64 bytes at a time;
// all give the same index. kFastest takes AVX2 where the processor has it,
// else SSE2; kSse2 takes SSE2 on any x86-64 processor (elsewhere the
// portable form); kPortable takes plain code, which every processor runs.
enum class CrSearch { kFastest, kSse2, kPortable };

// The same, reading the document `blockSize` bytes at a time (1 up to a
// fixed capacity) and finding its CRs as `search` says; the index depends
// on neither.
bool BuildLineIndexInBlocks(const PathName& documentName, const PathName& indexName,
                            std::size_t blockSize, CrSearch search);

// Closes the document and then the index, where open.
void CloseIndexedDocument();

// The text of line n (at most 79 bytes, up to the first CR); the empty text
// for a number outside 1..LineCount+1.
ShortString<80> FetchLine(std::uint16_t n);
// Up to 80 bytes from an offset of the document, up to the first CR.
ShortString<80> ReadLineAt(FileHandle document, std::uint32_t offset);
