#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/file_failure.h"
#include "support/test_support.h"

namespace {

IoError OpenError(const std::string& name) {
  FileHandle handle = kNoFile;
  const IoError error = OpenForReading(name, handle);
  if (handle != kNoFile) CloseFile(handle);
  return error;
}

TEST(FileLayer, OpenFailuresGiveTheirNumbers) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  mkdir((dir / "folder").c_str(), 0755);
  EXPECT_EQ(OpenError(dir / "plain"), kIoOk);
  EXPECT_EQ(OpenError(dir / "missing"), kIoFileNotFound);
  EXPECT_EQ(OpenError(dir / "no-such-dir/file"), kIoPathNotFound);
  EXPECT_EQ(OpenError(dir / "plain/file"), kIoPathNotFound);  // a file where a directory is needed
  EXPECT_EQ(OpenError(dir / "folder"), kIoAccessDenied);      // a directory where a file is needed
  EXPECT_EQ(OpenError(""), kIoFileNotFound);

  // A named pipe is no file to read as a document: refused at once, not
  // waited on until a writer comes. Read as a stream it is taken.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
  EXPECT_EQ(OpenError(dir / "pipe"), kIoAccessDenied);
  EXPECT_EQ(OpenError("/dev/null"), kIoAccessDenied);
  FileHandle stream = kNoFile;
  EXPECT_EQ(OpenStreamForReading("/dev/null", stream), kIoOk);
  CloseFile(stream);

  FileHandle handle = kNoFile;
  EXPECT_EQ(CreateFile(dir / "no-such-dir/new", handle), kIoPathNotFound);
  EXPECT_EQ(CreateFile(dir / "folder", handle), kIoAccessDenied);
}

TEST(FileLayer, TooManyOpenFilesIsFour) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  const std::string name = dir / "plain";
  const auto openWithNoDescriptorsLeft = [&name] {
    const rlimit limit{3, 3};  // standard input, output and error use them all
    setrlimit(RLIMIT_NOFILE, &limit);
    _exit(OpenError(name));
  };
  EXPECT_EXIT(openWithNoDescriptorsLeft(), testing::ExitedWithCode(kIoTooManyOpenFiles), "");
}

TEST(FileLayer, ShortReadAndFullDisk) {
  TempDir dir;
  WriteFileBytes(dir / "three", "abc");
  FileHandle handle = kNoFile;
  ASSERT_EQ(OpenForReading(dir / "three", handle), kIoOk);
  char buffer[8];
  std::size_t got = 0;
  EXPECT_EQ(ReadBytesAt(handle, 1, buffer, 4, got), kIoOk);  // only two are there
  EXPECT_EQ(std::string(buffer, got), "bc");
  EXPECT_EQ(ReadBytesAt(handle, 3, buffer, 4, got), kIoOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadBytesAt(handle, 1000, buffer, 4, got), kIoOk);
  EXPECT_EQ(got, 0u);
  std::uint64_t size = 0;
  EXPECT_EQ(FileSize(handle, size), kIoOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(CloseFile(handle), kIoOk);

  ASSERT_EQ(OpenForReadWrite("/dev/full", handle), kIoOk);
  EXPECT_EQ(WriteBytes(handle, "abc", 3), kIoWriteIncomplete);
  CloseFile(handle);
}

TEST(FileLayer, LastWriteTimeIsPackedLocalTime) {
  TempDir dir;
  const std::string name = dir / "dated";
  WriteFileBytes(name, "x");
  const char* oldZone = std::getenv("TZ");
  const std::string savedZone = oldZone != nullptr ? oldZone : "";
  setenv("TZ", "UTC", 1);
  tzset();

  struct Case {
    const char* label;
    std::tm when;
    std::uint32_t packed;
  };
  // tm fields: sec, min, hour, mday, mon (0-based), year - 1900
  const Case cases[] = {
      {"1994-10-07 10:15:59",
       {59, 15, 10, 7, 9, 94, 0, 0, 0, 0, nullptr},
       ((14u << 9 | 10u << 5 | 7u) << 16) | (10u << 11 | 15u << 5 | 29u)},
      {"1980-01-01 00:00:00",
       {0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr},
       ((0u << 9 | 1u << 5 | 1u) << 16)},
      {"2107-12-31 23:59:58",
       {58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr},
       ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u)},
      {"1979 cannot be packed", {0, 0, 12, 31, 11, 79, 0, 0, 0, 0, nullptr}, 0},
  };
  for (const Case& c : cases) {
    std::tm when = c.when;
    const std::time_t seconds = timegm(&when);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    FileHandle handle = kNoFile;
    ASSERT_EQ(OpenForReading(name, handle), kIoOk);
    std::uint32_t packed = 1;
    EXPECT_EQ(LastWriteTime(handle, packed), kIoOk);
    EXPECT_EQ(packed, c.packed) << c.label;
    CloseFile(handle);
  }
  if (oldZone != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FileLayer, TemporaryFileBesideIsUniqueAndRenamedInPlace) {
  TempDir dir;
  const std::string target = dir / "REPORT.ARI";
  WriteFileBytes(target, "old");
  FileHandle first = kNoFile, second = kNoFile;
  std::string firstName, secondName;
  ASSERT_EQ(CreateTemporaryBeside(target, first, firstName), kIoOk);
  ASSERT_EQ(CreateTemporaryBeside(target, second, secondName), kIoOk);
  EXPECT_NE(firstName, secondName);
  EXPECT_EQ(firstName.rfind(dir.Path() + "/REPORT.ARI.", 0), 0u) << firstName;
  struct stat info {};
  ASSERT_EQ(stat(firstName.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  ASSERT_EQ(WriteBytes(first, "new", 3), kIoOk);
  ASSERT_EQ(CloseFile(first), kIoOk);
  CloseFile(second);
  RemoveFile(secondName);
  ASSERT_EQ(RenameFile(firstName, target), kIoOk);
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"REPORT.ARI"});
}

TEST(FileLayer, SameFileThroughLinks) {
  TempDir dir;
  WriteFileBytes(dir / "a", "x");
  WriteFileBytes(dir / "b", "x");
  ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "soft").c_str()), 0);
  EXPECT_TRUE(IsSameFile(dir / "a", dir / "hard"));
  EXPECT_TRUE(IsSameFile(dir / "soft", dir / "a"));
  EXPECT_TRUE(IsSameFile(dir / "a", dir.Path() + "/./a"));
  EXPECT_FALSE(IsSameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(IsSameFile(dir / "a", dir / "missing"));
}

