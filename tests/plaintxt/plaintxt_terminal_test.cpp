// plaintxt in a real 80x25 terminal: the usage screen as drawn, the key that
// ends it, the sign-off line left on the normal screen afterwards, the byte
// count while a conversion runs, the reason for a failure, and a source that
// is the terminal itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <regex>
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
  ASSERT_TRUE(session.WaitUntilWaitingForInput("plaintxt"))
      << "the usage screen did not wait for a key";
  EXPECT_EQ(session.Capture().find("exit status"), std::string::npos);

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

// Row 10 of the progress screen, while it is up: "Bytes processed = " and,
// from column 20, the count once, right-aligned in six characters or more.
// Gives the count, or -1 when the row is not that.
long long CountOnRow(const std::string& row) {
  static const std::regex kCountRow("Bytes processed =  ( *)([0-9]+)");
  std::smatch match;
  if (!std::regex_match(row, match, kCountRow)) return -1;
  if (match[1].length() + match[2].length() < 6) return -1;
  if (match[2].length() >= 6 && match[1].length() > 0) return -1;
  return std::stoll(match[2].str());
}

// Watches row 10 until the conversion ends: every sighting of the count
// must be well formed, at most `limit()`, and never less than the one before.
void WatchTheCount(TmuxSession& session, const std::function<long long()>& limit, int& sightings) {
  long long last = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> rows = Rows(session.CaptureVisible());
    const long long allowed = limit();  // taken after the capture, which it must cover
    if (rows.size() >= 10 && rows[9].starts_with("Bytes processed =")) {
      const long long count = rows[9] == "Bytes processed =" ? 0 : CountOnRow(rows[9]);
      ASSERT_GE(count, 0) << "garbled: [" << rows[9] << "]";
      EXPECT_LE(count, allowed) << rows[9];
      EXPECT_GE(count, last) << rows[9];
      last = count;
      ++sightings;
    }
    if (session.Capture().find("exit status") != std::string::npos) return;
  }
  ADD_FAILURE() << "the conversion did not end";
}

TEST(PlaintxtTerminal, TheByteCountOfABigFileIsWrittenOnceAndWhole) {
  TempDir dir;
  // Sparse: 256 MiB of zeros cost nothing on disk and are dropped.
  constexpr long long kSize = 256LL << 20;
  WriteFileBytes(dir / "big.dat", "head\r\n");
  ASSERT_EQ(truncate((dir / "big.dat").c_str(), kSize), 0);
  TmuxOptions options;
  options.WorkDir = dir.Path();
  TmuxSession session(RunThenWait(PlaintxtBinary(), {"big.dat", "out.txt"}), options);
  ASSERT_TRUE(session.WaitForText("Bytes processed =", 10000));
  int sightings = 0;
  WatchTheCount(
      session, [] { return kSize; }, sightings);
  EXPECT_GT(sightings, 0);
  ASSERT_TRUE(session.WaitForText("exit status 0", 60000));
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "head\r\n");
}

TEST(PlaintxtTerminal, TheByteCountOfASlowPipeIsWrittenOnceAndWhole) {
  TempDir dir;
  const std::string fifo = dir / "slow";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  TmuxOptions options;
  options.WorkDir = dir.Path();
  TmuxSession session(RunThenWait(PlaintxtBinary(), {"slow", "out.txt"}), options);
  // A few hundred bytes at a time, as a slow source gives them.
  std::atomic<long long> written{0};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string chunk(311, 'x');
    for (int i = 0; i < 30; ++i) {
      // Counted before it is written: the count on the screen may follow
      // at once.
      written += static_cast<long long>(chunk.size());
      if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    close(fd);
  });
  int sightings = 0;
  WatchTheCount(
      session, [&] { return written.load(); }, sightings);
  writer.join();
  EXPECT_GT(sightings, 5);
  ASSERT_TRUE(session.WaitForText("exit status 0"));
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), std::string(30 * 311, 'x'));
}

// The report is on a line of its own at the end of the last screen, and the
// reason follows it on the normal screen.
TEST(PlaintxtTerminal, AFailureLeavesTheReportAndItsReasonOnTheNormalScreen) {
  TempDir dir;
  WriteFileBytes(dir / "in.dat", std::string(300000, 'a'));
  TmuxOptions options;
  options.WorkDir = dir.Path();
  TmuxSession session(RunThenWait(PlaintxtBinary(), {"in.dat", "/dev/full"}), options);
  ASSERT_TRUE(session.WaitForText("exit status 101")) << session.Capture();
  EXPECT_EQ(session.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  const std::string pane = session.CaptureJoined();
  static const std::regex kEnd(
      "\nBytes processed = +[0-9]+\nRuntime error 101 at 0071:[0-9A-F]{4}\\.\n"
      "plaintxt: /dev/full: No space left on device\nexit status 101\n");
  EXPECT_TRUE(std::regex_search(pane, kEnd)) << pane;
}

// A source that is the terminal itself is read in the terminal's line mode,
// on the normal screen: lines are typed and edited as anywhere, and Ctrl-D
// ends the input.
TEST(PlaintxtTerminal, TheTerminalAsSourceIsTypedInLineModeAndCtrlDEndsIt) {
  TempDir dir;
  TmuxOptions options;
  options.WorkDir = dir.Path();
  TmuxSession session(RunThenWait(PlaintxtBinary(), {"/dev/stdin", "out.txt"}), options);
  ASSERT_TRUE(session.WaitForText("plaintxt: reading /dev/stdin from the terminal"))
      << session.Capture();
  EXPECT_EQ(session.PaneFormat("#{alternate_on}"), "0");
  session.SendKeys({"-l", "first linX"});
  session.SendKeys({"BSpace"});
  session.SendKeys({"-l", "e"});
  session.SendKeys({"Enter"});
  session.SendKeys({"-l", "second\tline"});
  session.SendKeys({"Enter"});
  session.SendKeys({"C-d"});
  ASSERT_TRUE(session.WaitForText("exit status 0")) << session.Capture();
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "first line\r\nsecondline\r\n");
  EXPECT_EQ(session.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_NE(session.CaptureVisible().find("first line\nsecond  line"), std::string::npos)
      << session.Capture();
  EXPECT_NE(session.CaptureVisible().find("PLAINTXT finished.\nexit status 0"), std::string::npos);
}

}  // namespace
