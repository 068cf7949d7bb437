// contbld end to end, headless: the real program on real files, checked by
// the files it leaves behind and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "contbld_samples.h"
#include "support/test_support.h"

namespace {

// The contents file that the "empty" case of RealisticDocuments expects from a zero-byte document:
// a leading line with no entries after it, then the two closing "/-1" lines.
const std::string kEmptyContents = "0/0/1/15/1/14\r\n/-1\r\n/-1\r\n";

// The line index of a document whose lines all end in CR LF: the offset of
// every line start, 4 bytes little-endian each.
std::string IndexOfCrLfDocument(const std::string& document) {
  // The first line always starts at offset 0, so even an empty document gets one 4-byte record.
  // For example, "a\r\nb\r\n" yields the starts {0, 3}.
  std::vector<std::uint32_t> starts = {0};
  for (std::size_t i = 0; i + 1 < document.size(); ++i) {
    // Only a CR followed by LF ends a line here; a lone CR or LF does not. The i + 2 < size test
    // stops a final CR LF from opening a line after the end. So "a\r\nb\r\n" gets no start at 6,
    // and the 200-line sample gives 200 starts.
    if (document[i] == '\r' && document[i + 1] == '\n' && i + 2 < document.size()) {
      starts.push_back(static_cast<std::uint32_t>(i + 2));
    }
  }
  std::string index;
  for (const std::uint32_t start : starts) {
    // Each start is emitted low byte first. For example, the start 3 becomes the bytes 03 00 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8) index += static_cast<char>((start >> shift) & 0xFF);
  }
  return index;
}

// An index file whose inode and nanosecond modification time both match across a run was neither
// replaced by a new file nor rewritten in place.
struct FileIdentity {
  ino_t Inode = 0;
  std::int64_t ModifiedNs = 0;
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // Seconds are scaled to nanoseconds in 64 bits before the sub-second part is added. For example,
  // 2 s and 5 ns give 2000000005. If stat fails, the EXPECT records it and the zero-initialised
  // info yields {0, 0}.
  return {info.st_ino,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Shows CR and LF as the two-character sequences \r and \n. This lets the failure message of a
// LineCase tell apart inputs that differ only in line ends.
std::string EscapedInput(const std::string& input) {
  std::string shown;
  for (const char c : input) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Each option gets a fresh folder. The run must succeed, name the program on stdout, write nothing
// to stderr and leave the folder empty.
TEST(ContbldRun, InformationRequestsPrintToStandardOutputOnly) {
  for (const std::string option : {"--help", "-h", "--version"}) {
    TempDir dir;
    const RunResult run = RunIn(dir.Path(), {option});
    EXPECT_EQ(run.ExitCode, 0) << option;
    EXPECT_NE(run.Stdout.find("contbld"), std::string::npos) << option;
    EXPECT_EQ(run.Stderr, "") << option;
    EXPECT_TRUE(ListDir(dir.Path()).empty()) << option;
  }
}

TEST(ContbldRun, TypicalRunWritesIndexAndContentsAndSkipsTheRebuildNextTime) {
  TempDir dir;
  const std::string document = Example("REPORT.TXT");
  WriteFileBytes(dir / "REPORT.TXT", document);
  WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));

  // The first run has no index yet, so it must build REPORT.ARI and write REPORT.ARD with nothing
  // printed on stdout.
  const RunResult first = RunIn(dir.Path(), {"REPORT"});
  EXPECT_EQ(first.ExitCode, 0) << first.Stderr;
  EXPECT_EQ(first.Stdout, "");
  const std::string index = ReadFileBytes(dir / "REPORT.ARI");
  // One 4-byte record per line start: the 200-line sample gives 800 bytes. These bytes must equal
  // offsets computed separately from the document.
  EXPECT_EQ(index.size(), 200U * 4);
  EXPECT_EQ(index, IndexOfCrLfDocument(document));
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
  // The exact listing shows that the run leaves no files behind other than the index and the
  // contents.
  EXPECT_EQ(ListDir(dir.Path()),
            (std::vector<std::string>{"REPORT.ARD", "REPORT.ARI", "REPORT.MAK", "REPORT.TXT"}));

  // Inode and modification time are taken around the second run. If they are unchanged, the
  // current index was reused rather than rebuilt, while the contents come out the same.
  const FileIdentity before = IdentityOf(dir / "REPORT.ARI");
  const RunResult second = RunIn(dir.Path(), {"REPORT"});
  EXPECT_EQ(second.ExitCode, 0) << second.Stderr;
  const FileIdentity after = IdentityOf(dir / "REPORT.ARI");
  EXPECT_EQ(after.Inode, before.Inode) << "the index was rebuilt";
  EXPECT_EQ(after.ModifiedNs, before.ModifiedNs) << "the index was rebuilt";
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
}

TEST(ContbldRun, WithoutParameterTheNameIsReadAtThePrompt) {
  TempDir dir;
  WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));
  RunOptions options;
  options.WorkDir = dir.Path();
  options.Stdin = "REPORT\n";
  // With no arguments the name is read from stdin, and the prompt is expected on stderr.
  const RunResult run = RunProgram(ContbldBinary(), {}, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("Name of file to read:"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
}

// Both the make file and an old contents file exist, so any write would show. Without the document
// the run must exit 1, create no index and keep the old contents byte for byte.
TEST(ContbldRun, MissingDocumentTouchesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "REPORT.MAK", "C\r\nN\r\n");
  WriteFileBytes(dir / "REPORT.ARD", kReportContents);
  const RunResult run = RunIn(dir.Path(), {"REPORT"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("Could not find text file!"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"REPORT.ARD", "REPORT.MAK"}));
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
}

TEST(ContbldRun, MissingMakeFileLeavesACurrentIndexAndTheOldContents) {
  TempDir dir;
  const std::string document = Example("REPORT.TXT");
  const std::string oldContents = "1/1/1/2/3/4\r\nOLD ENTRY/7\r\nword\r\nplace/12\r\n/-1\r\n";
  WriteFileBytes(dir / "REPORT.TXT", document);
  WriteFileBytes(dir / "REPORT.ARD", oldContents);
  // No REPORT.MAK exists and OTHER.MAK is named but absent. The index is still written, so it is
  // built before the make file is opened. The old contents stay untouched.
  const RunResult run = RunIn(dir.Path(), {"REPORT", "OTHER.MAK"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("Could not open make file!"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARI"), IndexOfCrLfDocument(document));
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), oldContents);
}

TEST(ContbldRun, ContentsFileThatCannotBeReplacedEndsInAnAlert) {
  // The unprivileged runs below need root in order to switch users.
  SKIP_UNLESS_ROOT("to run contbld as the user nobody");
  TempDir dir;
  // A folder that only its owner, root, may write to.
  const std::string folder = dir / "locked";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFileBytes(folder + "/REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(folder + "/REPORT.MAK", Example("REPORT.MAK"));
  // This root run makes the index current, so the later unprivileged run gets past the index and
  // fails only at the contents file.
  ASSERT_EQ(RunIn(folder, {"REPORT"}).ExitCode, 0);
  WriteFileBytes(folder + "/REPORT.MAK", "C\r\nU\r\n");
  // The listing is taken after the root run, so comparing it afterwards catches any file the
  // failed run leaves behind.
  const std::vector<std::string> files = ListDir(folder);

  const RunResult run = RunIn(folder, {"REPORT"}, AsUnprivilegedUser());
  EXPECT_EQ(run.ExitCode, 1) << run.Stderr;
  EXPECT_NE(run.Stderr.find("Could not create contents file!"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(folder + "/REPORT.ARD"), kReportContents);
  EXPECT_EQ(ListDir(folder), files);
}

// A document named like its own contents file is read, never written over.
TEST(ContbldRun, DocumentThatIsItsOwnContentsFileIsNeverWrittenOver) {
  TempDir dir;
  const std::string document = "BOOK TITLE\r\nINTRODUCTION\r\ntext\r\nmore\r\n";
  WriteFileBytes(dir / "BOOK.ARD", document);
  WriteFileBytes(dir / "BOOK.MAK", "U\r\n");
  // The name BOOK.ARD is taken as the document, so its index BOOK.ARI is built beside it. The
  // contents would go to BOOK.ARD itself, so that write is refused and the document keeps its
  // bytes.
  const RunResult run = RunIn(dir.Path(), {"BOOK.ARD"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("Could not create contents file!"), std::string::npos) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "BOOK.ARD"), document);
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"BOOK.ARD", "BOOK.ARI", "BOOK.MAK"}));
}

