// Helpers shared by the tests: temporary folders, files, and running the
// real programs with given input.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

// Root may write read-only files and become any user: a case that needs
// that skips itself, saying why, when the tests run as another user.
#define SKIP_UNLESS_ROOT(why)                                         \
  do {                                                                \
    if (geteuid() != 0) GTEST_SKIP() << "needs root (" << why << ")"; \
  } while (false)

// The prefix that runs a program as the unprivileged user nobody (root only).
std::vector<std::string> AsUnprivilegedUser();

// $TMPDIR, or /tmp when it is not set.
std::string TemporaryFolder();

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at
// the end of the test.
class TempDir {
 public:
  TempDir();
  // A folder under `parent` rather than under TMPDIR, for a test that needs a
  // short path wherever the tests run.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes `path` the current folder until the end of the scope.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // names, sorted, without . and ..
std::string Repeat(const std::string& piece, int times);

struct RunResult {
  int ExitCode = -1;  // the exit code, or 128 + signal
  std::string Stdout;
  std::string Stderr;
};

struct RunOptions {
  std::string Stdin;                // fed to standard input, which is then closed
  bool StdinClosed = false;         // start with standard input closed instead
  std::string WorkDir;              // "" keeps the current folder
  std::vector<std::string> Prefix;  // put in front of the program, e.g. setpriv ... or fiu-run ...
  std::vector<std::string> Env;     // extra NAME=value entries
  int TimeoutSeconds = 60;
};

// Runs a program headless (pipes for all three standard streams).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Runs a program (a short-lived tool) in the given environment and gives
// its standard output; standard input and error go to /dev/null.
std::string RunCaptured(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment);

// The test's environment for a program on a terminal: a known terminal type,
// so that the tests run the same with TERM unset or "dumb" (as in CI), and
// no trace of a tmux the tests may themselves run in.
std::vector<std::string> TerminalEnvironment();

inline std::string PlaintxtBinary() {
  return PLAINTXT_BINARY;
}
inline std::string ContbldBinary() {
  return CONTBLD_BINARY;
}
