// Terminal mode on a real terminal: the probe runs in an 80x25 tmux pane.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tmux_session.h"

namespace {

// The first `count` lines of a capture, each with its "\n".
std::string FirstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return text.substr(0, end);
}

std::string ProbeLine(const std::vector<std::string>& steps) {
  std::string line = TmuxSession::ShellQuote(CONSOLE_PROBE_BINARY);
  for (const std::string& step : steps) line.append(" ").append(TmuxSession::ShellQuote(step));
  return line;
}

// Runs the probe from a shell that notes the terminal modes before and
// after it and then stays, so that the terminal can be inspected once the
// probe has ended. `ignoreInterrupt` keeps the shell alive through Ctrl-C.
class ProbeInShell {
 public:
  explicit ProbeInShell(const std::vector<std::string>& steps, bool ignoreInterrupt = false,
                        const TmuxOptions& options = {})
      : session_(
            {"sh", "-c",
             std::string(ignoreInterrupt ? "trap '' INT; " : "") + "stty -g > " + Quoted("before") +
                 "; " + ProbeLine(steps) + "; echo \"exit=$?\"; stty -g > " + Quoted("after") +
                 "; echo DONE; exec sleep 600"},
            options) {}

  TmuxSession& Session() { return session_; }
  bool WaitUntilEnded() { return session_.WaitForText("DONE", 10000); }
  bool ModesRestored() { return ReadFileBytes(dir_ / "before") == ReadFileBytes(dir_ / "after"); }

 private:
  std::string Quoted(const std::string& name) { return TmuxSession::ShellQuote(dir_ / name); }

  TempDir dir_;
  TmuxSession session_;
};

