// contbld in a real 80x25 terminal: the prompt, an alert waiting for its
// key, and the progress box of a scan at its place.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "contbld_samples.h"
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
}

TEST(ContbldTerminal, AlertWaitsForAKeyAndEndsTheRun) {
  TempDir dir;
  TmuxSession session(RunThenWait(ContbldBinary(), {"NOWHERE"}), InFolder(dir));
  ASSERT_TRUE(session.WaitForText("Could not find text file!"));
  const std::string pane = session.CaptureVisible();
  EXPECT_EQ(Cells(pane, 12, 26, 55), "╒" + Repeat("═", 28) + "╕");
  EXPECT_EQ(Cells(pane, 13, 26, 55), "│ Could not find text file!  │");
  EXPECT_EQ(Cells(pane, 14, 26, 55), "╘" + Repeat("═", 28) + "╛");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(session.Capture().find("exit status"), std::string::npos)
      << "the alert did not wait for a key";

  session.SendKeys({"x"});
  ASSERT_TRUE(session.WaitForText("exit status 1"));
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  EXPECT_TRUE(ListDir(dir.Path()).empty());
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

}  // namespace
