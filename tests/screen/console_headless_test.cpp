// Headless mode: keys and lines come from standard input, the screen goes to
// standard error as plain text, standard output stays empty.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal.h"
#include "screen/console.h"
#include "support/test_support.h"

namespace {

RunResult Probe(const std::vector<std::string>& steps, const std::string& input = "") {
  RunOptions options;
  options.Stdin = input;
  return RunProgram(CONSOLE_PROBE_BINARY, steps, options);
}

TEST(ConsoleHeadlessTest, KeysAreTheBytesOfStandardInputAndThirteenAtItsEnd) {
  const RunResult result = Probe({"key", "key", "key", "key"}, "a\x1b\n");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stdout, "");
  EXPECT_TRUE(result.Stderr.ends_with("key=97\nkey=27\nkey=10\nkey=13\n")) << result.Stderr;
}

TEST(ConsoleHeadlessTest, AClosedStandardInputGivesThirteenAtOnceAndNoKeyPressed) {
  RunOptions options;
  options.StdinClosed = true;
  options.TimeoutSeconds = 10;
  const RunResult result = RunProgram(CONSOLE_PROBE_BINARY, {"pressed", "key", "key"}, options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Stderr.ends_with("pressed=0\nkey=13\nkey=13\n")) << result.Stderr;
}

TEST(ConsoleHeadlessTest, KeyPressedTakesNothing) {
  // From a file, so that the byte is there before the probe asks.
  TempDir dir;
  WriteFileBytes(dir / "input", "z");
  RunOptions options;
  options.Prefix = {"sh", "-c", "exec \"$0\" \"$@\" < " + dir / "input"};
  const RunResult result =
      RunProgram(CONSOLE_PROBE_BINARY, {"pressed", "pressed", "key", "pressed"}, options);
  EXPECT_TRUE(result.Stderr.ends_with("pressed=1\npressed=1\nkey=122\npressed=0\n"))
      << result.Stderr;
}

TEST(ConsoleHeadlessTest, LinesEndAtLineFeedDropACarriageReturnBeforeItAndKeepTheCapacity) {
  const RunResult result =
      Probe({"readline:5", "readline:20", "readline:20", "readline:20", "readline:20"},
            "hello world\r\na\rb\n\nlast\r");
  EXPECT_EQ(result.Stdout, "");
  // Each line is echoed where it was typed, then the line the probe writes.
  EXPECT_EQ(result.Stderr.substr(result.Stderr.rfind("hello\n")),
            "hello\nline=[hello]\na♪b\nline=[a♪b]\n\nline=[]\nlast♪\nline=[last♪]\n\nline=[]\n");
}

TEST(ConsoleHeadlessTest, TheScreenIsWrittenAtEachWaitOnlyWhenItChanged) {
  const RunResult result =
      Probe({"text:A", "wait", "wait", "text:B", "wait", "goto:5,5", "wait"}, "");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stdout, "");
  // A cursor move alone changes no text; the exit writes nothing new.
  EXPECT_EQ(result.Stderr, "A\nAB\n");
}

TEST(ConsoleHeadlessTest, TheBeforeDrawHookPutsItsValueInPlaceBeforeTheScreenIsWritten) {
  const RunResult result = Probe({"hookcount:123456", "wait", "exit:0"});
  EXPECT_EQ(result.Stderr, "123456\n");
}

TEST(ConsoleHeadlessTest, ABlankScreenWritesNothing) {
  const RunResult result = Probe({"wait", "text:x", "clear", "wait"});
  EXPECT_EQ(result.Stderr, "");
}

TEST(ConsoleHeadlessTest, TheLastScreenIsWrittenAtEveryKindOfExit) {
  struct ExitCase {
    std::vector<std::string> Steps;
    int ExitCode;
    std::string Stderr;
  };
  const ExitCase cases[] = {
      {{"text:returned"}, 0, "returned\n"},
      {{"text:stopped", "exit:3"}, 3, "stopped\n"},
      {{"text:reading", "error:101"}, 101, "readingRuntime error 101 at 0002:0042.\n"},
      {{"text:shown", "wait", "exit:0"}, 0, "shown\n"},  // unchanged since: not again
      // In a one-row window the report would scroll away: it is written on
      // the whole screen, from the cursor on.
      {{"goto:1,3", "text:[", "window:10,3,20,3", "text:box", "error:5"},
       5,
       "[        boxRuntime error 005 at 0002:0042.\n"},
      // What does not fit on the rest of the row starts on the next one.
      {{"goto:60,1", "text:long", "error:2"},
       2,
       std::string(59, ' ') + "long\nRuntime error 002 at 0002:0042.\n"},
  };
  for (const ExitCase& c : cases) {
    const RunResult result = Probe(c.Steps);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Steps[0];
    EXPECT_EQ(result.Stderr, c.Stderr) << c.Steps[0];
    EXPECT_EQ(result.Stdout, "") << c.Steps[0];
  }
}

TEST(ConsoleHeadlessTest, NoControlCodeIsEverWritten) {
  const RunResult result = Probe({"char:27", "text:[31mred", "char:7", "cell:1,3,12", "cell:2,3,0",
                                  "cell:3,3,155", "readline:10"},
                                 std::string("\x1b[2J\x08\x07\n", 7));
  EXPECT_EQ(result.Stdout, "");
  EXPECT_EQ(result.Stderr,
            "←[31mred\n\n♀ ¢\n"
            "←[31mred←[2J◘•\nline=[←[2J◘•]\n♀ ¢\n");
  for (unsigned char c : result.Stderr) {
    EXPECT_TRUE(c >= 32 || c == '\n') << static_cast<int>(c);
  }
}

// In-process: keys from a pipe given with SetInputDescriptor.
class PipedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    savedError_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);  // the screen dumps of these tests are not wanted
    close(null);
    Console = ConsoleState{};
    SetInputDescriptor(fds_[0]);
    StartConsole();
  }
  void TearDown() override {
    Console = ConsoleState{};  // nothing left to write at the end of the test program
    SetInputDescriptor(STDIN_FILENO);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
    dup2(savedError_, STDERR_FILENO);
    close(savedError_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
  int savedError_ = -1;
};

TEST_F(PipedInputTest, KeyPressedFollowsThePipe) {
  EXPECT_EQ(CurrentConsoleMode(), ConsoleMode::kHeadless);
  EXPECT_FALSE(KeyPressed());
  Type("q");
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_FALSE(KeyPressed());
  CloseInput();
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 13);
}

TEST_F(PipedInputTest, ReadLineEchoesWhatItKeeps) {
  Type("C:\\DOCS\\REPORT.TXT\r\n");
  CloseInput();
  WriteText("Name: ");
  EXPECT_EQ(ReadLine<8>().View(), "C:\\DOCS\\");
  EXPECT_EQ(ScreenAsPlainText(), "Name: C:\\DOCS\\\n");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
}

}  // namespace