TEST(ConsoleTerminalTest, DrawsTheCellsInColourOnTheAlternateScreenUntilAKeyEndsIt) {
  ProbeInShell probe({"attr:30", "text:Hello", "line", "attr:7", "text:world", "key", "text:done"});
  TmuxSession& tmux = probe.Session();
  ASSERT_TRUE(tmux.WaitForText("world"));
  EXPECT_EQ(tmux.PaneFormat("#{alternate_on}"), "1");
  EXPECT_EQ(tmux.PaneFormat("#{cursor_flag} #{cursor_x},#{cursor_y}"), "1 5,1");
  // Yellow (14) on blue (1).
  EXPECT_NE(tmux.CaptureWithAttributes().find("\x1b[93m\x1b[44mHello"), std::string::npos)
      << tmux.CaptureWithAttributes();

  tmux.SendKeys({"x"});
  ASSERT_TRUE(probe.WaitUntilEnded()) << tmux.Capture();
  EXPECT_EQ(tmux.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_TRUE(probe.ModesRestored());
  EXPECT_EQ(FirstLines(tmux.Capture(), 5), "Hello\nworldkey=120\ndone\nexit=0\nDONE\n");
}

struct ExitCase {
  const char* Name;
  std::vector<std::string> Steps;
  std::vector<std::string> Keys;  // sent once the probe waits
  std::string Final;              // the normal screen afterwards
};

void PrintTo(const ExitCase& c, std::ostream* out) {
  *out << c.Name;
}

class ConsoleTerminalExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ConsoleTerminalExitTest, RestoresTheTerminalAndLeavesTheLastScreenReadable) {
  const ExitCase& c = GetParam();
  ProbeInShell probe(c.Steps, true);
  TmuxSession& tmux = probe.Session();
  ASSERT_TRUE(tmux.WaitForText("waiting")) << tmux.Capture();
  tmux.SendKeys(c.Keys);
  ASSERT_TRUE(probe.WaitUntilEnded()) << tmux.Capture();
  EXPECT_EQ(tmux.PaneFormat("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_TRUE(probe.ModesRestored());
  const std::string screen = tmux.Capture();
  EXPECT_EQ(screen.substr(0, c.Final.size()), c.Final) << screen;
  EXPECT_EQ(screen.find("never"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTerminalExitTest,
    ::testing::Values(ExitCase{"ReturnFromMain",
                               {"hide", "text:waiting", "wait", "text:!"},
                               {"a"},
                               "waiting!\nexit=0\n"},
                      ExitCase{"ExitProgram",
                               {"hide", "text:waiting", "wait", "exit:3"},
                               {"a"},
                               "waiting\nexit=3\n"},
                      ExitCase{"RuntimeError",
                               {"hide", "text:waiting", "line", "wait", "error:101"},
                               {"a"},
                               "waiting\nRuntime error 101 at 0002:0042.\n"
                               "console_probe: a write was not completed\nexit=101\n"},
                      ExitCase{"CtrlC",
                               {"hide", "text:waiting", "wait", "text:never"},
                               {"C-c"},
                               "waiting\nexit=130\n"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ConsoleTerminalTest, ControlBytesInCellsShowAsTheirGlyphs) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "char:27", "text:[31mX", "cell:1,2,7", "cell:2,2,27",
                    "cell:3,2,12", "cell:4,2,0", "cell:5,2,13", "cell:6,2,155", "goto:1,3",
                    "text:end", "wait"});
  ASSERT_TRUE(tmux.WaitForText("end")) << tmux.Capture();
  const std::string screen = tmux.CaptureVisible();
  EXPECT_EQ(FirstLines(screen, 3), "←[31mX\n•←♀ ♪¢\nend\n") << screen;
  EXPECT_EQ(tmux.CaptureWithAttributes().find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(tmux.PaneFormat("#{window_bell_flag}"), "0");
}

TEST(ConsoleTerminalTest, WritingABellRingsTheTerminalBell) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "text:ring", "char:7", "wait"});
  ASSERT_TRUE(tmux.WaitForText("ring"));
  EXPECT_EQ(tmux.PaneFormat("#{window_bell_flag}"), "1");
  EXPECT_EQ(FirstLines(tmux.CaptureVisible(), 1), "ring\n");
}

// Keys typed before the probe takes the terminal would meet the terminal's
// own line editing, so each test waits for the probe's "ready" first.
TEST(ConsoleTerminalTest, KeysArriveAsPcKeyCodes) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "text:ready", "line", "keys:39", "wait"});
  ASSERT_TRUE(tmux.WaitForText("ready"));
  tmux.SendKeys({"Up", "Down", "Left", "Right", "Home", "End",   "PPage",  "NPage", "IC", "DC",
                 "F1", "F5",   "F10",  "F11",   "F12",  "Enter", "BSpace", "Tab",   "a",  "Z"});
  tmux.SendKeys({"-l", "é☺░"});
  tmux.SendKeys({"Escape"});
  const std::string codes =
      "keys=0,72,0,80,0,75,0,77,0,71,0,79,0,73,0,81,0,82,0,83,0,59,0,63,0,68,0,133,0,134,"
      "13,8,9,97,90,130,1,176,27";
  // 80 characters to a row.
  const std::string expected = "ready\n" + codes.substr(0, 80) + "\n" + codes.substr(80) + "\n";
  ASSERT_TRUE(tmux.WaitForText(codes.substr(80))) << tmux.Capture();
  EXPECT_EQ(FirstLines(tmux.CaptureVisible(), 3), expected);
}

// The capacity counts bytes: "abcdéf" is seven.
TEST(ConsoleTerminalTest, ReadLineEchoesAndErasesWithBackspace) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "text:Name: ", "readline:7", "wait"});
  ASSERT_TRUE(tmux.WaitForText("Name:"));
  tmux.SendKeys({"-l", "abcX"});
  tmux.SendKeys({"BSpace", "Left"});  // a cursor key is no character
  tmux.SendKeys({"-l", "défghi"});
  ASSERT_TRUE(tmux.WaitForText("Name: abcdéf")) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("line=[abcdéf]")) << tmux.Capture();
  EXPECT_EQ(FirstLines(tmux.CaptureVisible(), 2), "Name: abcdéf\nline=[abcdéf]\n");
}

