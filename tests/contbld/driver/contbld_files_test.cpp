// contbld end to end on its files as a Linux system has them: names and
// folders of any length, an index that is never taken as current when it is
// stale, and companion files that keep their permissions when replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "contbld_samples.h"
#include "support/long_names.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> kUnprivileged = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                "--clear-groups"};

// What a first run makes of a document and a make file in a folder of their own.
struct Outcome {
  std::string Index;
  std::string Contents;
};
Outcome CleanRun(const std::string& document, const std::string& makeFile) {
  TempDir dir;
  WriteFileBytes(dir / "DOC.TXT", document);
  WriteFileBytes(dir / "DOC.MAK", makeFile);
  const RunResult run = RunIn(dir.Path(), {"DOC"});
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  return {ReadFileBytes(dir / "DOC.ARI"), ReadFileBytes(dir / "DOC.ARD")};
}

void ExpectOutcome(const std::string& stem, const Outcome& expected) {
  EXPECT_EQ(ReadFileBytes(stem + ".ARI"), expected.Index) << stem;
  EXPECT_EQ(ReadFileBytes(stem + ".ARD"), expected.Contents) << stem;
}

void SetWriteTime(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// ---- Names ----

TEST(ContbldFiles, DocumentNamesOfAnyLengthAndTheirCompanions) {
  for (const std::size_t length : {79, 80, 81, 255, 1000, 4000}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string name = MakeLongName(dir.Path(), length, ".TXT");
    ASSERT_EQ(name.size(), length);
    const std::string stem = dir / name.substr(0, name.size() - 4);
    WriteFileBytes(dir / name, Example("REPORT.TXT"));
    WriteFileBytes(stem + ".MAK", Example("REPORT.MAK"));
    const RunResult run = RunIn(dir.Path(), {name});
    if (stem.size() + 4 >= PATH_MAX) {
      EXPECT_EQ(run.ExitCode, 1) << "a full path beyond the system's limit";
      EXPECT_NE(run.Stderr.find("Could not find text file!"), std::string::npos) << run.Stderr;
      continue;
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.substr(0, 2000);
    EXPECT_EQ(ReadFileBytes(stem + ".ARD"), kReportContents);
    EXPECT_EQ(ReadFileBytes(stem + ".ARI").size(), 200u * 4);
  }
}

// The usual call, contbld REPORT, in folders whose full path is long.
TEST(ContbldFiles, DeepFoldersAndThePrompt) {
  for (const std::size_t depth : {100, 1000, 4000}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    const std::string folder = MakeDeepFolder(dir.Path(), depth);
    if (folder.size() + 12 >= PATH_MAX) continue;  // no room for REPORT.TXT under TMPDIR
    WriteFileBytes(folder + "/REPORT.TXT", Example("REPORT.TXT"));
    WriteFileBytes(folder + "/REPORT.MAK", Example("REPORT.MAK"));
    const RunResult run = RunIn(folder, {"REPORT"});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr.substr(0, 2000);
    EXPECT_EQ(ReadFileBytes(folder + "/REPORT.ARD"), kReportContents);
  }

  // An answer to the prompt far longer than its field, and than 80.
  TempDir dir;
  const std::string name = MakeLongName(dir.Path(), 300, ".TXT");
  const std::string stem = dir / name.substr(0, name.size() - 4);
  WriteFileBytes(dir / name, Example("REPORT.TXT"));
  WriteFileBytes(stem + ".MAK", Example("REPORT.MAK"));
  RunOptions options;
  options.WorkDir = dir.Path();
  options.Stdin = name + "\n";
  const RunResult run = RunProgram(ContbldBinary(), {}, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(stem + ".ARD"), kReportContents);
}

// A name the system refuses as too long fails like a path that cannot be
// found: the alert, exit code 1 and nothing written.
TEST(ContbldFiles, NamesTooLongForTheSystem) {
  TempDir dir;
  WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
  for (const std::string& name :
       {"f" + NameBytes(NAME_MAX), std::string(PATH_MAX, '/') + "REPORT.TXT"}) {
    const RunResult run = RunIn(dir.Path(), {name});
    EXPECT_EQ(run.ExitCode, 1) << name.size();
    EXPECT_NE(run.Stderr.find("Could not find text file!"), std::string::npos) << run.Stderr;
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"REPORT.TXT"});
  }

  // A document whose own name fits but whose companions would not: the
  // index cannot be made, and nothing is written.
  const std::string longest = "f" + NameBytes(NAME_MAX - 3);  // 253 bytes, no extension
  WriteFileBytes(dir / longest, Example("REPORT.TXT"));
  const RunResult run = RunIn(dir.Path(), {longest});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("Could not create index!"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"REPORT.TXT", longest}));
}

