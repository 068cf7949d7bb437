// plaintxt end to end on what lies around the conversion: names of any
// length, an old target that is replaced only when the new one is complete
// and keeps its permissions, targets written in place, and standard
// descriptors that were closed at start.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "support/long_names.h"
#include "support/test_support.h"

namespace {

const std::string kSource = "one\rtwo\nthree\r\n";
const std::string kConverted = "one\r\ntwo\r\nthree\r\n";
const std::string kOld = "an earlier conversion\r\n";

RunResult Plaintxt(const std::vector<std::string>& args, const std::string& folder,
                   const std::vector<std::string>& prefix = {}) {
  RunOptions options;
  options.WorkDir = folder;
  options.Prefix = prefix;
  return RunProgram(PlaintxtBinary(), args, options);
}

bool HoldsReport(const RunResult& run, int number) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "Runtime error %03d at 0071:[0-9A-F]{4}\\.", number);
  return std::regex_search(run.Stderr, std::regex(pattern));
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The full path of a name relative to `folder`.
std::size_t FullLength(const TempDir& dir, const std::string& name) {
  return dir.Path().size() + 1 + name.size();
}

TEST(PlaintxtFiles, NamesOfAnyLengthReachTheFileSystemWhole) {
  for (const std::size_t length : {79, 80, 81, 93, 255, 1000, 4000}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string source = MakeLongName(dir.Path(), length, ".dat");
    const std::string target = MakeLongName(dir.Path(), length, ".txt");
    ASSERT_EQ(source.size(), length);
    ASSERT_EQ(target.size(), length);
    WriteFileBytes(dir / source, kSource);
    // What a name cut to 80 bytes would hit: it must stay as it is.
    const std::string cut = target.substr(0, 80);
    if (length > 80 && cut.find('/') == std::string::npos) WriteFileBytes(dir / cut, kOld);

    const RunResult run = Plaintxt({source, target}, dir.Path());
    if (FullLength(dir, target) >= PATH_MAX) {
      EXPECT_EQ(run.ExitCode, 3) << "a full path beyond the system's limit";
      continue;
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / target), kConverted);
    if (length > 80 && cut.find('/') == std::string::npos) {
      EXPECT_EQ(ReadFileBytes(dir / cut), kOld);
    }
    // The progress screen showed the start of each name; the sign-off cleared it.
    EXPECT_EQ(run.Stderr, "PLAINTXT finished.\n");
  }
}

// The screen cuts a name to 80 characters; the file system gets it whole.
// The failure leaves the progress screen up, as the report's background.
TEST(PlaintxtFiles, ProgressScreenShowsTheFirst80CharactersOfAName) {
  TempDir dir;
  WriteFileBytes(dir / "source.dat", std::string(3 * 1024 * 1024, 'x'));
  const std::string target = std::string(80, 'a') + std::string(150, 'b') + ".txt";
  const RunResult run = Plaintxt({"source.dat", target}, dir.Path(),
                                 {"sh", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\""});
  EXPECT_EQ(run.ExitCode, 101) << run.Stderr;
  // 23 columns of label, then the name wraps at the 80th column.
  const std::string shown =
      "    ...to output file: " + std::string(57, 'a') + "\n" + std::string(23, 'a') + "\n";
  EXPECT_NE(run.Stderr.find(shown), std::string::npos) << run.Stderr;
  // The screen shows the first 80 characters; the reason after it names the
  // file whole.
  const std::string reason = "plaintxt: " + target + ": File too large\n";
  ASSERT_TRUE(run.Stderr.ends_with(reason)) << run.Stderr;
  EXPECT_EQ(run.Stderr.substr(0, run.Stderr.size() - reason.size()).find("ab"), std::string::npos)
      << run.Stderr;
  EXPECT_TRUE(PathExists(dir / target));  // a new target keeps what reached the disk
}

