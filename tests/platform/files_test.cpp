#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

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

  ASSERT_EQ(CreateFile("/dev/full", handle), kIoOk);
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

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Writes `bytes` through a replacement of `target` and puts it in place.
IoError ReplaceWith(const std::string& target, const std::string& bytes) {
  OutputFile file;
  IoError error = CreateReplacement(target, file);
  if (error == kIoOk) error = WriteBytes(file.Handle, bytes.data(), bytes.size());
  if (error == kIoOk) error = CloseOutputFile(file);
  if (error == kIoOk) return PutOutputFileInPlace(file);
  DiscardOutputFile(file);
  return error;
}

TEST(FileLayer, ReplacementAppearsOnlyWhenCompleteAndKeepsThePermissionBits) {
  TempDir dir;
  const std::string target = dir / "REPORT.ARI";
  for (const mode_t mode : {0600, 0640, 0400, 0}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    OutputFile file;
    ASSERT_EQ(CreateReplacement(target, file), kIoOk);
    ASSERT_EQ(WriteBytes(file.Handle, "new", 3), kIoOk);
    // Where the file system makes files without a name, nothing shows yet.
    EXPECT_EQ(ListDir(dir.Path()).size(), file.TemporaryName.empty() ? 1u : 2u);
    ASSERT_EQ(CloseOutputFile(file), kIoOk);
    // Closed, it still has no name: it gets one only on its way into place.
    EXPECT_EQ(ListDir(dir.Path()).size(), file.TemporaryName.empty() ? 1u : 2u);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);  // readable, also when the tests run as a user
    EXPECT_EQ(ReadFileBytes(target), "old");
    ASSERT_EQ(PutOutputFileInPlace(file), kIoOk);
    EXPECT_EQ(ModeOf(target), mode);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"REPORT.ARI"});
  }

  // A file that was not there gets what any newly created file gets.
  const std::string fresh = dir / "NEW.ARD";
  ASSERT_EQ(ReplaceWith(fresh, "made"), kIoOk);
  EXPECT_EQ(ReadFileBytes(fresh), "made");
  EXPECT_EQ(ModeOf(fresh), 0666 & ~CurrentUmask());
}

// A replacement's data is sent to the disk in steps as it is written; a
// file written in place is left to the system.
TEST(FileLayer, ReplacementIsWrittenOutAsItComes) {
  TempDir dir;
  const std::string target = dir / "big.txt";
  WriteFileBytes(target, "old");
  const std::string block(1024 * 1024, 'x');
  OutputFile file;
  ASSERT_EQ(CreateReplacement(target, file), kIoOk);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(WriteOutputBytes(file, block.data(), block.size()), kIoOk);
  }
  EXPECT_EQ(file.Written, 20u * block.size());
  EXPECT_EQ(file.WriteOutStarted, 16u * block.size());  // two steps of 8 MiB
  ASSERT_EQ(CloseOutputFile(file), kIoOk);
  ASSERT_EQ(PutOutputFileInPlace(file), kIoOk);
  EXPECT_EQ(ReadFileBytes(target).size(), 20u * block.size());

  OutputFile inPlace;
  ASSERT_EQ(CreateFile(dir / "new.txt", inPlace.Handle), kIoOk);
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(WriteOutputBytes(inPlace, block.data(), block.size()), kIoOk);
  }
  EXPECT_EQ(inPlace.WriteOutStarted, 0u);
  EXPECT_EQ(CloseFile(inPlace.Handle), kIoOk);
  EXPECT_EQ(ReadFileBytes(dir / "new.txt").size(), 9u * block.size());

  FileHandle full = kNoFile;
  ASSERT_EQ(CreateFile("/dev/full", full), kIoOk);
  OutputFile device;
  device.Handle = full;
  EXPECT_EQ(WriteOutputBytes(device, "abc", 3), kIoWriteIncomplete);
  CloseFile(full);
}