// ---- Freshness of the index ----

// After a run the document changes in ways that last-write times to the
// minute do not show: the next run indexes it again.
TEST(ContbldFiles, ChangedDocumentIsIndexedAgain) {
  const std::string first = Example("REPORT.TXT");
  const std::string edited = "Draft\r\nof the year\r\n" + first;
  struct Case {
    const char* What;
    std::string Before, After;
    bool Restored;  // put back from a copy with its old times, as cp -p, rsync -a or tar x do
  } const cases[] = {
      {"two lines added at the top in the same second", first, edited, false},
      {"an older copy restored with its old times", edited, first, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Outcome expected = CleanRun(c.After, "C\r\nN\r\n");
    TempDir dir;
    WriteFileBytes(dir / "DOC.TXT", c.Before);
    WriteFileBytes(dir / "DOC.MAK", "C\r\nN\r\n");
    if (c.Restored) {
      WriteFileBytes(dir / "backup.TXT", c.After);
      SetWriteTime(dir / "backup.TXT", std::time(nullptr) - 86400);
    }
    ASSERT_EQ(RunIn(dir.Path(), {"DOC"}).ExitCode, 0);
    if (c.Restored) {
      ASSERT_EQ(RunProgram("cp", {"-p", dir / "backup.TXT", dir / "DOC.TXT"}).ExitCode, 0);
    } else {
      WriteFileBytes(dir / "DOC.TXT", c.After);
    }
    const RunResult run = RunIn(dir.Path(), {"DOC"});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    ExpectOutcome(dir / "DOC", expected);
  }
}

// notes.v1.txt and notes.v2.txt share notes.ARI and notes.ARD, since the
// extension starts at the first dot: each run indexes its own document.
TEST(ContbldFiles, SiblingDocumentsSharingTheirCompanions) {
  const std::string first = Example("REPORT.TXT");
  const std::string second = "Second edition\r\n" + first;
  const Outcome firstOutcome = CleanRun(first, "C\r\nN\r\n");
  const Outcome secondOutcome = CleanRun(second, "C\r\nN\r\n");
  TempDir dir;
  WriteFileBytes(dir / "notes.v1.txt", first);
  WriteFileBytes(dir / "notes.v2.txt", second);
  WriteFileBytes(dir / "notes.MAK", "C\r\nN\r\n");
  for (const std::string document : {"notes.v1.txt", "notes.v2.txt", "notes.v1.txt"}) {
    const RunResult run = RunIn(dir.Path(), {document});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    ExpectOutcome(dir / "notes", document == "notes.v1.txt" ? firstOutcome : secondOutcome);
  }
}

// ---- Permissions of the companions ----

// Root may replace any file: the new index and contents file keep the old
// ones' permission bits, owner and group.
TEST(ContbldFiles, ReplacedCompanionsKeepModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  for (const mode_t mode : {0600, 0400, 0000}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    WriteFileBytes(dir / "DOC.TXT", Example("REPORT.TXT"));
    WriteFileBytes(dir / "DOC.MAK", Example("REPORT.MAK"));
    WriteFileBytes(dir / "DOC.ARI", std::string(8, '\0'));  // stale: no line start of DOC.TXT
    WriteFileBytes(dir / "DOC.ARD", "1/0/1/15/1/14\r\nOLD/1\r\n/-1\r\n/-1\r\n");
    for (const std::string& name : {dir / "DOC.ARI", dir / "DOC.ARD"}) {
      ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(name.c_str(), mode), 0);
    }
    const RunResult run = RunIn(dir.Path(), {"DOC"});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "DOC.ARD"), kReportContents);
    EXPECT_EQ(ReadFileBytes(dir / "DOC.ARI").size(), 200u * 4);
    for (const std::string& name : {dir / "DOC.ARI", dir / "DOC.ARD"}) {
      struct stat info {};
      ASSERT_EQ(stat(name.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode) << name;
      EXPECT_EQ(info.st_uid, 65534u) << name;
      EXPECT_EQ(info.st_gid, 65534u) << name;
    }
  }
}

