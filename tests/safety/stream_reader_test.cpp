// The checks of the terminal-safety tests must be able to fail: the stream
// reader flags each kind of foreign byte, and the mode comparison tells a
// terminal left in raw mode from a restored one.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/pty_session.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

const std::string kEnter = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[?25l\x1b[1;1H";
const std::string kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

TEST(StreamReader, ReadsWhatTheConsoleWrites) {
  const TerminalStream stream = ReadTerminalStream(
      kEnter + "\x1b[0;37;40mA\xe2\x86\x90\x1b[25;80H\x1b[0;97;41mZ\x1b[?25h\x07" + kLeave +
      "A\xe2\x86\x90\r\nZ\r\n");
  for (const std::string& fault : stream.Faults) ADD_FAILURE() << fault;
  EXPECT_EQ(stream.Bells, 1);
  EXPECT_TRUE(stream.EnteredAlternateScreen);
  EXPECT_TRUE(stream.LeftAlternateScreen);
  EXPECT_TRUE(stream.CursorShownAtEnd);
  ASSERT_FALSE(stream.Frames.empty());
  EXPECT_EQ(stream.Frames.back()[0], "A←");
  EXPECT_EQ(stream.Frames.back()[24], std::string(79, ' ') + "Z");
  EXPECT_EQ(stream.FinalText, "A←\nZ\n");
}

TEST(StreamReader, FlagsEveryForeignByte) {
  const struct {
    const char* What;
    std::string Drawn;  // between entering and leaving the alternate screen
  } kCases[] = {
      {"OSC", "\x1b]0;title\x07"},
      {"DCS", "\x1bP1$q"},
      {"CSI the console never writes", "\x1b[31m"},
      {"cursor placed outside the screen", "\x1b[26;1H"},
      {"raw C1 CSI", "\x9b"},
      {"raw C1 OSC", "\x9d"},
      {"C1 control as UTF-8", "\xc2\x9b"},
      {"invalid UTF-8", "\xc3("},
      {"overlong UTF-8", "\xc0\xbb"},
      {"NUL", "\x00"s},
      {"DEL", "\x7f"},
      {"backspace", "\x08"},
      {"line end while drawing", "\r\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.What);
    const TerminalStream stream = ReadTerminalStream(kEnter + test.Drawn + kLeave);
    EXPECT_FALSE(stream.Faults.empty());
  }
  EXPECT_FALSE(ReadTerminalStream(kEnter + kLeave + "\x1b[2J").Faults.empty());
  EXPECT_FALSE(ReadTerminalStream(kEnter + "\x1b[12;").Faults.empty());
  EXPECT_FALSE(ReadTerminalStream(kEnter + kLeave + "line\n").Faults.empty());
  EXPECT_FALSE(ReadTerminalStream(kEnter + "\x1b[?25l").LeftAlternateScreen);
  EXPECT_FALSE(ReadTerminalStream(kEnter + "\x1b[0m\x1b[?1049l").CursorShownAtEnd);
}

// A program killed outright cannot restore its terminal: the checks see it.
TEST(StreamReader, KilledProgramLeavesTheTerminalRaw) {
  PtySession session({ContbldBinary()});
  ASSERT_TRUE(WaitUntilShown(session, "Name of file to read: "));
  session.Signal(SIGKILL);
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.TermSignal(), SIGKILL);
  EXPECT_FALSE(SameTerminalModes(session.ModesAtStart(), session.ModesNow()));
  EXPECT_FALSE(ReadTerminalStream(session.Recorded()).LeftAlternateScreen);
}

}  // namespace
