// Helpers shared by the tests: temporary folders, files, and running the
// real programs with given input.
#pragma once

#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at
// the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);  // names, sorted, without . and ..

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

inline std::string PlaintxtBinary() {
  return PLAINTXT_BINARY;
}
inline std::string ContbldBinary() {
  return CONTBLD_BINARY;
}
