// contbld in a real 80x25 terminal: the prompt, an alert waiting for its
// key, the progress box of a scan at its place, a key that stops a scan,
// a stop and a continue from outside, and the summary and reason lines on
// the normal screen once the terminal is restored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "contbld_samples.h"
#include "support/pty_session.h"
#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// The characters of one screen row (1-based) of a capture, one UTF-8
// sequence each.
std::vector<std::string> RowCells(const std::string& pane, int row) {
  std::size_t start = 0;
  for (int i = 1; i < row && start != std::string::npos; ++i) {
    start = pane.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  std::vector<std::string> cells;
  if (start == std::string::npos) return cells;
  for (std::size_t i = start; i < pane.size() && pane[i] != '\n';) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(pane[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    cells.push_back(pane.substr(i, length));
    i += length;
  }
  return cells;
}

// Columns first to last (1-based, inclusive) of a row, as text.
std::string Cells(const std::string& pane, int row, int first, int last) {
  const std::vector<std::string> cells = RowCells(pane, row);
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += column <= static_cast<int>(cells.size()) ? cells[column - 1] : " ";
  }
  return text;
}

TmuxOptions InFolder(const TempDir& dir) {
  TmuxOptions options;
  options.WorkDir = dir.Path();
  return options;
}

TEST(ContbldTerminal, PromptAsksForTheNameAndTheRunFollows) {
  TempDir dir;
  WriteFileBytes(dir / "REPORT.TXT", Example("REPORT.TXT"));
  WriteFileBytes(dir / "REPORT.MAK", Example("REPORT.MAK"));
  TmuxSession session(RunThenWait(ContbldBinary(), {}), InFolder(dir));
  ASSERT_TRUE(session.WaitForText("Name of file to read: "));
  // Label of 20, field of 25: the box (15,12)-(66,14).
  const std::string pane = session.CaptureVisible();
  EXPECT_EQ(Cells(pane, 12, 15, 66), "╒" + Repeat("═", 50) + "╕");
  EXPECT_EQ(Cells(pane, 13, 15, 38), "│ Name of file to read: ");

  session.SendKeys({"-l", "REPORT"});
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("exit status 0"));
  // The prompt hid the cursor; the end of the run shows it again.
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(ReadFileBytes(dir / "REPORT.ARD"), kReportContents);
  // The summary on the normal screen, after the last screen (blank here).
  EXPECT_NE(session.CaptureJoined().find("contbld: " + dir.Path() +
                                         "/REPORT.TXT: 200 lines, index rebuilt\n"
                                         "contbld: " +
                                         dir.Path() +
                                         "/REPORT.ARD: 12 entries, 0 words\n"
                                         "exit status 0\n"),
            std::string::npos)
      << session.Capture();
}

// A name typed in UTF-8 reaches the file system as typed: é has a
// code-page-437 glyph, € has none and is shown as the placeholder.
TEST(ContbldTerminal, ATypedUtf8NameFindsTheDocument) {
  const std::string names[] = {"rapport-été", "prix-€"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteFileBytes(dir / (name + ".TXT"), Example("REPORT.TXT"));
    WriteFileBytes(dir / (name + ".MAK"), Example("REPORT.MAK"));
    TmuxSession session(RunThenWait(ContbldBinary(), {}), InFolder(dir));
    ASSERT_TRUE(session.WaitForText("Name of file to read: "));
    session.SendKeys({"-l", name});
    const std::string shown = name == "prix-€" ? "prix-?" : name;
    ASSERT_TRUE(session.WaitForText("Name of file to read: " + shown + " ")) << session.Capture();
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText("exit status 0")) << session.Capture();
    EXPECT_EQ(ReadFileBytes(dir / (name + ".ARD")), kReportContents);
    EXPECT_NE(session.CaptureJoined().find("contbld: " + dir.Path() + "/" + name +
                                           ".TXT: 200 lines, index rebuilt"),
              std::string::npos)
        << session.Capture();
  }
}

