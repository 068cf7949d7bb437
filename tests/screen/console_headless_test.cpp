// Headless mode: no keys, a line only from standard input and nothing more
// of it; the screen goes to standard error as plain text where a person
// would be waited for and at exit, the exit notes after it; standard output
// stays empty.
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

// Probe steps run from a shell, with `input` on its standard input and
// `after` run by the same shell once the probe has ended: whatever the
// probe left of the input is the shell's to read.
RunResult ProbeInScript(const std::vector<std::string>& steps, const std::string& input,
                        const std::string& after) {
  std::string script = "\"$0\"";
  for (std::size_t i = 0; i < steps.size(); ++i) script += " \"$" + std::to_string(i + 1) + "\"";
  script += "; " + after;
  RunOptions options;
  options.Stdin = input;
  options.Prefix = {"sh", "-c", script};
  return RunProgram(CONSOLE_PROBE_BINARY, steps, options);
}

TEST(ConsoleHeadlessTest, NoKeyIsEverPressedAndAKeyReadGivesEnterAtOnce) {
  struct KeyCase {
    const char* What;
    std::string Input;
  };
  const KeyCase cases[] = {{"bytes waiting", "a\x1b\nrest of the input\n"},
                           {"empty input", ""},
                           {"a line that never ends", "no line end"}};
  for (const KeyCase& c : cases) {
    const RunResult result =
        ProbeInScript({"pressed", "key", "pressed", "key"}, c.Input, "cat; echo \"[end]\"");
    EXPECT_EQ(result.ExitCode, 0) << c.What;
    EXPECT_TRUE(result.Stderr.ends_with("pressed=0\nkey=13\npressed=0\nkey=13\n"))
        << c.What << ": " << result.Stderr;
    // Not a byte was taken: the shell reads all of it after the probe.
    EXPECT_EQ(result.Stdout, c.Input + "[end]\n") << c.What;
  }
}

TEST(ConsoleHeadlessTest, ALineReadTakesThatLineAndNotAByteMore) {
  const RunResult result = ProbeInScript({"readline:20", "key"}, "first\r\nsecond\nthird", "cat");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Stderr.ends_with("first\nline=[first]\nkey=13\n")) << result.Stderr;
  EXPECT_EQ(result.Stdout, "second\nthird");
}

TEST(ConsoleHeadlessTest, AClosedStandardInputGivesAnEmptyLine) {
  RunOptions options;
  options.StdinClosed = true;
  options.TimeoutSeconds = 10;
  const RunResult result = RunProgram(CONSOLE_PROBE_BINARY, {"readline:9", "key"}, options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Stderr.ends_with("line=[]\nkey=13\n")) << result.Stderr;
}

TEST(ConsoleHeadlessTest, ATypedNameKeepsItsBytesAndShowsOneCellACharacter) {
  // é has a code-page-437 glyph, € has none and shows as the placeholder; a
  // byte that starts no UTF-8 character shows as its own glyph.
  const RunResult result =
      Probe({"readbytes:40", "readline:40"}, "rapport-\xc3\xa9t\xc3\xa9\nab\xe2\x82\xac\xff\n");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(result.Stderr.ends_with(
      "rapport-été\nbytes=726170706F72742DC3A974C3A9\nab?\u00A0\nline=[ab?\u00A0]\n"))
      << result.Stderr;
}

TEST(ConsoleHeadlessTest, AScreenShownWithoutAWaitIsWrittenOnlyAtExit) {
  // A wait box that stays up during a long piece of work is no news in a log.
  const RunResult result = Probe({"text:Please wait", "show", "clear", "text:done"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Stderr, "done\n");
}

TEST(ConsoleHeadlessTest, ExitNotesFollowTheLastScreen) {
  const RunResult result = Probe({"note:first note", "text:screen", "note:second note", "exit:4"});
  EXPECT_EQ(result.ExitCode, 4);
  EXPECT_EQ(result.Stderr, "screen\nfirst note\nsecond note\n");
  EXPECT_EQ(result.Stdout, "");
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
      // The report starts on a line of its own, and its reason follows the
      // screen (the probe has no file failure: the number says what failed).
      {{"text:reading", "error:101"},
       101,
       "reading\nRuntime error 101 at 0002:0042.\nconsole_probe: a write was not completed\n"},
      {{"text:shown", "wait", "exit:0"}, 0, "shown\n"},  // unchanged since: not again
      // In a one-row window the report would scroll away: it is written on
      // the whole screen, on the row after the cursor's.
      {{"goto:1,3", "text:[", "window:10,3,20,3", "text:box", "error:5"},
       5,
       "[        box\nRuntime error 005 at 0002:0042.\nconsole_probe: access denied\n"},
      {{"goto:60,1", "text:long", "error:2"},
       2,
       std::string(59, ' ') +
           "long\nRuntime error 002 at 0002:0042.\nconsole_probe: file not found\n"},
      // At the start of a row it needs no line end of its own.
      {{"text:row", "line", "error:100"},
       100,
       "row\nRuntime error 100 at 0002:0042.\nconsole_probe: a read ended early\n"},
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

TEST_F(PipedInputTest, BytesInThePipeAreNoKeys) {
  Type("q");
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 13);
  // The byte is still in the pipe.
  char byte = 0;
  ASSERT_EQ(read(fds_[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'q');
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
