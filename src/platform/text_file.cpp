/*
 * Buffers text-file input and output in 64 KiB blocks on the file layer's handles. Reading goes
 * through FillIfEmpty and PeekByte: they refill only when Pos reaches Filled, and they latch Ended
 * at the physical end or at a Ctrl-Z. ReadTextLine copies runs of bytes straight out of the
 * buffer. Writing appends to Buffer and flushes when it is full, on FlushTextWriter, and on close.
 */
#include "platform/text_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kEndOfFileMark = 26;

// Makes sure at least one byte is buffered unless the file has ended.
IoError FillIfEmpty(TextFileReader& reader) {
  // Once Ended is set no further read is made, so a Ctrl-Z in mid-file hides every byte after it.
  if (reader.Ended || reader.Pos < reader.Filled) return kIoOk;
  std::size_t got = 0;
  const IoError error = ReadBytes(reader.Handle, reader.Buffer, kTextBufferSize, got);
  if (error != kIoOk) return error;
  reader.Pos = 0;
  reader.Filled = got;
  if (got == 0) reader.Ended = true;
  return kIoOk;
}

// The next byte, or -1 at the end of the file (physical or Ctrl-Z); not taken.
IoError PeekByte(TextFileReader& reader, int& byte) {
  byte = -1;
  const IoError error = FillIfEmpty(reader);
  if (error != kIoOk) return error;
  if (reader.Ended) return kIoOk;
  // The Ctrl-Z stays in the buffer; Ended alone keeps later peeks from reaching it.
  if (reader.Buffer[reader.Pos] == kEndOfFileMark) {
    reader.Ended = true;
    return kIoOk;
  }
  byte = reader.Buffer[reader.Pos];
  return kIoOk;
}

}  // namespace

IoError OpenTextForReading(TextFileReader& reader, std::string_view name) {
  reader.Pos = reader.Filled = 0;
  reader.Ended = false;
  return OpenForReading(name, reader.Handle);
}

IoError TextEof(TextFileReader& reader, bool& eof) {
  int byte = -1;
  const IoError error = PeekByte(reader, byte);
  eof = byte < 0;
  return error;
}

IoError ReadTextLine(TextFileReader& reader, std::string& line, std::size_t capacity) {
  line.clear();
  for (;;) {
    int byte = -1;
    IoError error = PeekByte(reader, byte);
    if (error != kIoOk || byte < 0) return error;
    // Take the run of ordinary bytes in the buffer at once.
    const unsigned char* start = reader.Buffer + reader.Pos;
    const unsigned char* end = reader.Buffer + reader.Filled;
    const unsigned char* stop = start;
    while (stop < end && *stop != kCarriageReturn && *stop != kEndOfFileMark) ++stop;
    const std::size_t run = static_cast<std::size_t>(stop - start);
    // Bytes past capacity are dropped, but Pos still moves past them, so an overlong line is
    // skipped to its end: capacity 5 and "abcdefg" followed by CR keep "abcde".
    if (line.size() < capacity) {
      line.append(reinterpret_cast<const char*>(start), std::min(run, capacity - line.size()));
    }
    reader.Pos += run;
    // The run reached the end of the buffer without a CR, so the buffer is refilled and the same
    // line goes on.
    if (stop == end) continue;
    if (*stop == kEndOfFileMark) {
      reader.Ended = true;
      return kIoOk;
    }
    ++reader.Pos;  // the CR
    // Peeking for the LF may refill the buffer; a CR as the last byte of the file ends the line
    // with nothing more taken.
    error = PeekByte(reader, byte);
    if (error == kIoOk && byte == kLineFeed) ++reader.Pos;
    return error;
  }
}

IoError CloseTextReader(TextFileReader& reader) {
  const FileHandle handle = reader.Handle;
  reader.Handle = kNoFile;
  return handle == kNoFile ? kIoOk : CloseFile(handle);
}

void AttachTextWriter(TextFileWriter& writer, FileHandle handle) {
  writer.Used = 0;
  writer.Handle = handle;
}

IoError FlushTextWriter(TextFileWriter& writer) {
  const std::size_t used = writer.Used;
  // Used is cleared before the write, so after a failed flush the buffered bytes are discarded and
  // not written again.
  writer.Used = 0;
  return used == 0 ? kIoOk : WriteBytes(writer.Handle, writer.Buffer, used);
}

IoError WriteText(TextFileWriter& writer, std::string_view text) {
  while (!text.empty()) {
    if (writer.Used == kTextBufferSize) {
      const IoError error = FlushTextWriter(writer);
      if (error != kIoOk) return error;
    }
    const std::size_t taken = std::min(text.size(), kTextBufferSize - writer.Used);
    std::memcpy(writer.Buffer + writer.Used, text.data(), taken);
    writer.Used += taken;
    text.remove_prefix(taken);
  }
  return kIoOk;
}

IoError WriteTextLine(TextFileWriter& writer, std::string_view text) {
  const IoError error = WriteText(writer, text);
  return error != kIoOk ? error : WriteText(writer, "\r\n");
}

IoError CloseTextWriter(TextFileWriter& writer) {
  const IoError flushed = FlushTextWriter(writer);
  const FileHandle handle = writer.Handle;
  writer.Handle = kNoFile;
  const IoError closed = handle == kNoFile ? kIoOk : CloseFile(handle);
  // A flush failure is reported ahead of a close failure, but the handle is closed either way.
  return flushed != kIoOk ? flushed : closed;
}