// As an ordinary user, owner of the files and of the folder: what may be
// written is replaced and keeps its bits; what may not is left alone, with
// the alert or the report.
TEST(ContbldFiles, UnprivilegedUserKeepsModesOrIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as the unprivileged user nobody";
  struct Case {
    mode_t Mode;
    int ExitCode;
    const char* Message;  // the alert or report; "" for none
  } const cases[] = {
      {0600, 0, ""},
      {0640, 0, ""},
      {0400, 1, "Could not create index!"},
      // A contents file that cannot even be read stops the run before anything is lost.
      {0000, 5, "Runtime error 005 at 0032:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    TempDir dir;
    const std::string folder = dir / "own";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string oldIndex(8, '\0');  // stale: rebuilt on the run
    const std::string oldContents = "1/0/1/15/1/14\r\nOLD/1\r\n/-1\r\n/-1\r\n";
    WriteFileBytes(folder + "/DOC.TXT", Example("REPORT.TXT"));
    WriteFileBytes(folder + "/DOC.MAK", Example("REPORT.MAK"));
    WriteFileBytes(folder + "/DOC.ARI", oldIndex);
    WriteFileBytes(folder + "/DOC.ARD", oldContents);
    for (const char* name : {"", "/DOC.TXT", "/DOC.MAK", "/DOC.ARI", "/DOC.ARD"}) {
      ASSERT_EQ(chown((folder + name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((folder + "/DOC.ARI").c_str(), c.Mode), 0);
    ASSERT_EQ(chmod((folder + "/DOC.ARD").c_str(), c.Mode), 0);
    const RunResult run = RunIn(folder, {"DOC"}, kUnprivileged);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Stderr;
    if (c.ExitCode == 0) {
      EXPECT_EQ(ReadFileBytes(folder + "/DOC.ARD"), kReportContents);
    } else {
      EXPECT_NE(run.Stderr.find(c.Message), std::string::npos) << run.Stderr;
      EXPECT_EQ(ReadFileBytes(folder + "/DOC.ARI"), oldIndex);
      EXPECT_EQ(ReadFileBytes(folder + "/DOC.ARD"), oldContents);
    }
    EXPECT_EQ(ModeOf(folder + "/DOC.ARI"), c.Mode);
    EXPECT_EQ(ModeOf(folder + "/DOC.ARD"), c.Mode);
    EXPECT_EQ(ListDir(folder),
              (std::vector<std::string>{"DOC.ARD", "DOC.ARI", "DOC.MAK", "DOC.TXT"}));
  }
}

// New companions get what any created file gets: 0666 less the umask.
TEST(ContbldFiles, NewCompanionsFollowTheUmask) {
  for (const mode_t mask : {022, 077, 002}) {
    TempDir dir;
    WriteFileBytes(dir / "DOC.TXT", Example("REPORT.TXT"));
    WriteFileBytes(dir / "DOC.MAK", Example("REPORT.MAK"));
    char command[64];
    std::snprintf(command, sizeof command, "umask %03o; exec \"$0\" \"$@\"", mask);
    const RunResult run = RunIn(dir.Path(), {"DOC"}, {"sh", "-c", command});
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ModeOf(dir / "DOC.ARI"), 0666 & ~mask) << mask;
    EXPECT_EQ(ModeOf(dir / "DOC.ARD"), 0666 & ~mask) << mask;
  }
}

}  // namespace
