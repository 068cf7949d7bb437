// Helpers of the line-index tests: file times, index records, and running
// a piece of the test as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

// Sets the last-write time of a file to a local date and time.
inline void SetLocalWriteTime(const std::string& path, int year, int month, int day, int hour,
                              int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const timespec when{std::mktime(&local), 0};
  const timespec times[2] = {when, when};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Sets the last-write time of a file to a time in nanoseconds since 1970.
inline void SetWriteTime(const std::string& path, std::int64_t nanoseconds) {
  const timespec when{static_cast<std::time_t>(nanoseconds / 1000000000),
                      static_cast<long>(nanoseconds % 1000000000)};
  const timespec times[2] = {when, when};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::vector<std::uint32_t> IndexRecords(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::uint32_t> records;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    auto byte = [&](std::size_t k) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k]));
    };
    records.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  }
  return records;
}

struct ChildOptions {
  bool AsNobody = false;  // as the user nobody, when the tests run as root (who may write anything)
  std::string StderrPath;   // standard error into this file; "" keeps it
  off_t FileSizeLimit = 0;  // the largest file the child may write; 0 for no limit
};

// Runs `body` in a child process, with standard input at its end, and gives
// its result (0-254); -1 when the child could not be set up or did not end
// normally.
inline int RunInChild(const std::function<int()>& body, const ChildOptions& options = {}) {
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0) _exit(255);
    if (!options.StderrPath.empty()) {
      const int error = open(options.StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (error < 0 || dup2(error, 2) < 0) _exit(255);
    }
    if (options.FileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
      const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                         static_cast<rlim_t>(options.FileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(255);
    }
    if (options.AsNobody && geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      const group* nogroup = getgrnam("nogroup");
      const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
      const gid_t gid = nogroup != nullptr ? nogroup->gr_gid : 65534;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
    }
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

inline int RunAsNobody(const std::function<int()>& body) {
  ChildOptions options;
  options.AsNobody = true;
  return RunInChild(body, options);
}
