/*
 * Supplies the tests' file and process helpers: temporary folders removed with their content, a
 * scoped change of current folder, whole-file reads and writes, and two ways to run a program
 * through posix_spawn. RunProgram feeds standard input and drains standard output and error
 * through pipes in one poll loop with a deadline. RunCaptured collects only standard output until
 * end of file. TerminalEnvironment builds the environment that pty and tmux sessions give their
 * programs.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

TempDir::TempDir() : TempDir(TemporaryFolder()) {}

TempDir::TempDir(const std::string& parent) {
  // mkdtemp replaces the six X with random characters and creates the folder with mode 0700.
  std::string pattern = parent + "/textdocs-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
  // Readable by everyone, so that a test may run a program as an unprivileged user here.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable again first: a test may have taken rights away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Only folders get their rights back: with write and search rights on every folder, remove_all
    // can unlink any entry, whatever the files' own modes.
    if (it->is_directory(ignored)) chmod(it->path().c_str(), 0777);
  }
  // The iterator does not visit the top folder itself, so it gets its rights back here.
  chmod(path_.c_str(), 0777);
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  // Throws when the path cannot become current; no destructor then runs and the current folder is
  // unchanged.
  std::filesystem::current_path(path);
}

CurrentFolder::~CurrentFolder() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::current_path(previous_, ignored);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check of the stream state after the write covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow a final symlink, so a dangling link still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  // A count of zero or below gives the empty string.
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<std::string> AsUnprivilegedUser() {
  // Used as RunOptions::Prefix: the program and its arguments follow, and setpriv executes it with
  // the changed ids and no supplementary groups.
  return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list.
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir order is unspecified, so names are sorted for stable comparisons.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void SetNonBlocking(int fd) {
  // The other status flags are kept; only O_NONBLOCK is added.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  // This disposition is process-wide and stays after the call.
  signal(SIGPIPE, SIG_IGN);  // a program that ends early must not take the test runner with it
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");

  // Prefix words come first, so setpriv, for example, runs with the program and its arguments
  // after it.
  std::vector<std::string> argvStrings = options.Prefix;
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  // Extra entries are appended after the inherited ones, so a name set in both is passed twice.
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), options.Env.begin(), options.Env.end());
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.StdinClosed) {
    // The program starts with descriptor 0 closed rather than redirected.
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // After the dup2 actions the child closes every original pipe end, so only 0, 1 and 2 reach the
  // pipes; otherwise its own copy of in[1] would keep its input from ever reaching end of file.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.WorkDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.WorkDir.c_str());

  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0], which is the first Prefix word when one is given.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so the output pipes reach end of file once the child and
  // its descendants let go.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + program);
  }

  RunResult result;
  // Non-blocking, so a write into a full pipe returns EAGAIN instead of stalling the loop that
  // drains the output.
  SetNonBlocking(in[1]);
  std::size_t written = 0;
  // With no input, the pipe is closed at once and the program reads end of file right away.
  if (options.Stdin.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  // Runs until both output pipes reach end of file; unwritten input does not keep it going.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    if (outOpen) fds[count++] = {out[0], POLLIN, 0};
    if (errOpen) fds[count++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[count++] = {in[1], POLLOUT, 0};
    // Past the deadline the program is killed and the output so far kept; the exit code then comes
    // out as 137.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    // The 200 ms poll timeout lets the deadline be checked even when nothing happens.
    if (poll(fds, static_cast<nfds_t>(count), 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t n =
            write(in[1], options.Stdin.data() + written, options.Stdin.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // Any write error but EAGAIN, such as EPIPE when the program stopped reading, counts as
        // all written, so the pipe gets closed.
        if (n < 0 && errno != EAGAIN) written = options.Stdin.size();
        if (written >= options.Stdin.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      // revents may be a hang-up with no data; read then returns 0 and the stream is marked
      // closed.
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == out[0] ? result.Stdout : result.Stderr)
            .append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code and a signal gives 128 plus its number, e.g. SIGKILL gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string RunCaptured(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argvStrings = arguments;
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = environment;
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and error go to /dev/null; only standard output goes to the pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  std::string output;
  char buffer[4096];
  // Reads until end of file, retrying on EINTR; any other error stops reading.
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  // The status is collected only to reap the child; it is not returned.
  waitpid(pid, &status, 0);
  return output;
}

std::vector<std::string> TerminalEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // rfind at 0 is a prefix test: "TERM=dumb" is dropped, while "TERMINFO=..." is kept because it
    // does not start with "TERM=".
    if (text.rfind("TERM=", 0) == 0 || text.rfind("TMUX=", 0) == 0) continue;
    environment.push_back(text);
  }
  environment.push_back("TERM=xterm-256color");
  return environment;
}