// The number of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A file as a run writing a replacement marks it, for `pid`.
bool WriteMarked(const std::string& path, pid_t pid) {
  WriteFileBytes(path, "left");
  const std::string value = std::to_string(pid);
  return setxattr(path.c_str(), "user.textdocs.writer", value.data(), value.size(), 0) == 0;
}

// A kill -9 at the moment of a rename leaves the replacement under its
// temporary name; the next replacement of the same file removes it, and
// nothing that a running process or somebody else may still use.
TEST(FileLayer, ReplacementLeftByAKilledRunIsRemovedByTheNext) {
  TempDir dir;
  const std::string target = dir / "DOC.ARI";
  WriteFileBytes(target, "old");
  const pid_t ended = EndedProcess();
  if (!WriteMarked(dir / "DOC.ARI.aB3dE9", ended)) GTEST_SKIP() << "no user attributes here";
  ASSERT_TRUE(WriteMarked(dir / "DOC.ARI.Zz9Yy8", getppid()));     // its process still runs
  ASSERT_TRUE(WriteMarked(dir / "DOC.ARI.ab", ended));             // not a temporary name
  ASSERT_TRUE(WriteMarked(dir / "DOC.ARI.c-d_e.", ended));         // not one either
  ASSERT_TRUE(WriteMarked(dir / "DOC.ARD.aB3dE9", ended));         // another file's
  WriteFileBytes(dir / "DOC.ARI.xYz123", "a file of the user's");  // no mark

  OutputFile file;
  ASSERT_EQ(CreateReplacement(target, file), kIoOk);
  char mark[24] = {};
  ASSERT_GT(fgetxattr(file.Handle, "user.textdocs.writer", mark, sizeof mark - 1), 0);
  EXPECT_EQ(std::string(mark), std::to_string(getpid()));
  ASSERT_EQ(WriteBytes(file.Handle, "new", 3), kIoOk);
  ASSERT_EQ(CloseOutputFile(file), kIoOk);
  ASSERT_EQ(PutOutputFileInPlace(file), kIoOk);

  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_LT(getxattr(target.c_str(), "user.textdocs.writer", mark, sizeof mark), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DOC.ARD.aB3dE9", "DOC.ARI", "DOC.ARI.Zz9Yy8",
                                             "DOC.ARI.ab", "DOC.ARI.c-d_e.", "DOC.ARI.xYz123"}));
}

TEST(FileLayer, DiscardedReplacementLeavesTheTargetAlone) {
  TempDir dir;
  const std::string target = dir / "REPORT.ARD";
  WriteFileBytes(target, "old");
  for (const bool closed : {false, true}) {
    OutputFile file;
    ASSERT_EQ(CreateReplacement(target, file), kIoOk);
    ASSERT_EQ(WriteBytes(file.Handle, "half", 4), kIoOk);
    if (closed) {
      // Closed and then given up: the rename never comes. It gets a name
      // only on its way into place, so a kill now leaves nothing either.
      ASSERT_EQ(CloseOutputFile(file), kIoOk);
      EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"REPORT.ARD"});
    }
    DiscardOutputFile(file);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"REPORT.ARD"});
  }
}

// The temporary name keeps to the system's limits: a target whose own name
// is as long as a name may be still gets its replacement.
TEST(FileLayer, ReplacementOfTheLongestNames) {
  TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 3500) {
    folder += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  }
  const std::string longest = folder + "/" + std::string(NAME_MAX - 4, 'n') + ".ARI";
  WriteFileBytes(longest, "old");
  ASSERT_EQ(ReplaceWith(longest, "new"), kIoOk);
  EXPECT_EQ(ReadFileBytes(longest), "new");
  EXPECT_EQ(ListDir(folder).size(), 1u);

  FileHandle handle = kNoFile;
  EXPECT_EQ(OpenForReading(folder + "/" + std::string(NAME_MAX + 1, 'n'), handle), kIoPathNotFound);
  OutputFile file;
  EXPECT_EQ(CreateOutputFile(dir.Path() + std::string(PATH_MAX, '/') + "x", file), kIoPathNotFound);
}