TEST(ContbldTerminal, AlertWaitsForAKeyAndEndsTheRun) {
  TempDir dir;
  TmuxSession session(RunThenWait(ContbldBinary(), {"NOWHERE"}), InFolder(dir));
  ASSERT_TRUE(session.WaitForText("Could not find text file!"));
  const std::string pane = session.CaptureVisible();
  EXPECT_EQ(Cells(pane, 12, 26, 55), "╒" + Repeat("═", 28) + "╕");
  EXPECT_EQ(Cells(pane, 13, 26, 55), "│ Could not find text file!  │");
  EXPECT_EQ(Cells(pane, 14, 26, 55), "╘" + Repeat("═", 28) + "╛");
  ASSERT_TRUE(session.WaitUntilWaitingForInput("contbld")) << "the alert did not wait for a key";
  EXPECT_EQ(session.Capture().find("exit status"), std::string::npos);

  session.SendKeys({"x"});
  ASSERT_TRUE(session.WaitForText("exit status 1"));
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  EXPECT_TRUE(ListDir(dir.Path()).empty());
  // Once the box is closed the screen is blank: the alert and its reason
  // stay readable on the normal screen.
  EXPECT_NE(session.CaptureJoined().find(
                "contbld: Could not find text file!\n"
                "contbld: " +
                dir.Path() +
                "/NOWHERE: No such file or directory (nor with .DOC, .TXT, .doc or .txt)\n"
                "exit status 1\n"),
            std::string::npos)
      << session.Capture();
}