// A named pipe in the document's place is not waited on.
TEST(ContbldRun, NamedPipeIsNoDocument) {
  TempDir dir;
  // A reader that opens a FIFO blocks until a writer appears. The 20-second timeout bounds the run
  // if contbld ever opened it.
  ASSERT_EQ(mkfifo((dir / "REPORT").c_str(), 0666), 0);
  RunOptions options;
  options.WorkDir = dir.Path();
  options.TimeoutSeconds = 20;
  const RunResult run = RunProgram(ContbldBinary(), {"REPORT"}, options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Stderr.find("Could not find text file!"), std::string::npos) << run.Stderr;
}

TEST(ContbldRun, IndexThatCannotBeBuiltGivesTwoAlerts) {
  SKIP_UNLESS_ROOT("to run contbld as the user nobody");
  TempDir dir;
  const std::string folder = dir / "locked";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFileBytes(folder + "/REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(folder + "/REPORT.MAK", Example("REPORT.MAK"));
  const RunResult run = RunIn(folder, {"REPORT"}, AsUnprivilegedUser());
  EXPECT_EQ(run.ExitCode, 1);
  // The second alert is searched for only after the first, so the test also checks their order.
  // The final listing shows that no partial index remains.
  const std::size_t build = run.Stderr.find("Could not create index!");
  EXPECT_NE(build, std::string::npos) << run.Stderr;
  EXPECT_NE(run.Stderr.find("Could not open text file or index file!", build), std::string::npos)
      << run.Stderr;
  EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"REPORT.MAK", "REPORT.TXT"}));
}

