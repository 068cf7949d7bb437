// A pseudo-terminal of the test's own, for tests that must see every byte a
// program writes to its terminal: the program runs on the slave side as its
// controlling terminal (standard input, output and error), the test holds
// the master side, records everything that arrives there and types keys
// into it. The terminal starts in the cooked mode a shell leaves behind,
// 80x25 unless told otherwise.
//
// Beside the session, a reader of the recorded byte stream that knows the
// exact escape sequences the console's terminal side writes, flags every
// byte outside them, and replays the drawing on an 80x25 grid.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct PtyOptions {
  std::string WorkDir;  // "" keeps the current folder
  unsigned short Columns = 80;
  unsigned short Rows = 25;
};

class PtySession {
 public:
  // Starts `command` (program and arguments) with the pty's slave side as
  // its controlling terminal and standard streams.
  explicit PtySession(const std::vector<std::string>& command, const PtyOptions& options = {});
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Writes bytes into the terminal as if typed. The line discipline sees
  // them first: a 3 (the terminal's interrupt character) sends SIGINT.
  void Type(std::string_view bytes);
  // Sends a signal to the program directly.
  void Signal(int signalNumber);

  // Every byte the program has written to the terminal so far.
  std::string Recorded() const;
  // Waits until `ready` holds for the recorded bytes (tested whenever more
  // arrive), at most `timeoutMs`.
  bool WaitFor(const std::function<bool(const std::string&)>& ready, int timeoutMs = 5000);
  bool WaitForBytes(std::string_view bytes, int timeoutMs = 5000);
  // Waits until the program has ended and every byte it wrote is recorded.
  bool WaitForExit(int timeoutMs = 5000);

  // After the end: the exit code (-1 when a signal ended the program), and
  // the signal that ended it (0 when it exited).
  int ExitCode() const;
  int TermSignal() const;

  // The terminal's modes as set up before the program started, and now.
  const termios& ModesAtStart() const { return modesAtStart_; }
  termios ModesNow() const;

 private:
  void RecordUntilClosed();

  int master_ = -1;
  pid_t pid_ = -1;
  termios modesAtStart_{};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string recorded_;
  bool ended_ = false;
  int status_ = 0;
  std::thread reader_;
};

// True when the two sets of terminal modes are the same in every field a
// program can change (flags, control characters, speeds).
bool SameTerminalModes(const termios& a, const termios& b);

// What a recorded terminal stream holds, read with the console's own
// vocabulary: the alternate screen entered and left (CSI ?1049 h/l),
// autowrap (CSI ?7 h/l), cursor shown or hidden (CSI ?25 h/l), attributes
// (CSI 0 m, CSI 0;fg;bg m with fg 30-37/90-97 and bg 40-47), clear
// (CSI 2 J), cursor placement (CSI H, CSI row;column H inside the window),
// the bell, UTF-8 glyphs, and CR LF only in the plain text written after
// the alternate screen is left.
struct TerminalStream {
  // Every byte or sequence outside that vocabulary, with its offset.
  std::vector<std::string> Faults;
  int Bells = 0;
  bool EnteredAlternateScreen = false;
  bool LeftAlternateScreen = false;  // and nothing but plain text followed
  bool CursorShownAtEnd = false;
  // The alternate screen after each drawing (a drawing ends where the next
  // one hides the cursor, or where the alternate screen is left): rows of
  // UTF-8 text, trailing blanks cut.
  std::vector<std::vector<std::string>> Frames;
  // The plain text written after the alternate screen was left, CR LF read as "\n".
  std::string FinalText;
};

TerminalStream ReadTerminalStream(std::string_view bytes, int columns = 80, int rows = 25);

// True when a row of one of the frames holds `text`.
bool FramesHold(const TerminalStream& stream, std::string_view text);
// Waits until the drawing recorded so far shows `text` in a row.
bool WaitUntilShown(PtySession& session, std::string_view text, int timeoutMs = 5000);

// Bytes shown safely for a message: printable ASCII as it is, the rest as \xNN.
std::string EscapedBytes(std::string_view bytes);