// A typed line keeps the bytes the terminal sent; each character takes one
// cell, its code-page-437 glyph or the placeholder where there is none.
// Backspace takes a whole character away.
TEST(ConsoleTerminalTest, ATypedLineKeepsItsUtf8Bytes) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "text:Name: ", "readbytes:40", "wait"});
  ASSERT_TRUE(tmux.WaitForText("Name:"));
  tmux.SendKeys({"-l", "été€x☺"});
  tmux.SendKeys({"BSpace"});
  tmux.SendKeys({"-l", "ж"});
  ASSERT_TRUE(tmux.WaitForText("Name: été?x?")) << tmux.Capture();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("bytes=")) << tmux.Capture();
  // é t é € x ж, the ☺ taken away: € and ж have no glyph and show as the
  // placeholder.
  EXPECT_EQ(FirstLines(tmux.CaptureVisible(), 2), "Name: été?x?\nbytes=C3A974C3A9E282AC78D0B6\n");
}

TEST(ConsoleTerminalTest, AMillionWritesDoNotMeanAMillionUpdates) {
  // script(1) keeps every byte the probe sends to its terminal.
  TempDir dir;
  const std::string log = dir / "terminal.log";
  TmuxSession tmux({"script", "-q", "-c", ProbeLine({"hide", "count:1000000", "wait"}), log});
  // The last value is on the screen before the wait.
  ASSERT_TRUE(tmux.WaitForText("1000000", 60000)) << tmux.Capture();
  EXPECT_EQ(tmux.PaneFormat("#{pane_dead}"), "0");
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitForExit(10000));
  EXPECT_LT(ReadFileBytes(log).size(), 200000u);
}

TEST(ConsoleTerminalTest, TheBeforeDrawHookPutsItsValueInPlaceBeforeEachDraw) {
  TmuxSession tmux({CONSOLE_PROBE_BINARY, "hide", "hookcount:50000000", "wait"});
  ASSERT_TRUE(tmux.WaitForText("50000000", 20000)) << tmux.Capture();
  EXPECT_EQ(tmux.PaneFormat("#{pane_dead}"), "0");
}

TEST(ConsoleTerminalTest, ALongLoopIsDrawnWhileItRunsAndAKeyStopsIt) {
  TmuxSession tmux(
      {CONSOLE_PROBE_BINARY, "hide", "text:counting", "line", "untilkey", "text:stopped"});
  ASSERT_TRUE(tmux.WaitForText("counting")) << tmux.Capture();
  // The counter moves on the screen while the loop runs.
  const std::string first = FirstLines(tmux.CaptureVisible(), 2);
  bool moved = false;
  for (int i = 0; i < 250 && !moved; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    moved = FirstLines(tmux.CaptureVisible(), 2) != first;
  }
  EXPECT_TRUE(moved) << first;
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitForText("stopped")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitForExit());
}

TEST(ConsoleTerminalTest, ASmallerTerminalShowsThePartWithTheCursorAndSaysSoAfterwards) {
  const std::string digits =
      "0123456789012345678901234567890123456789012345678901234567890123456789";
  TmuxOptions options;
  options.Columns = 60;
  options.Rows = 20;
  ProbeInShell probe({"text:TOPLINE", "goto:1,25", "text:" + digits, "wait"}, false, options);
  TmuxSession& tmux = probe.Session();
  // The cursor is at column 71 of row 25: the view holds columns 12-71 and rows 6-25.
  ASSERT_TRUE(tmux.WaitForText(digits.substr(11, 59))) << tmux.Capture();
  const std::string visible = tmux.CaptureVisible();
  EXPECT_EQ(visible, std::string(19, '\n') + digits.substr(11, 59) + "\n") << visible;
  tmux.SendKeys({"x"});
  ASSERT_TRUE(probe.WaitUntilEnded()) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("TOPLINE\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("smaller than 80x25"), std::string::npos) << screen;
  EXPECT_TRUE(probe.ModesRestored());
}

}  // namespace