TEST(FileLayer, ExpandPathResolvesDotsTextually) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = std::string(cwd) == "/" ? "" : std::string(cwd);
  struct Case {
    std::string name, expanded;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt"},
      {"/a/./b/../c.txt", "/a/c.txt"},
      {"/../x", "/x"},
      {"//a//b", "/a/b"},
      {"/a/b/", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"REPORT", here + "/REPORT"},
      {"dir/../Report.Txt", here + "/Report.Txt"},
      {"", here + "/"},
      {"name with blanks.doc", here + "/name with blanks.doc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.name), c.expanded) << c.name;
}

// Every failure is noted with the file's name and the system's reason, so
// that a message can say what failed and why.
TEST(FileFailures, EachFailureNamesTheFileAndTheReason) {
  TempDir dir;
  WriteFileBytes(dir / "plain", "x");
  mkdir((dir / "folder").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
  const auto openFailure = [](const std::string& name) {
    ClearFileFailure();
    FileHandle handle = kNoFile;
    if (OpenForReading(name, handle) == kIoOk) CloseFile(handle);
    return HasFileFailure() ? FailureText(LastFileFailure()) : std::string("(none)");
  };
  EXPECT_EQ(openFailure(dir / "plain"), "(none)");
  EXPECT_EQ(openFailure(dir / "missing"), dir / "missing: No such file or directory");
  EXPECT_EQ(openFailure(dir / "plain/x"), dir / "plain/x: Not a directory");
  EXPECT_EQ(openFailure(dir / "folder"), dir / "folder: Is a directory");
  EXPECT_EQ(openFailure(dir / "pipe"), dir / "pipe: not a regular file");
  EXPECT_EQ(openFailure(""), ": No such file or directory");
  EXPECT_TRUE(IsMissingFile(LastFileFailure()));
  // A name with control bytes is shown without them.
  EXPECT_EQ(openFailure(dir / "bell\x07"), dir / "bell\\x07: No such file or directory");

  // An operation on an open file names it by the name it was opened under.
  FileHandle full = kNoFile;
  ASSERT_EQ(OpenForReadWrite("/dev/full", full), kIoOk);
  ClearFileFailure();
  EXPECT_EQ(WriteBytes(full, "abc", 3), kIoWriteIncomplete);
  EXPECT_EQ(FailureText(LastFileFailure()), "/dev/full: No space left on device");
  EXPECT_FALSE(IsMissingFile(LastFileFailure()));
  CloseFile(full);

  FileHandle readOnly = kNoFile;
  ASSERT_EQ(OpenForReading(dir / "plain", readOnly), kIoOk);
  ClearFileFailure();
  EXPECT_NE(WriteBytes(readOnly, "abc", 3), kIoOk);
  EXPECT_EQ(FailureText(LastFileFailure()), dir / "plain: Bad file descriptor");
  CloseFile(readOnly);

  // A temporary file is named after the file it is built to replace.
  FileHandle temporary = kNoFile;
  std::string temporaryName;
  ClearFileFailure();
  EXPECT_NE(CreateTemporaryBeside(dir / "no-dir/REPORT.ARI", temporary, temporaryName), kIoOk);
  EXPECT_EQ(FailureText(LastFileFailure()), dir / "no-dir/REPORT.ARI: No such file or directory");

  ClearFileFailure();
  EXPECT_NE(RenameFile(dir / "plain", dir / "no/such/place"), kIoOk);
  EXPECT_EQ(FailureText(LastFileFailure()), dir / "no/such/place: No such file or directory");
}

}  // namespace
