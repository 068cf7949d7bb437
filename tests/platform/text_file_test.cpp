#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_support.h"

namespace {

// Reads the whole file the way the programs do: lines while not at the end.
std::vector<std::string> ReadLines(const std::string& path, std::size_t capacity) {
  auto reader = std::make_unique<TextFileReader>();
  EXPECT_EQ(OpenTextForReading(*reader, path), kIoOk);
  std::vector<std::string> lines;
  bool eof = false;
  while (TextEof(*reader, eof) == kIoOk && !eof) {
    std::string line;
    EXPECT_EQ(ReadTextLine(*reader, line, capacity), kIoOk);
    lines.push_back(line);
  }
  // Past the end a read gives an empty line.
  std::string after = "x";
  EXPECT_EQ(ReadTextLine(*reader, after, capacity), kIoOk);
  EXPECT_EQ(after, "");
  EXPECT_EQ(CloseTextReader(*reader), kIoOk);
  return lines;
}

TEST(TextFileReader, LineEndsCtrlZAndCapacity) {
  struct Case {
    const char* label;
    std::string bytes;
    std::size_t capacity;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", 80, {}},
      {"CR LF lines", "a\r\nb\r\n", 80, {"a", "b"}},
      {"last line without CR", "a\r\nb", 80, {"a", "b"}},
      {"bare CR ends a line", "a\rb", 80, {"a", "b"}},
      {"bare LF is content", "a\nb\r\n", 80, {"a\nb"}},
      {"LF LF after CR: the second is content", "a\r\n\nb", 80, {"a", "\nb"}},
      {"CR CR gives an empty line", "a\r\rb", 80, {"a", "", "b"}},
      {"empty lines", "\r\n\r\n", 80, {"", ""}},
      {"Ctrl-Z ends the file",
       "ab\x1a"
       "cd\r\nef",
       80,
       {"ab"}},
      {"Ctrl-Z at a line start",
       "ab\r\n\x1a"
       "cd",
       80,
       {"ab"}},
      {"long line cut, rest skipped", "abcdef\r\nxy", 3, {"abc", "xy"}},
      {"other bytes kept", std::string("\0\t\xff", 3), 80, {std::string("\0\t\xff", 3)}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFileBytes(dir / "file", c.bytes);
    EXPECT_EQ(ReadLines(dir / "file", c.capacity), c.lines) << c.label;
  }
}

TEST(TextFileReader, LineEndAcrossTheBufferBoundary) {
  TempDir dir;
  // The CR is the last byte of the first buffer load and the LF the first of the next.
  const std::string first(kTextBufferSize - 1, 'x');
  WriteFileBytes(dir / "file", first + "\r\nnext\r\n");
  const std::vector<std::string> lines = ReadLines(dir / "file", kTextBufferSize);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "next");
}

// A writer on a file created anew (or emptied), as the programs write a target.
IoError CreateTextFile(TextFileWriter& writer, const std::string& name) {
  FileHandle handle = kNoFile;
  const IoError error = CreateFile(name, handle);
  AttachTextWriter(writer, handle);
  return error;
}

TEST(TextFileWriter, WritesLinesWithCrLfAndReportsAFullDisk) {
  TempDir dir;
  auto writer = std::make_unique<TextFileWriter>();
  ASSERT_EQ(CreateTextFile(*writer, dir / "out"), kIoOk);
  const std::string big(kTextBufferSize + 10, 'y');
  EXPECT_EQ(WriteTextLine(*writer, "one"), kIoOk);
  EXPECT_EQ(WriteText(*writer, big), kIoOk);
  EXPECT_EQ(WriteTextLine(*writer, ""), kIoOk);
  EXPECT_EQ(CloseTextWriter(*writer), kIoOk);
  EXPECT_EQ(ReadFileBytes(dir / "out"), "one\r\n" + big + "\r\n");

  ASSERT_EQ(CreateTextFile(*writer, "/dev/full"), kIoOk);
  EXPECT_EQ(WriteTextLine(*writer, "lost"), kIoOk);  // still in the buffer
  EXPECT_EQ(CloseTextWriter(*writer), kIoWriteIncomplete);
  EXPECT_EQ(writer->Handle, kNoFile);
}

}  // namespace
