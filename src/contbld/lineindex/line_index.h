// The line index (".ARI"): 4-byte little-endian records, record k holding
// the byte offset of line k+1 of the document. Built when it is not
// current, then kept open with the document for the line fetch.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "textutil/short_string.h"

struct LineIndexState {
  std::uint16_t LineCount = 0;  // records in the index minus one, at most 65,535
  FileHandle DocumentFile = kNoFile;
  FileHandle IndexFile = kNoFile;
};
extern LineIndexState LineIndex;

// Makes the index current (rebuilding it under a wait box when needed),
// opens the document and the index and sets LineCount. False on failure,
// after the alert of a failed build where there was one.
bool OpenIndexedDocument(const ShortString<80>& documentName, const ShortString<80>& indexName);

// Writes the line index of the named document beside it, through a
// temporary file that replaces the index only when complete.
bool BuildLineIndex(const ShortString<80>& documentName);

// The text of line n (at most 79 bytes, up to the first CR); the empty text
// for a number outside 1..LineCount+1.
ShortString<80> FetchLine(std::uint16_t n);
// Up to 80 bytes from an offset of the document, up to the first CR.
ShortString<80> ReadLineAt(FileHandle document, std::uint32_t offset);
