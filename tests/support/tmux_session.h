// A real terminal for the tests: a private tmux server (its own socket, no
// user configuration) running one command in an 80x25 pane. The pane stays
// after the command ends, so that its last screen, exit status and terminal
// state can still be read.
#pragma once

#include <string>
#include <vector>

struct TmuxOptions {
  std::string WorkDir;  // "" keeps the current folder
  int Columns = 80;
  int Rows = 25;
};

class TmuxSession {
 public:
  // Starts `command` (program and arguments, quoted safely) in the pane.
  TmuxSession(const std::vector<std::string>& command, const TmuxOptions& options = {});
  ~TmuxSession();  // kills the server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux send-keys arguments, e.g. {"Enter"}, {"-l", "text"}, {"C-c"}.
  void SendKeys(const std::vector<std::string>& keys);
  // The pane as plain text (capture-pane -p), rows ended by "\n": the rows
  // scrolled off its top first, then the visible ones. (When the command
  // ends, tmux notes it on the last row and scrolls the pane by one row.)
  std::string Capture();
  // The visible rows only.
  std::string CaptureVisible();
  // The same with rows that the terminal wrapped joined again (capture-pane -J).
  std::string CaptureJoined();
  // The same with colours and attributes as escape sequences (capture-pane -e).
  std::string CaptureWithAttributes();
  // Polls Capture() until it holds `text`.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);
  // Waits until the command has ended.
  bool WaitForExit(int timeoutMs = 5000);
  // The exit status of the ended command; 128 + the signal when a signal
  // ended it; -1 while it runs.
  int ExitStatus();
  // A tmux format of the pane, e.g. "#{alternate_on}" or "#{cursor_flag}".
  std::string PaneFormat(const std::string& format);
  // The id of the pane's process named `name` (the command itself or one it
  // started, at any depth); -1 when there is none.
  int ProcessId(const std::string& name);
  // Waits until that process sleeps waiting for input (in poll or select):
  // the sign that a program waits for a key, rather than having ended or
  // being still at work.
  bool WaitUntilWaitingForInput(const std::string& name, int timeoutMs = 5000);
  // The modes of the pane's terminal as `stty -a` lists them.
  std::string TerminalModes();

  // Quotes one word for the shell.
  static std::string ShellQuote(const std::string& word);

 private:
  std::string Tmux(const std::vector<std::string>& arguments);

  std::string socket_;
  std::string configFile_;
};

// A command for a session: `program` with its arguments, followed by a shell
// that prints "exit status N" and stays, so that the terminal the program
// left behind can still be read from a live pane.
std::vector<std::string> RunThenWait(const std::string& program,
                                     const std::vector<std::string>& args);