// SIGTSTP from outside gives the terminal back before the program stops:
// the normal screen, the cursor shown, the terminal's own modes. Continued
// with the shell's fg, the program takes the alternate screen again and
// redraws it. The shell has job control, as a person's shell has: a program
// of an orphaned process group is not stopped at all.
TEST(ContbldTerminal, StopFromOutsideAndContinueWithFg) {
  TempDir dir;
  TmuxSession session({"env", "PS1=[ready]", "bash", "--norc", "--noprofile", "--noediting", "-i"},
                      InFolder(dir));
  ASSERT_TRUE(session.WaitForText("[ready]"));
  const std::string shellModes = session.TerminalModes();
  session.SendKeys({"-l", TmuxSession::ShellQuote(ContbldBinary()) + " NOWHERE"});
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("Could not find text file!")) << session.Capture();
  ASSERT_TRUE(session.WaitUntilWaitingForInput("contbld"));
  const int pid = session.ProcessId("contbld");
  ASSERT_GT(pid, 0);
  EXPECT_NE(session.TerminalModes().find("-icanon"), std::string::npos);

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture();
  EXPECT_EQ(session.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(session.TerminalModes(), shellModes);
  EXPECT_EQ(session.CaptureVisible().find("Could not find"), std::string::npos);

  session.SendKeys({"-l", "fg"});
  session.SendKeys({"Enter"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (session.PaneFormat("#{alternate_on}") != "1" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(session.WaitForText("Could not find text file!")) << session.Capture();
  EXPECT_EQ(Cells(session.CaptureVisible(), 13, 26, 55), "│ Could not find text file!  │");
  // It still waits for its key, and ends as usual.
  ASSERT_TRUE(session.WaitUntilWaitingForInput("contbld"));
  EXPECT_NE(session.TerminalModes().find("-icanon"), std::string::npos);
  session.SendKeys({"x"});
  // The shell's next command only once contbld has ended: typed before,
  // it would be read as keys.
  const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (session.ProcessId("contbld") > 0 && std::chrono::steady_clock::now() < ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  session.SendKeys({"-l", "echo \"exit status $?\""});
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("exit status 1")) << session.Capture();
  EXPECT_EQ(session.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_EQ(session.TerminalModes(), shellModes);
  EXPECT_NE(session.CaptureJoined().find("contbld: Could not find text file!"), std::string::npos);
}

TEST(ContbldTerminal, ProgressBoxOfAScanStandsInTheMiddle) {
  TempDir dir;
  // Line numbers of four digits fit the 20-column box with room to spare.
  std::string document;
  for (int line = 1; line <= 9999; ++line) document += "Ordinary text of the document.\r\n";
  WriteFileBytes(dir / "LONG.TXT", document);
  // The index first, so that only the scans' boxes are seen.
  WriteFileBytes(dir / "LONG.MAK", "");
  RunOptions headless;
  headless.WorkDir = dir.Path();
  ASSERT_EQ(RunProgram(ContbldBinary(), {"LONG"}, headless).ExitCode, 0);
  std::string makeFile;
  for (int command = 0; command < 3000; ++command) makeFile += "N\r\n";
  WriteFileBytes(dir / "LONG.MAK", makeFile);

  TmuxSession session({ContbldBinary(), "LONG"}, InFolder(dir));
  std::string pane;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    pane = session.CaptureVisible();
  } while (Cells(pane, 13, 31, 45) != "Searching line " &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(Cells(pane, 12, 29, 52), "╒" + Repeat("═", 22) + "╕");
  EXPECT_EQ(Cells(pane, 13, 29, 45), "│ Searching line ");
  EXPECT_EQ(Cells(pane, 13, 51, 52), " │");
  EXPECT_EQ(Cells(pane, 14, 29, 52), "╘" + Repeat("═", 22) + "╛");
  EXPECT_EQ(Cells(pane, 11, 1, 80), Repeat(" ", 80));
}

// NAME.TXT, 9,999 lines of `line`, and NAME.MAK, which clears the contents
// and then gives `command` `count` times: a run of long scans.
void WriteScanRun(const TempDir& dir, const std::string& name, const std::string& line,
                  const std::string& command, int count) {
  std::string document;
  for (int n = 1; n <= 9999; ++n) document += line + "\r\n";
  WriteFileBytes(dir / (name + ".TXT"), document);
  std::string makeFile = "C\r\n";
  for (int n = 0; n < count; ++n) makeFile += command + "\r\n";
  WriteFileBytes(dir / (name + ".MAK"), makeFile);
}

// A key typed while a scan runs stops it; the rest of the make file runs,
// and the summary says which command was stopped and where.
TEST(ContbldTerminal, AKeyStopsAScanAndTheSummarySaysWhere) {
  TempDir dir;
  WriteScanRun(dir, "LONG", "Ordinary text of the document.", "N", 100);
  TmuxSession session(RunThenWait(ContbldBinary(), {"LONG"}), InFolder(dir));
  ASSERT_TRUE(session.WaitForText("Searching line ", 10000));
  session.SendKeys({"x"});
  ASSERT_TRUE(session.WaitForText("exit status 0", 60000)) << session.Capture();
  const std::string pane = session.CaptureJoined();
  const std::string notice = "contbld: " + dir.Path() + "/LONG.MAK:";
  const std::size_t stop = pane.find(notice);
  ASSERT_NE(stop, std::string::npos) << pane;
  EXPECT_EQ(pane.find(notice, stop + 1), std::string::npos) << "one key, one stop:\n" << pane;
  int makeFileLine = 0, documentLine = 0;
  ASSERT_EQ(std::sscanf(pane.c_str() + stop + notice.size(),
                        "%d: \"N\" stopped by a key at line %d", &makeFileLine, &documentLine),
            2)
      << pane;
  EXPECT_GE(makeFileLine, 2);
  EXPECT_LE(makeFileLine, 101);
  EXPECT_GE(documentLine, 1);
  EXPECT_LE(documentLine, 10000);
  EXPECT_NE(pane.find("contbld: " + dir.Path() + "/LONG.ARD: 0 entries, 0 words"),
            std::string::npos)
      << pane;
}

// Where every line is a heading, each scan ends on a hit after one line
// and the next one starts: a key that comes between two scans' looks must
// stop the next scan, not be dropped with the hit. Every key typed stops
// one scan.
TEST(ContbldTerminal, EveryKeyStopsAScanAlsoWhereEveryLineIsAHit) {
  TempDir dir;
  WriteScanRun(dir, "CAPS", "A HEADING IN CAPITALS", "U", 40);
  TmuxSession session(RunThenWait(ContbldBinary(), {"CAPS"}), InFolder(dir));
  ASSERT_TRUE(session.WaitForText("Searching line ", 10000));
  constexpr int kKeys = 4;
  for (int key = 0; key < kKeys; ++key) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    session.SendKeys({"x"});
  }
  ASSERT_TRUE(session.WaitForText("exit status 0", 120000)) << session.Capture();
  const std::string pane = session.CaptureJoined();
  const std::string stop = "\"U\" stopped by a key at line ";
  int stops = 0;
  for (std::size_t at = pane.find(stop); at != std::string::npos; at = pane.find(stop, at + 1)) {
    ++stops;
  }
  EXPECT_EQ(stops, kKeys) << pane;
}

// The widest wait box: a message too long for it is cut to 75 characters,
// so the start stays readable instead of wrapping out of sight.
TEST(ContbldTerminal, WaitBoxForALongPathShowsTheStartOfTheMessage) {
  TempDir dir;
  // A folder name that makes the document's path 80 characters long.
  const std::size_t rest = dir.Path().size() + std::string("//LONGNAME.TXT").size();
  if (rest >= 80) GTEST_SKIP() << "TMPDIR leaves no room for a folder in 80 characters";
  const std::string folder = dir / std::string(80 - rest, 'd');
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string document = folder + "/LONGNAME.TXT";
  WriteFileBytes(document, "a\r\nb\r\n");
  WriteFileBytes(folder + "/LONGNAME.MAK", "");
  const std::string message = ("Please wait... indexing " + document).substr(0, 75);
  PtyOptions options;
  options.WorkDir = folder;
  PtySession session({ContbldBinary(), "LONGNAME.TXT"}, options);
  ASSERT_TRUE(session.WaitForExit(20000));
  EXPECT_EQ(session.ExitCode(), 0);
  const TerminalStream stream = ReadTerminalStream(session.Recorded());
  EXPECT_TRUE(FramesHold(stream, "│ " + message + "  │")) << stream.FinalText;
}

}  // namespace
