/*
 * Drives a program inside a detached tmux server of its own. Each session uses a separate socket
 * named from the process id and a counter, configured through a file written before the server
 * starts. Every operation is one tmux command run through RunCaptured with the terminal
 * environment, aimed at the session "main". Waits re-run capture-pane or pane formats every 20 ms
 * until a deadline, process lookups walk /proc from the pane's process down through its children,
 * and the destructor kills the server and deletes the file.
 */
#include "support/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace {

// Atomic, so sessions made on different threads still get distinct socket names.
std::atomic<int> gSessionCount{0};

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  // Reads up to the first NUL or end of file, which for these /proc files is the whole content.
  std::getline(in, text, '\0');
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string TmuxSession::ShellQuote(const std::string& word) {
  // Inside single quotes the shell takes every byte literally; each ' becomes '\'' (close, escaped
  // quote, reopen), so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const TmuxOptions& options) {
  // The second session of process 4242 gets the socket textdocs-test-4242-1.
  socket_ = "textdocs-test-" + std::to_string(getpid()) + "-" + std::to_string(gSessionCount++);
  // The options must hold before the command starts (a quick command could
  // end before a later set-option), so they come from a configuration file.
  configFile_ = TemporaryFolder() + "/" + socket_ + ".conf";
  {
    std::ofstream config(configFile_);
    config << "set -g remain-on-exit on\n"
           << "set -g status off\n"
           << "set -g default-terminal xterm-256color\n"
           << "set -g history-limit 2000\n"
           << "set -g escape-time 0\n"
           // The command runs through a shell, never the user's login
           // shell (nobody's is nologin).
           << "set -g default-shell /bin/sh\n";
  }
  // exec: the pane's process is the command itself, so its exit status and
  // signal are the pane's.
  std::string line = "exec";
  // Each word is quoted, so the shell passes the command's words through unchanged.
  for (const std::string& word : command) line.append(" ").append(ShellQuote(word));
  std::vector<std::string> arguments = {"new-session", "-d",
                                        "-s",          "main",
                                        "-x",          std::to_string(options.Columns),
                                        "-y",          std::to_string(options.Rows)};
  if (!options.WorkDir.empty()) {
    arguments.push_back("-c");
    arguments.push_back(options.WorkDir);
  }
  arguments.push_back(line);
  // new-session -d also starts the server and returns without waiting for the command.
  Tmux(arguments);
}

TmuxSession::~TmuxSession() {
  // Ending the server ends every pane's process with it.
  Tmux({"kill-server"});
  std::remove(configFile_.c_str());
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) {
  // -L selects this session's own socket and -u makes tmux treat the terminal as UTF-8.
  std::vector<std::string> full = {"tmux", "-u", "-f", configFile_, "-L", socket_};
  full.insert(full.end(), arguments.begin(), arguments.end());
  return RunCaptured(full, TerminalEnvironment());
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "main"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

std::string TmuxSession::Capture() {
  // -S - starts at the beginning of history, so lines that scrolled off are included, up to the
  // 2000-line limit.
  return Tmux({"capture-pane", "-p", "-S", "-", "-t", "main"});
}

std::string TmuxSession::CaptureVisible() {
  return Tmux({"capture-pane", "-p", "-t", "main"});
}

std::string TmuxSession::CaptureJoined() {
  // -J joins wrapped lines into one.
  return Tmux({"capture-pane", "-p", "-J", "-t", "main"});
}

std::string TmuxSession::CaptureWithAttributes() {
  // -e keeps the escape sequences for text attributes.
  return Tmux({"capture-pane", "-p", "-e", "-t", "main"});
}

std::string TmuxSession::PaneFormat(const std::string& format) {
  // display-message -p prints the expanded format with a line end, which Trimmed removes.
  return Trimmed(Tmux({"display-message", "-p", "-t", "main", format}));
}

bool TmuxSession::WaitForText(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Each check captures the whole history afresh.
    if (Capture().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::WaitForExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // tmux marks the pane dead when the terminal closes, which may come
    // before it has collected the exit status: wait for both. Under load
    // tmux 3.3 can miss the child's SIGCHLD and leave it a zombie with no
    // status; another SIGCHLD makes it reap the child.
    if (PaneFormat("#{pane_dead}") == "1") {
      // Either field non-empty means tmux has the status; with both empty the child has not been
      // reaped yet.
      if (!PaneFormat("#{pane_dead_status}#{pane_dead_signal}").empty()) return true;
      const std::string server = PaneFormat("#{pid}");
      if (!server.empty()) kill(static_cast<pid_t>(std::stol(server)), SIGCHLD);
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int TmuxSession::ExitStatus() {
  if (!WaitForExit(2000)) return -1;
  const std::string signalNumber = PaneFormat("#{pane_dead_signal}");
  // A signal wins over a status, so SIGINT gives 130, the same convention as RunResult.
  if (!signalNumber.empty() && signalNumber != "0") return 128 + std::stoi(signalNumber);
  const std::string status = PaneFormat("#{pane_dead_status}");
  // -1 when the pane does not end within 2 s or reports no status.
  return status.empty() ? -1 : std::stoi(status);
}

std::vector<std::string> RunThenWait(const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> command = {
      "sh", "-c", "\"$0\" \"$@\"; echo \"exit status $?\"; exec sleep 60", program};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

int TmuxSession::ProcessId(const std::string& name) {
  const std::string pane = PaneFormat("#{pane_pid}");
  if (pane.empty()) return -1;
  // Depth-first walk over the process tree from the pane's process; the first whose comm equals
  // name wins.
  std::vector<std::string> pending = {pane};
  while (!pending.empty()) {
    const std::string pid = pending.back();
    pending.pop_back();
    // comm holds at most 15 characters on Linux, so a longer name never matches.
    if (Trimmed(ReadSmallFile("/proc/" + pid + "/comm")) == name) return std::stoi(pid);
    // This file lists only one thread's children, read here for the main thread, whose id equals
    // the pid.
    std::istringstream children(ReadSmallFile("/proc/" + pid + "/task/" + pid + "/children"));
    for (std::string child; children >> child;) pending.push_back(child);
  }
  return -1;
}

bool TmuxSession::WaitUntilWaitingForInput(const std::string& name, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int pid = ProcessId(name);
    if (pid > 0) {
      const std::string wchan = ReadSmallFile("/proc/" + std::to_string(pid) + "/wchan");
      // wchan names the kernel function a sleeping process waits in; one in poll or select is
      // taken as waiting for input.
      if (wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string TmuxSession::TerminalModes() {
  // stty -F reads the modes of the pane's terminal device by its path.
  return RunCaptured({"stty", "-a", "-F", PaneFormat("#{pane_tty}")}, TerminalEnvironment());
}