TEST(ContbldRun, ReadOnlyDocumentAndMakeFileServeAnUnprivilegedUser) {
  SKIP_UNLESS_ROOT("to run contbld as the user nobody");
  TempDir dir;  // writable by everyone
  WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));
  // The folder is open to everyone, but nobody may only read these files. Success means the
  // document and the make file are opened read-only.
  ASSERT_EQ(chmod((dir / "REPORT.TXT").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "REPORT.MAK").c_str(), 0444), 0);
  const RunResult run = RunIn(dir.Path(), {"REPORT"}, AsUnprivilegedUser());
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
}

// Headless there is no person, so nothing on standard input is a key: every
// scan runs to its end, and standard input stays the caller's.
TEST(ContbldRun, StandardInputHoldsNoKeys) {
  TempDir dir;
  WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));
  struct InputCase {
    const char* What;
    std::string Script;  // "$0" is contbld
  };
  // Each case feeds stdin something that a key check might misread as a key: the document itself,
  // an empty line, or two plain bytes. Every run must still finish normally.
  const InputCase cases[] = {
      {"the document itself", "\"$0\" REPORT < REPORT.TXT"},
      {"an empty line", "echo | \"$0\" REPORT"},
      {"bytes that would be keys", "printf 'xy' | \"$0\" REPORT"},
  };
  for (const InputCase& c : cases) {
    // Each case must write the contents anew. On the first pass the file is missing, and remove's
    // failure is ignored.
    std::remove((dir / "REPORT.ARD").c_str());
    RunOptions options;
    options.WorkDir = dir.Path();
    options.Prefix = {"sh", "-c", c.Script};
    const RunResult run = RunProgram(ContbldBinary(), {}, options);
    EXPECT_EQ(run.ExitCode, 0) << c.What << "\n" << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents) << c.What;
  }
}

TEST(ContbldRun, ALoopOverNamesKeepsEveryName) {
  TempDir dir;
  for (const char* base : {"A", "B", "C"}) {
    WriteFileBytes(dir / (std::string(base) + ".TXT"), Example("REPORT.TXT"));
    WriteFileBytes(dir / (std::string(base) + ".MAK"), Example("REPORT.MAK"));
  }
  RunOptions options;
  options.WorkDir = dir.Path();
  // The loop reads the names from the same stdin that each contbld inherits. If contbld read from
  // it, the later names would be lost and fewer lines echoed. ls lists the names alphabetically,
  // so the order of the expected output is fixed.
  options.Prefix = {"sh", "-c", "ls *.TXT | while read f; do \"$0\" \"$f\"; echo \"$f $?\"; done"};
  const RunResult run = RunProgram(ContbldBinary(), {}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Stdout, "A.TXT 0\nB.TXT 0\nC.TXT 0\n");
  for (const char* base : {"A", "B", "C"}) {
    EXPECT_EQ(ReadFileBytes(dir / (std::string(base) + ".ARD")), kReportContents) << base;
  }
}

