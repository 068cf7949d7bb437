// What contbld says after a run, headless: the summary of every run that got
// past the file names, its notices, and every alert that ended a run
// repeated with the file and the reason. Real runs on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "contbld_samples.h"
#include "support/test_support.h"

namespace {

// setpriv switches real and effective IDs to nobody and nogroup and drops supplementary groups.
// Only root may do this, so the cases that use it check RunningAsRoot.
const std::vector<std::string> kUnprivileged = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                "--clear-groups"};

bool RunningAsRoot() {
  // This checks the effective ID, which decides whether setpriv may switch users.
  return geteuid() == 0;
}

// A folder with the sample report and its make file.
void PutReport(const std::string& folder) {
  WriteFileBytes(folder + "/REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(folder + "/REPORT.MAK", Example("REPORT.MAK"));
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // Each line gets the prefix "contbld: " and an LF. For example, {"a", "b"} becomes "contbld:
  // a\ncontbld: b\n".
  for (const std::string& line : lines) text += "contbld: " + line + "\n";
  return text;
}

// A successful run writes no screen headless, only the summary: no box of
// the index build, the scans or anything else.
TEST(ContbldSummary, ASuccessfulRunWritesTheSummaryAndNothingElse) {
  TempDir dir;
  const std::string d = dir.Path();
  PutReport(d);
  const RunResult first = RunIn(d, {"REPORT"});
  EXPECT_EQ(first.ExitCode, 0);
  EXPECT_EQ(first.Stdout, "");
  // The whole of stderr is compared, so a headless success may print nothing beyond these two
  // lines.
  EXPECT_EQ(first.Stderr, Lines({d + "/REPORT.TXT: 200 lines, index rebuilt",
                                 d + "/REPORT.ARD: 12 entries, 0 words"}));
  const RunResult second = RunIn(d, {"REPORT"});
  // The only difference on the second run is "index current": the index is reused and the counts
  // are unchanged.
  EXPECT_EQ(second.Stderr, Lines({d + "/REPORT.TXT: 200 lines, index current",
                                  d + "/REPORT.ARD: 12 entries, 0 words"}));
}

// Expected is a function of the folder because the messages carry absolute paths that exist only
// once TempDir has made the folder.
struct SummaryCase {
  const char* What;
  std::function<void(const std::string& folder)> Prepare;
  std::vector<std::string> Args;
  std::function<std::vector<std::string>(const std::string& folder)> Expected;
};

TEST(ContbldSummary, CountsAndNotices) {
  const SummaryCase cases[] = {
      {"an empty document",
       [](const std::string& d) { WriteFileBytes(d + "/E.TXT", ""); },
       {"E"},
       [](const std::string& d) {
         // The index is built even for 0 lines. With no E.MAK the contents are not written, and
         // the alert is followed by the file and the system's reason.
         return std::vector<std::string>{d + "/E.TXT: 0 lines, index rebuilt",
                                         d + "/E.ARD: not written", "Could not open make file!",
                                         d + "/E.MAK: No such file or directory"};
       }},
      {"one line, one word, one entry",
       [](const std::string& d) {
         WriteFileBytes(d + "/ONE.TXT", "ONLY HEADING");
         WriteFileBytes(d + "/ONE.MAK", "U\r\n");
         // This case checks the singular forms. An unterminated last line still counts as one
         // line, and the one word comes from the old contents file.
         WriteFileBytes(d + "/ONE.ARD", "0/1/1/15/1/14\r\nword\r\n/-1\r\n/-1\r\n");
       },
       {"ONE"},
       [](const std::string& d) {
         return std::vector<std::string>{d + "/ONE.TXT: 1 line, index rebuilt",
                                         d + "/ONE.ARD: 1 entry, 1 word"};
       }},
      {"a make file named but missing",
       [](const std::string& d) { PutReport(d); },
       {"REPORT", "OTHER.MAK"},
       [](const std::string& d) {
         // A named make file that cannot be opened is replaced by the document's own make file.
         // The notice gives the system's reason and the file used instead.
         return std::vector<std::string>{
             d + "/REPORT.TXT: 200 lines, index rebuilt", d + "/REPORT.ARD: 12 entries, 0 words",
             "OTHER.MAK: No such file or directory; used " + d + "/REPORT.MAK instead"};
       }},
      {"a make file named that is a folder",
       [](const std::string& d) {
         PutReport(d);
         mkdir((d + "/folder").c_str(), 0755);
       },
       {"REPORT", "folder"},
       [](const std::string& d) {
         return std::vector<std::string>{
             d + "/REPORT.TXT: 200 lines, index rebuilt", d + "/REPORT.ARD: 12 entries, 0 words",
             "folder: Is a directory; used " + d + "/REPORT.MAK instead"};
       }},
      {"a document with LF line ends",
       [](const std::string& d) {
         WriteFileBytes(d + "/LF.TXT", "FIRST HEADING\nsome text\nSECOND HEADING\n");
         WriteFileBytes(d + "/LF.MAK", "C\r\nU\r\n");
       },
       {"LF"},
       [](const std::string& d) {
         // With only LF ends the document reads as a single line, so no headings are found. The
         // notice names a plaintxt command that writes a converted copy and moves it back.
         return std::vector<std::string>{
             d + "/LF.TXT: 1 line, index rebuilt", d + "/LF.ARD: 0 entries, 0 words",
             d + "/LF.TXT: LF line ends, but only CR ends a line: it reads as one line; to "
                 "convert it:",
             "  plaintxt " + d + "/LF.TXT " + d + "/LF.TXT.crlf && mv " + d + "/LF.TXT.crlf " + d +
                 "/LF.TXT"};
       }},
      {"one line ended by CR LF, which needs no converting",
       [](const std::string& d) {
         WriteFileBytes(d + "/CRLF.TXT", "ONLY HEADING\r\n");
         WriteFileBytes(d + "/CRLF.MAK", "C\r\n");
       },
       {"CRLF"},
       [](const std::string& d) {
         // A document ended by CR LF gets no line-end notice, unlike the LF case before it.
         return std::vector<std::string>{d + "/CRLF.TXT: 1 line, index rebuilt",
                                         d + "/CRLF.ARD: 0 entries, 0 words"};
       }},
      {"lines past the last line number",
       [](const std::string& d) {
         std::string document;
         // 70000 lines exceed 65535. The line count is still given in full, and a notice says how
         // far the scan went.
         for (int line = 0; line < 70000; ++line) document += "x\r\n";
         WriteFileBytes(d + "/BIG.TXT", document);
         WriteFileBytes(d + "/BIG.MAK", "C\r\n");
       },
       {"BIG"},
       [](const std::string& d) {
         return std::vector<std::string>{
             d + "/BIG.TXT: 70000 lines, index rebuilt", d + "/BIG.ARD: 0 entries, 0 words",
             d + "/BIG.TXT: lines after line 65535 were not scanned (it has 70000)"};
       }},
  };
  for (const SummaryCase& c : cases) {
    TempDir dir;
    c.Prepare(dir.Path());
    const RunResult run = RunIn(dir.Path(), c.Args);
    // Only the tail of stderr is compared, so screens and alerts written earlier in the run do not
    // matter here.
    EXPECT_TRUE(run.Stderr.ends_with(Lines(c.Expected(dir.Path())))) << c.What << "\n"
                                                                     << run.Stderr;
  }
}

// The notice of a make file with LF line ends names a command that works.
TEST(ContbldSummary, TheCommandThatTheLineEndNoticeNamesConvertsTheMakeFile) {
  TempDir dir;
  // The blank in the folder name forces the notice to quote each path, and running the command
  // shows the quoting works.
  const std::string d = dir.Path() + "/with blank";
  ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  WriteFileBytes(d + "/REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(d + "/REPORT.MAK", "C\nN\n");
  const RunResult lf = RunIn(d, {"REPORT"});
  EXPECT_EQ(lf.ExitCode, 0);
  const std::string quoted = "'" + d + "/REPORT.MAK'";
  const std::string command = "plaintxt " + quoted + " '" + d + "/REPORT.MAK.crlf' && mv '" + d +
                              "/REPORT.MAK.crlf' " + quoted;
  EXPECT_TRUE(lf.Stderr.ends_with(Lines(
      {d + "/REPORT.ARD: 0 entries, 0 words",
       d + "/REPORT.MAK: LF line ends, but only CR ends a line; to convert it:", "  " + command})))
      << lf.Stderr;

  // The command as given, with our plaintxt first on the path.
  const std::string binaries = PlaintxtBinary().substr(0, PlaintxtBinary().rfind('/'));
  RunOptions shell;
  shell.Prefix = {"sh", "-c", "PATH=\"$0:$PATH\"; " + command};
  // The plaintxt folder is passed as the program, so sh gets it as $0 and puts it first on PATH
  // before running the quoted command.
  EXPECT_EQ(RunProgram(binaries, {}, shell).ExitCode, 0);
  // The conversion gives every line a CR LF. The rerun then reports the index current and writes
  // the full sample contents.
  EXPECT_EQ(ReadFileBytes(d + "/REPORT.MAK"), "C\r\nN\r\n");
  const RunResult converted = RunIn(d, {"REPORT"});
  EXPECT_EQ(converted.Stderr, Lines({d + "/REPORT.TXT: 200 lines, index current",
                                     d + "/REPORT.ARD: 12 entries, 0 words"}));
  EXPECT_EQ(ReadFileBytes(d + "/REPORT.ARD"), kReportContents);
}

struct AlertCase {
  const char* What;
  std::function<void(const std::string& folder)> Prepare;
  std::vector<std::string> Args;
  bool Unprivileged;
  // The lines after the last screen, the folder given.
  std::function<std::vector<std::string>(const std::string& folder)> Expected;
};

// Every alert that ends a run is repeated after it, with the file and the
// system's reason; the alert itself and the exit code stay as they were.
TEST(ContbldSummary, EveryAlertThatEndsARunSaysWhatAndWhy) {
  const AlertCase cases[] = {
      {"no document",
       [](const std::string&) {},
       {"NOWHERE"},
       false,
       [](const std::string& d) {
         return std::vector<std::string>{
             "Could not find text file!",
             d + "/NOWHERE: No such file or directory (nor with .DOC, .TXT, .doc or .txt)"};
       }},
      {"a document that may not be read",
       [](const std::string& d) {
         PutReport(d);
         // Mode 0 denies reading only to a user without privileges, so this case runs as nobody.
         chmod((d + "/REPORT.TXT").c_str(), 0);
       },
       {"REPORT"},
       true,
       [](const std::string& d) {
         return std::vector<std::string>{"Could not find text file!",
                                         d + "/REPORT.TXT: Permission denied"};
       }},
      {"a named pipe where the document should be",
       [](const std::string& d) { mkfifo((d + "/REPORT").c_str(), 0666); },
       {"REPORT"},
       false,
       [](const std::string& d) {
         return std::vector<std::string>{"Could not find text file!",
                                         d + "/REPORT: not a regular file"};
       }},
      {"no make file",
       [](const std::string& d) { WriteFileBytes(d + "/REPORT.TXT", Example("REPORT.TXT")); },
       {"REPORT"},
       false,
       [](const std::string& d) {
         return std::vector<std::string>{
             d + "/REPORT.TXT: 200 lines, index rebuilt", d + "/REPORT.ARD: not written",
             "Could not open make file!", d + "/REPORT.MAK: No such file or directory"};
       }},
      {"an index that cannot be built",
       [](const std::string& d) {
         mkdir((d + "/locked").c_str(), 0755);
         PutReport(d + "/locked");
       },
       {"locked/REPORT"},
       true,
       [](const std::string& d) {
         return std::vector<std::string>{d + "/locked/REPORT.ARD: not written",
                                         "Could not create index!",
                                         d + "/locked/REPORT.ARI: Permission denied",
                                         "Could not open text file or index file!"};
       }},
      {"a contents file that may not be replaced",
       [](const std::string& d) {
         mkdir((d + "/locked").c_str(), 0755);
         PutReport(d + "/locked");
         // This first run, as root, makes the index current, so the unprivileged run fails only
         // when replacing the contents file.
         RunIn(d + "/locked", {"REPORT"});
       },
       {"locked/REPORT"},
       true,
       [](const std::string& d) {
         return std::vector<std::string>{d + "/locked/REPORT.TXT: 200 lines, index current",
                                         d + "/locked/REPORT.ARD: not written",
                                         "Could not create contents file!",
                                         d + "/locked/REPORT.ARD: Permission denied"};
       }},
      {"a document named like its contents file",
       [](const std::string& d) {
         WriteFileBytes(d + "/BOOK.ARD", "TITLE\r\ntext\r\n");
         WriteFileBytes(d + "/BOOK.MAK", "U\r\n");
       },
       {"BOOK.ARD"},
       false,
       [](const std::string& d) {
         return std::vector<std::string>{
             d + "/BOOK.ARD: 2 lines, index rebuilt", d + "/BOOK.ARD: not written",
             "Could not create contents file!", d + "/BOOK.ARD: is the document itself"};
       }},
  };
  for (const AlertCase& c : cases) {
    // Cases that must become nobody are skipped when the tests do not run as root.
    if (c.Unprivileged && !RunningAsRoot()) continue;  // needs root to become nobody
    TempDir dir;
    c.Prepare(dir.Path());
    RunOptions options;
    options.WorkDir = dir.Path();
    // The timeout bounds the named-pipe case if the pipe were opened and waited on.
    options.TimeoutSeconds = 20;
    if (c.Unprivileged) options.Prefix = kUnprivileged;
    const RunResult run = RunProgram(ContbldBinary(), c.Args, options);
    EXPECT_EQ(run.ExitCode, 1) << c.What;
    const std::string expected = Lines(c.Expected(dir.Path()));
    EXPECT_TRUE(run.Stderr.ends_with(expected)) << c.What << "\n" << run.Stderr;
    // The alert box was written where it waited, before the lines.
    for (const std::string& line : c.Expected(dir.Path())) {
      if (!line.starts_with("Could not")) continue;
      // Each alert must appear inside the box, after "│ ", before the closing lines begin. If it
      // is missing, find returns npos, which is not smaller, and the check fails.
      EXPECT_LT(run.Stderr.find("│ " + line), run.Stderr.size() - expected.size()) << c.What << "\n"
                                                                                   << run.Stderr;
    }
  }
}

// A line that starts beyond 4 GiB has no index record: the build fails, and
// the reason says so. The document is sparse, so it costs no disk, only the
// time to read 4 GiB of zeros.
TEST(ContbldSummary, ADocumentOver4GiBSaysWhyItHasNoIndex) {
  TempDir dir;
  const std::string document = dir / "HUGE.TXT";
  WriteFileBytes(dir / "HUGE.MAK", "C\r\n");
  WriteFileBytes(document, "");
  // 4LL << 30 is 4294967296. The truncate makes a sparse file of zeros with no line end, so the
  // first appended line starts at 4294967296. That is one past the largest value four bytes can
  // hold.
  ASSERT_EQ(truncate(document.c_str(), 4LL << 30), 0);
  {
    std::ofstream tail(document, std::ios::binary | std::ios::app);
    tail << "x\r\nnext\r\nlast\r\n";
  }
  RunOptions options;
  options.WorkDir = dir.Path();
  // The generous timeout covers reading 4 GiB of zeros.
  options.TimeoutSeconds = 240;
  const RunResult run = RunProgram(ContbldBinary(), {"HUGE"}, options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Stderr.ends_with(
      Lines({dir / "HUGE.ARD: not written", "Could not create index!",
             document + ": over 4 GiB: a line starts beyond the reach of the index",
             "Could not open text file or index file!"})))
      << run.Stderr;
  // The listing shows that no partial index is left after the failed build.
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"HUGE.MAK", "HUGE.TXT"}));
}

}  // namespace
