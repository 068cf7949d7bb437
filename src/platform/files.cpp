#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/file_failure.h"
#include "platform/process.h"

namespace {

std::string ZeroTerminated(std::string_view name) {
  return std::string(name);
}

// ENOENT means either the file or a directory on its way is missing; the two
// have different numbers, so the parent directory decides which one it was.
IoError MissingFileOrPath(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return kIoFileNotFound;
  struct stat parent {};
  if (stat(name.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
    return kIoPathNotFound;
  }
  return kIoFileNotFound;
}

IoError OpenFailure(int error, const std::string& name) {
  switch (error) {
    case ENOENT:
      return MissingFileOrPath(name);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kIoPathNotFound;
    case EMFILE:
    case ENFILE:
      return kIoTooManyOpenFiles;
    default:
      return kIoAccessDenied;
  }
}

IoError WriteFailure(int error) {
  switch (error) {
    case EBADF:
    case EACCES:
    case EPERM:
    case EROFS:
      return kIoAccessDenied;
    default:
      return kIoWriteIncomplete;
  }
}

enum class Accepts { kAnyFile, kRegularFileOnly };

IoError OpenWithFlags(std::string_view name, int flags, FileHandle& handle,
                      Accepts accepts = Accepts::kAnyFile) {
  const std::string path = ZeroTerminated(name);
  handle = kNoFile;
  if (path.empty()) {
    NoteFileFailure(path, ENOENT);
    return kIoFileNotFound;
  }
  // A regular file is opened without waiting, so that a named pipe in its
  // place is refused at once instead of waiting for a writer.
  const int waitFlag = accepts == Accepts::kRegularFileOnly ? O_NONBLOCK : 0;
  const int fd = open(path.c_str(), flags | waitFlag | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    NoteFileFailure(path, error);
    return OpenFailure(error, path);
  }
  // A directory can be opened for reading on Linux, but it is no file.
  struct stat info {};
  const int statError = fstat(fd, &info) == 0 ? 0 : errno;
  const bool directory = statError == 0 && S_ISDIR(info.st_mode);
  const bool irregular = statError == 0 && !S_ISREG(info.st_mode);
  if (directory || (accepts == Accepts::kRegularFileOnly && (statError != 0 || irregular))) {
    close(fd);
    if (statError != 0) {
      NoteFileFailure(path, statError);
    } else if (directory) {
      NoteFileFailure(path, EISDIR);
    } else {
      NoteFileFailure(path, "not a regular file");
    }
    return kIoAccessDenied;
  }
  if (waitFlag != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  NameOpenFile(fd, path);
  handle = fd;
  return kIoOk;
}

}  // namespace

IoError OpenForReading(std::string_view name, FileHandle& handle) {
  return OpenWithFlags(name, O_RDONLY, handle, Accepts::kRegularFileOnly);
}

IoError OpenStreamForReading(std::string_view name, FileHandle& handle) {
  return OpenWithFlags(name, O_RDONLY, handle);
}

IoError OpenForReadWrite(std::string_view name, FileHandle& handle) {
  return OpenWithFlags(name, O_RDWR, handle);
}

IoError CreateFile(std::string_view name, FileHandle& handle) {
  return OpenWithFlags(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

IoError CreateTemporaryBeside(std::string_view beside, FileHandle& handle, std::string& tempName) {
  handle = kNoFile;
  std::string pattern(beside);
  pattern += ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // A signal between the creation and the registration would leave the file
  // behind with nobody to remove it: the two happen with signals held back.
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&termination, signalNumber);
  sigprocmask(SIG_BLOCK, &termination, &previous);
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) RegisterTemporaryFile(buffer.data());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    NoteFileFailure(beside, error);
    return OpenFailure(error, pattern);
  }
  // Failures on it are the failures of the file it is built to replace.
  NameOpenFile(fd, beside);
  // mkostemp makes the file private; a finished index or contents file gets
  // the ordinary permissions that creating it directly would have given.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  handle = fd;
  tempName.assign(buffer.data());
  return kIoOk;
}

bool MayReplaceFile(std::string_view name) {
  FileHandle handle = kNoFile;
  const IoError error = OpenWithFlags(name, O_RDWR, handle);
  if (error == kIoFileNotFound) return true;
  if (error != kIoOk) return false;
  // Nothing was written through it, so a failed close loses nothing.
  close(handle);
  return true;
}

IoError RenameFile(std::string_view from, std::string_view to) {
  const std::string source = ZeroTerminated(from);
  const std::string target = ZeroTerminated(to);
  if (rename(source.c_str(), target.c_str()) != 0) {
    const int error = errno;
    NoteFileFailure(target, error);
    return OpenFailure(error, target);
  }
  return kIoOk;
}

void RemoveFile(std::string_view name) {
  unlink(ZeroTerminated(name).c_str());
}

IoError ReadBytes(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = read(handle, buffer, count);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return kIoOk;
    }
    if (errno == EINTR) continue;
    NoteHandleFailure(handle, errno);
    if (errno == EBADF) return kIoAccessDenied;
    if (errno == EISDIR) return kIoAccessDenied;
    return kIoReadPastEnd;
  }
}

