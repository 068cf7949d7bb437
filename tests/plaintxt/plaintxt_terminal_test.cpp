// plaintxt in a real 80x25 terminal: the usage screen as drawn, the key that
// ends it, and the sign-off line left on the normal screen afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

std::vector<std::string> Rows(const std::string& pane) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = pane.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(pane.substr(start, end - start));
  }
  return rows;
}

TEST(PlaintxtTerminal, UsageScreenWaitsForAKey) {
  TmuxSession session(RunThenWait(PlaintxtBinary(), {}));
  ASSERT_TRUE(session.WaitForText("Version 1.6"));
  const std::vector<std::string> rows = Rows(session.CaptureVisible());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[0], "╔" + Repeat("═", 67) + "╗");
  EXPECT_EQ(rows[1], "║" + std::string(21, ' ') + "PLAINTXT" + std::string(38, ' ') + "║");
  EXPECT_EQ(rows[13], "║ -Lnnn   : giving the maximum line length you will accept.         ║");
  EXPECT_EQ(rows[23], "╚" + Repeat("═", 67) + "╝");
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(session.Capture().find("exit status"), std::string::npos)
      << "the usage screen did not wait for a key";

  session.SendKeys({"q"});
  ASSERT_TRUE(session.WaitForText("exit status 0"));
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  const std::string pane = session.CaptureVisible();
  EXPECT_NE(pane.find("PLAINTXT finished.\nexit status 0"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Version 1.6"), std::string::npos) << "the usage screen stayed";
}

TEST(PlaintxtTerminal, ConversionEndsOnTheSignOffLine) {
  TempDir dir;
  std::string source;
  for (int line = 0; line < 20000; ++line) source += "one\ttwo\rthree\n\x0c";
  WriteFileBytes(dir / "in.dat", source);
  TmuxOptions options;
  options.WorkDir = dir.Path();
  TmuxSession session(RunThenWait(PlaintxtBinary(), {"in.dat", "out.txt", "-B"}), options);
  ASSERT_TRUE(session.WaitForText("exit status 0", 20000));
  EXPECT_EQ(session.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_NE(session.CaptureVisible().find("PLAINTXT finished.\nexit status 0"), std::string::npos);
  std::string expected;
  for (int line = 0; line < 20000; ++line) expected += "onetwo\r\nthree\r\n\x0c";
  EXPECT_TRUE(ReadFileBytes(dir / "out.txt") == expected);
}

}  // namespace