// The name prompt reads one line: up to LF, a CR before it dropped, the end
// of the input ending it; what follows the line stays for the caller.
TEST(ContbldRun, ThePromptReadsOneLineAndNoMore) {
  struct LineCase {
    std::string Input;
    int ExitCode;
    std::string Left;  // what the shell reads after contbld
  };
  // Traced cases: the CR in "REPORT\r\n" is dropped; "REPORT" without LF is ended by end of input;
  // "REPORT.TXT" is taken as a full name. The unknown "NOWHERE" gets no second prompt: the run
  // exits 1 and "REPORT\n" is left for the shell.
  const LineCase cases[] = {
      {"REPORT\nnext name\n", 0, "next name\n"},
      {"REPORT\r\nnext", 0, "next"},
      {"REPORT", 0, ""},
      {"REPORT.TXT\n\n", 0, "\n"},
      {"NOWHERE\nREPORT\n", 1, "REPORT\n"},
  };
  for (const LineCase& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
    WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));
    RunOptions options;
    options.WorkDir = dir.Path();
    options.Stdin = c.Input;
    // After contbld the shell saves its exit code, cat prints whatever stdin still holds, and the
    // code follows in brackets. Any bytes read ahead by contbld would be missing from stdout.
    options.Prefix = {"sh", "-c", "\"$0\"; code=$?; cat; echo \"[$code]\""};
    const RunResult run = RunProgram(ContbldBinary(), {}, options);
    EXPECT_EQ(run.Stdout, c.Left + "[" + std::to_string(c.ExitCode) + "]\n")
        << EscapedInput(c.Input);
    // The contents file must exist exactly when the run succeeded.
    EXPECT_EQ(PathExists(dir / "REPORT.ARD"), c.ExitCode == 0) << EscapedInput(c.Input);
  }
}

TEST(ContbldRun, RealisticDocuments) {
  struct Case {
    const char* name;
    std::string document;
    std::string makeFile;
    std::string oldContents;  // "" for none
    std::string contents;
  };
  const std::vector<Case> cases = {
      // The manual sample: chapter titles by marker, lettered appendices,
      // capitalised headings (WHAT IS IN THE BOX has a blank two places before
      // its end and is none) and notes by a lower-case marker command.
      {"manual", Example("MANUAL.TXT"), Example("MANUAL.MAK"), "",
       "15/0/1/15/1/14\r\n"
       "TIDEWATCH 3 WEATHER STATION/1\r\n"
       "USER'S MANUAL/2\r\n"
       "GETTING STARTED/5\r\n"
       "* NOTE: THE OUTDOOR SENSOR IS SEALED AT/17\r\n"
       "READING THE DISPLAY/24\r\n"
       "* NOTE: THE PRESSURE NEEDS SIX HOURS OF/34\r\n"
       "THE ALARM/36\r\n"
       "CARE AND MAINTENANCE/44\r\n"
       "* NOTE: AFTER A BATTERY CHANGE THE STAT/54\r\n"
       "WARNING/57\r\n"
       "A. TECHNICAL DATA/62\r\n"
       "B. MESSAGES ON THE DISPLAY/69\r\n"
       "- B.1. SENSOR CODES/74\r\n"
       "- B.2. DISPLAY CODES/80\r\n"
       "C. GUARANTEE/85\r\n"
       "/-1\r\n/-1\r\n"},
      // Lines ended by CR alone; the first and the last line are headings.
      {"cr-only", "1. One\rbody text\r2. Two\rCLOSING WORDS\r", "C\r\nN\r\nU\r\n", "",
       "3/0/1/15/1/14\r\n1. ONE/1\r\n2. TWO/3\r\nCLOSING WORDS/4\r\n/-1\r\n/-1\r\n"},
      {"empty", "", "C\r\nN\r\nA\r\nU\r\nM \r\n", "", kEmptyContents},
      // Without "C" the old entries stay and the rest of the old file is carried over.
      {"adds to the old contents", "Text.\r\n1. First\r\nMore text.\r\n", "N\r\n",
       "2/1/1/7/2/3\r\nFROM BEFORE/9\r\nEARLIER/1\r\nglossary\r\nBookmark/4\r\n/-1\r\n",
       "3/1/1/7/2/3\r\nEARLIER/1\r\n1. FIRST/2\r\nFROM BEFORE/9\r\nglossary\r\nBookmark/4\r\n"
       "/-1\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "DOC.TXT", c.document);
    WriteFileBytes(dir / "DOC.MAK", c.makeFile);
    // An empty oldContents means no earlier contents file is written, so "" cannot stand for an
    // empty old file.
    if (!c.oldContents.empty()) WriteFileBytes(dir / "DOC.ARD", c.oldContents);
    const RunResult run = RunIn(dir.Path(), {"DOC"});
    EXPECT_EQ(run.ExitCode, 0) << c.name << "\n" << run.Stderr;
    EXPECT_EQ(ReadFileBytes(dir / "DOC.ARD"), c.contents) << c.name;
  }
}

}  // namespace
