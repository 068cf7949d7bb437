// Text files, read a line at a time and written with CR LF line ends.
//
// Reading: a line ends at a CR (13); an LF right after it belongs to the
// line end, an LF anywhere else is an ordinary byte of the line. Byte 26
// (Ctrl-Z), like the physical end, ends the file. A line longer than the
// receiving text is cut to its capacity and the rest of the line skipped.
// At the end of the file TextEof is true and a further read gives an empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "textutil/short_string.h"

inline constexpr std::size_t kTextBufferSize = 64 * 1024;

struct TextFileReader {
  FileHandle Handle = kNoFile;
  std::size_t Pos = 0;
  std::size_t Filled = 0;
  bool Ended = false;  // the physical end or a Ctrl-Z has been reached
  unsigned char Buffer[kTextBufferSize];
};

struct TextFileWriter {
  FileHandle Handle = kNoFile;
  std::size_t Used = 0;
  unsigned char Buffer[kTextBufferSize];
};

// Opens an existing file for reading only.
IoError OpenTextForReading(TextFileReader& reader, std::string_view name);
IoError TextEof(TextFileReader& reader, bool& eof);
// Reads one line, keeping at most `capacity` bytes of it in `line`.
IoError ReadTextLine(TextFileReader& reader, std::string& line, std::size_t capacity);
template <std::size_t N>
IoError ReadTextLine(TextFileReader& reader, ShortString<N>& line) {
  std::string text;
  const IoError error = ReadTextLine(reader, text, N);
  line = ShortString<N>(text);
  return error;
}
IoError CloseTextReader(TextFileReader& reader);

// Writes through a handle that is already open, such as a temporary file.
void AttachTextWriter(TextFileWriter& writer, FileHandle handle);
IoError WriteText(TextFileWriter& writer, std::string_view text);
IoError WriteTextLine(TextFileWriter& writer, std::string_view text);  // text, then CR LF
IoError FlushTextWriter(TextFileWriter& writer);
// Writes what is buffered, then closes. The handle is released on every path.
IoError CloseTextWriter(TextFileWriter& writer);