TEST(FileLayer, OutputFileReplacesOnlyARegularFileOfOneLink) {
  TempDir dir;
  WriteFileBytes(dir / "single", "old");
  WriteFileBytes(dir / "linked", "old");
  ASSERT_EQ(link((dir / "linked").c_str(), (dir / "second link").c_str()), 0);
  WriteFileBytes(dir / "pointed", "old");
  ASSERT_EQ(symlink("pointed", (dir / "symlink").c_str()), 0);
  struct Case {
    std::string Name;
    std::string Replaced;  // "" when written in place
  } const cases[] = {
      {dir / "single", dir / "single"},
      {dir / "new", ""},
      {dir / "linked", ""},
      {dir / "symlink", std::filesystem::canonical(dir / "pointed").string()},
      {"/dev/null", ""},
  };
  for (const Case& c : cases) {
    OutputFile file;
    ASSERT_EQ(CreateOutputFile(c.Name, file), kIoOk) << c.Name;
    EXPECT_EQ(file.Target, c.Replaced) << c.Name;
    ASSERT_EQ(WriteBytes(file.Handle, "new", 3), kIoOk);
    ASSERT_EQ(CloseOutputFile(file), kIoOk);
    ASSERT_EQ(PutOutputFileInPlace(file), kIoOk);
    if (c.Name != "/dev/null") {
      EXPECT_EQ(ReadFileBytes(c.Name), "new") << c.Name;
    }
  }
  // In place, every link sees the new bytes; through a symbolic link the
  // file it points to is replaced and the link stays a link.
  EXPECT_EQ(ReadFileBytes(dir / "second link"), "new");
  struct stat info {};
  ASSERT_EQ(lstat((dir / "symlink").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "pointed"), "new");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"linked", "new", "pointed",
                                                           "second link", "single", "symlink"}));
}

TEST(FileLayer, TimesAreComparedAtFullResolution) {
  struct Case {
    FileStamp A, B;
    bool NotEarlier;
  } const cases[] = {
      {{100, 5}, {100, 5}, true},         {{100, 6}, {100, 5}, true},
      {{100, 4}, {100, 5}, false},        {{101, 0}, {100, 999999999}, true},
      {{99, 999999999}, {100, 0}, false}, {{-1, 0}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StampNotEarlier(c.A, c.B), c.NotEarlier)
        << c.A.Seconds << "." << c.A.Nanoseconds << " against " << c.B.Seconds << "."
        << c.B.Nanoseconds;
  }

  TempDir dir;
  WriteFileBytes(dir / "f", "x");
  const timespec times[2] = {{1000, 123456789}, {1000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  FileHandle handle = kNoFile;
  ASSERT_EQ(OpenForReading(dir / "f", handle), kIoOk);
  FileTimes got;
  ASSERT_EQ(GetFileTimes(handle, got), kIoOk);
  EXPECT_EQ(got.LastWrite.Seconds, 1000);
  EXPECT_EQ(got.LastWrite.Nanoseconds, 123456789);
  // Setting the times is itself a status change, made now.
  EXPECT_GT(got.StatusChange.Seconds, 1000);
  CloseFile(handle);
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
  ASSERT_EQ(CreateFile("/dev/full", full), kIoOk);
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

  // A replacement is named after the file it is built to replace.
  OutputFile replacement;
  ClearFileFailure();
  EXPECT_NE(CreateReplacement(dir / "no-dir/REPORT.ARI", replacement), kIoOk);
  EXPECT_EQ(FailureText(LastFileFailure()), dir / "no-dir/REPORT.ARI: No such file or directory");
  ASSERT_EQ(CreateReplacement(dir / "REPORT.ARI", replacement), kIoOk);
  ASSERT_EQ(CloseOutputFile(replacement), kIoOk);
  ASSERT_EQ(mkdir((dir / "REPORT.ARI").c_str(), 0755), 0);  // now nothing can be moved over it
  ClearFileFailure();
  EXPECT_NE(PutOutputFileInPlace(replacement), kIoOk);
  EXPECT_EQ(FailureText(LastFileFailure()), dir / "REPORT.ARI: Is a directory");
}

}  // namespace