IoError ReadBytesAt(FileHandle handle, std::uint32_t offset, void* buffer, std::size_t count,
                    std::size_t& got) {
  // A positioned read may return fewer bytes than asked even where the file
  // holds them; only a read of 0 bytes means the end.
  auto* bytes = static_cast<unsigned char*>(buffer);
  got = 0;
  while (got < count) {
    const ssize_t n = pread(handle, bytes + got, count - got,
                            static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    NoteHandleFailure(handle, errno);
    return errno == EBADF || errno == EISDIR ? kIoAccessDenied : kIoReadPastEnd;
  }
  return kIoOk;
}

IoError WriteBytes(FileHandle handle, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteHandleFailure(handle, errno);
      return WriteFailure(errno);
    }
    if (n == 0) {
      NoteHandleFailure(handle, ENOSPC);
      return kIoWriteIncomplete;
    }
    done += static_cast<std::size_t>(n);
  }
  return kIoOk;
}

IoError FileSize(FileHandle handle, std::uint64_t& size) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    NoteHandleFailure(handle, errno);
    return kIoAccessDenied;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return kIoOk;
}

IoError LastWriteTime(FileHandle handle, std::uint32_t& packed) {
  packed = 0;
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    NoteHandleFailure(handle, errno);
    return kIoAccessDenied;
  }
  std::tm local{};
  const std::time_t seconds = info.st_mtim.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) {
    NoteHandleFailure(handle, EOVERFLOW);
    return kIoAccessDenied;
  }
  const int year = local.tm_year + 1900;
  // The packed form holds the years 1980 to 2107 only; other times stay 0,
  // which no caller takes for a valid date.
  if (year < 1980 || year > 2107) return kIoOk;
  const std::uint32_t date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>(
      (local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
  packed = (date << 16) | time;
  return kIoOk;
}

IoError CloseFile(FileHandle handle) {
  if (close(handle) != 0) {
    const int error = errno;
    if (error == EINTR) {
      ForgetOpenFile(handle);
      return kIoOk;  // Linux has released the descriptor all the same
    }
    NoteHandleFailure(handle, error);
    ForgetOpenFile(handle);
    return error == EBADF ? kIoAccessDenied : kIoWriteIncomplete;
  }
  ForgetOpenFile(handle);
  return kIoOk;
}

bool IsSameFile(std::string_view a, std::string_view b) {
  struct stat first {};
  struct stat second {};
  if (stat(ZeroTerminated(a).c_str(), &first) != 0) return false;
  if (stat(ZeroTerminated(b).c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ExpandPath(std::string_view name) {
  std::string joined;
  if (name.empty() || name.front() != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) joined = cwd.data();
    joined += '/';
  }
  joined.append(name);

  // Resolve "." and ".." textually; an empty last component keeps the trailing "/".
  std::vector<std::string> parts;
  std::size_t start = 0;
  bool trailingSlash = false;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    trailingSlash = part.empty() || part == "." || part == "..";
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty() || trailingSlash) result += '/';
  return result;
}