// A name the system refuses as too long fails like a path that cannot be
// found, and nothing is written.
TEST(PlaintxtFiles, NamesTooLongForTheSystemAreAPathNotFound) {
  TempDir dir;
  WriteFileBytes(dir / "source.dat", kSource);
  const std::string longComponent = NameBytes('f', NAME_MAX);  // 256 bytes
  const std::string longPath = std::string(PATH_MAX, '/') + "tmp/target.txt";
  const std::vector<std::vector<std::string>> cases = {
      {"source.dat", longComponent},
      {longComponent, "target.txt"},
      {"source.dat", longPath},
      {longPath, "target.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult run = Plaintxt(args, dir.Path());
    EXPECT_EQ(run.ExitCode, 3) << args[0].size() << " and " << args[1].size() << " bytes";
    EXPECT_TRUE(HoldsReport(run, 3)) << run.Stderr;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"source.dat"});
  }
}

TEST(PlaintxtFiles, ReplacedTargetKeepsItsPermissionBits) {
  for (const mode_t mode : {0600, 0640, 0604, 0660}) {
    TempDir dir;
    WriteFileBytes(dir / "source.dat", kSource);
    WriteFileBytes(dir / "target.txt", kOld);
    ASSERT_EQ(chmod((dir / "target.txt").c_str(), mode), 0);
    const ino_t before = StatOf(dir / "target.txt").st_ino;
    const RunResult run = Plaintxt({"source.dat", "target.txt"}, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "target.txt"), kConverted);
    const struct stat after = StatOf(dir / "target.txt");
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_NE(after.st_ino, before) << "written in place, not replaced";
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"source.dat", "target.txt"}));
  }
}

// Root writes any file; the replacement keeps the old owner and group, and
// the bits even of a file no one may read.
TEST(PlaintxtFiles, RootKeepsOwnerGroupAndEveryMode) {
  SKIP_UNLESS_ROOT("to own files as another user");
  for (const mode_t mode : {0400, 0000}) {
    TempDir dir;
    WriteFileBytes(dir / "source.dat", kSource);
    WriteFileBytes(dir / "target.txt", kOld);
    ASSERT_EQ(chown((dir / "target.txt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir / "target.txt").c_str(), mode), 0);
    const RunResult run = Plaintxt({"source.dat", "target.txt"}, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "target.txt"), kConverted);
    const struct stat after = StatOf(dir / "target.txt");
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
  }
}

// As an ordinary user: a target that may not be written is refused with 5
// as before, in a folder that may be written or not; a target that may be
// written where no other file may be put in its place is written in place.
TEST(PlaintxtFiles, UnprivilegedUserAndWriteProtection) {
  SKIP_UNLESS_ROOT("to run as the unprivileged user nobody");
  struct Case {
    const char* What;
    mode_t FolderMode, TargetMode;
    int ExitCode;
  } const cases[] = {
      {"target 600 of root, folder open to all", 0777, 0600, 5},
      {"target 400 of root, folder open to all", 0777, 0400, 5},
      {"target 000 of root, folder open to all", 0777, 0000, 5},
      {"target open to all, folder closed", 0755, 0666, 0},
      // In a sticky folder (/tmp) only the owner may move another file over it.
      {"target open to all in a sticky folder open to all", 01777, 0666, 0},
      {"target 444, folder closed", 0755, 0444, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    const std::string folder = dir / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFileBytes(folder + "/source.dat", kSource);
    WriteFileBytes(folder + "/target.txt", kOld);
    ASSERT_EQ(chmod((folder + "/target.txt").c_str(), c.TargetMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    const ino_t before = StatOf(folder + "/target.txt").st_ino;
    const RunResult run = Plaintxt({"source.dat", "target.txt"}, folder, AsUnprivilegedUser());
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(folder + "/target.txt"), c.ExitCode == 0 ? kConverted : kOld);
    EXPECT_EQ(StatOf(folder + "/target.txt").st_ino, before);
    EXPECT_EQ(StatOf(folder + "/target.txt").st_mode & 07777, c.TargetMode);
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"source.dat", "target.txt"}));
    if (c.ExitCode != 0) {
      EXPECT_TRUE(HoldsReport(run, c.ExitCode)) << run.Stderr;
    }
  }
}

// A full disk part-way through: the report and its number as before, the
// old target whole and no temporary file.
TEST(PlaintxtFiles, FailedConversionLeavesTheOldTargetWhole) {
  TempDir dir;
  WriteFileBytes(dir / "source.dat", std::string(3 * 1024 * 1024, 'x'));
  WriteFileBytes(dir / "target.txt", kOld);
  ASSERT_EQ(chmod((dir / "target.txt").c_str(), 0640), 0);
  // The file size limit makes the write past 1 MiB fail as a full disk would
  // (its signal ignored, as the fault tests of the file layer do).
  const RunResult run = Plaintxt({"source.dat", "target.txt"}, dir.Path(),
                                 {"sh", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\""});
  EXPECT_EQ(run.ExitCode, 101) << run.Stderr;
  EXPECT_TRUE(HoldsReport(run, 101)) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "target.txt"), kOld);
  EXPECT_EQ(StatOf(dir / "target.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"source.dat", "target.txt"}));
}

TEST(PlaintxtFiles, LinksDevicesAndPipesAreWrittenInPlace) {
  TempDir dir;
  WriteFileBytes(dir / "source.dat", kSource);
  WriteFileBytes(dir / "pointed.txt", kOld);
  ASSERT_EQ(symlink("pointed.txt", (dir / "symlink.txt").c_str()), 0);
  WriteFileBytes(dir / "linked.txt", kOld);
  ASSERT_EQ(link((dir / "linked.txt").c_str(), (dir / "other link.txt").c_str()), 0);
  const ino_t linkedInode = StatOf(dir / "linked.txt").st_ino;

  // Through a symbolic link the file it points to is replaced; the link stays.
  RunResult run = Plaintxt({"source.dat", "symlink.txt"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "symlink.txt").st_mode));
  EXPECT_EQ(ReadFileBytes(dir / "pointed.txt"), kConverted);

  // A file of two links is written in place: both names see the new bytes.
  run = Plaintxt({"source.dat", "linked.txt"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(StatOf(dir / "linked.txt").st_ino, linkedInode);
  EXPECT_EQ(ReadFileBytes(dir / "other link.txt"), kConverted);

  run = Plaintxt({"source.dat", "/dev/null"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(ListDir(dir.Path()),
            (std::vector<std::string>{"linked.txt", "other link.txt", "pointed.txt", "source.dat",
                                      "symlink.txt"}));
}

// A standard descriptor closed at start is no file: a name that leads to it
// fails with the report, and no other file is touched. Open, it is used.
TEST(PlaintxtFiles, ClosedStandardDescriptorsAreNoFiles) {
  TempDir dir;
  WriteFileBytes(dir / "source.dat", kSource);
  struct Case {
    std::vector<std::string> Args;
    std::string Closing;  // shell redirections that close descriptors
  } const cases[] = {
      {{"/dev/stdin", "target.txt"}, "<&-"},      {{"/dev/fd/0", "target.txt"}, "<&-"},
      {{"/proc/self/fd/0", "target.txt"}, "<&-"}, {{"source.dat", "/dev/stdout"}, ">&-"},
      {{"source.dat", "/dev/fd/1"}, ">&-"},       {{"source.dat", "/proc/self/fd/1"}, ">&-"},
      {{"/dev/stdin", "/dev/stdout"}, "<&- >&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + " " + c.Closing);
    WriteFileBytes(dir / "target.txt", kOld);
    const RunResult run =
        Plaintxt(c.Args, dir.Path(), {"sh", "-c", "exec \"$0\" \"$@\" " + c.Closing});
    EXPECT_EQ(run.ExitCode, 2) << run.Stderr;
    EXPECT_TRUE(HoldsReport(run, 2)) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "target.txt"), kOld);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"source.dat", "target.txt"}));
  }

  // /dev/null named on purpose, and descriptors that are open, still work.
  EXPECT_EQ(
      Plaintxt({"source.dat", "/dev/null"}, dir.Path(), {"sh", "-c", "exec \"$0\" \"$@\" >&-"})
          .ExitCode,
      0);
  const RunResult run = Plaintxt({"/dev/fd/0", "target.txt"}, dir.Path(),
                                 {"sh", "-c", "exec \"$0\" \"$@\" <source.dat"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "target.txt"), kConverted);
}

}  // namespace
