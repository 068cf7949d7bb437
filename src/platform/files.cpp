#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/file_failure.h"
#include "platform/process.h"

namespace {

std::string ZeroTerminated(std::string_view name) {
  return std::string(name);
}

// Standard descriptors that were closed at start and hold /dev/null.
bool gReservedDescriptor[3] = {};

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder a name lies in: "." for a bare name, "/" for one at the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// This process's own folder of descriptors, under any of its names.
bool IsOwnDescriptorFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat ownInfo {};
    if (stat(own, &ownInfo) == 0 && SameInode(info, ownInfo)) return true;
  }
  return false;
}

bool IsReservedNumber(const std::string& name) {
  return name.size() == 1 && name[0] >= '0' && name[0] <= '2' && gReservedDescriptor[name[0] - '0'];
}

// Follows a name link by link (/dev/stdout, then /proc/self/fd/1) and tells
// whether it ends at a reserved descriptor. Opening it would give /dev/null,
// which cannot be told apart from /dev/null named on purpose.
bool LeadsToReservedDescriptor(const std::string& path) {
  if (!gReservedDescriptor[0] && !gReservedDescriptor[1] && !gReservedDescriptor[2]) return false;
  constexpr int kMostLinks = 40;  // the system's own limit on links in a row
  std::string current = path;
  for (int link = 0; link < kMostLinks && !current.empty(); ++link) {
    char* resolved = realpath(FolderOf(current).c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string folder = resolved;
    std::free(resolved);
    const std::string last = current.substr(current.find_last_of('/') + 1);
    if (IsOwnDescriptorFolder(folder)) return IsReservedNumber(last);
    std::vector<char> target(PATH_MAX + 1);
    const std::string whole = (folder == "/" ? "" : folder) + "/" + last;
    const ssize_t length = readlink(whole.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return false;
    const std::string next(target.data(), static_cast<std::size_t>(length));
    if (next.front() == '/') {
      current = next;
    } else {
      current = folder;
      current += '/';
      current += next;
    }
  }
  return false;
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
  if (path.empty() || LeadsToReservedDescriptor(path)) {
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

IoError CreateFile(std::string_view name, FileHandle& handle) {
  return OpenWithFlags(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

namespace {

constexpr std::size_t kSuffixLength = 7;  // ".XXXXXX"

// A temporary name beside `target`: the target's own name and a suffix of
// six characters, its last part shortened where the whole would be longer
// than the system takes a name or a path.
std::string TemporaryStem(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t keep = std::min<std::size_t>(target.size() - start, NAME_MAX - kSuffixLength);
  const std::size_t longest = PATH_MAX - 1 - kSuffixLength;
  if (start + keep > longest) keep = longest > start ? longest - start : 0;
  return target.substr(0, start + keep);
}

// Six characters of a temporary name, different at every call.
std::string RandomSuffix() {
  static std::uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mixed =
      static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
      (static_cast<std::uint64_t>(getpid()) << 40) ^ (++calls * 0x9E3779B97F4A7C15u);
  constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".";
  for (std::size_t i = 1; i < kSuffixLength; ++i) {
    mixed = mixed * 6364136223846793005u + 1442695040888963407u;
    suffix += kLetters[(mixed >> 33) % (sizeof kLetters - 1)];
  }
  return suffix;
}

// An unnamed file gets its name by a link through /proc, which any user
// may make, or, without /proc, directly, which only a privileged one may.
bool ProcLinksAvailable() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

int LinkUnnamed(int fd, const std::string& name) {
  if (ProcLinksAvailable()) {
    char procName[48];
    (void)std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, procName, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  }
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

// A new file without a name in `folder`; -1 with errno where none can be made.
int CreateUnnamedIn(const std::string& folder) {
  if (!ProcLinksAvailable() && geteuid() != 0) {
    errno = EOPNOTSUPP;  // it could never be given a name
    return -1;
  }
  return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// The file system or the kernel makes no files without a name.
bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A replacement carries the number of the process that makes it until it is
// in place. kill -9 cannot be caught, so a kill at the moment of the rename
// can leave the replacement under its temporary name; the mark tells such a
// file, whose process has ended, from one that a running process still uses.
// Where the file system keeps no such marks, nothing is ever removed.
constexpr char kWriterMark[] = "user.textdocs.writer";

void MarkAsBeingWritten(int fd) {
  const std::string pid = std::to_string(getpid());
  (void)fsetxattr(fd, kWriterMark, pid.data(), pid.size(), 0);
}

bool LeftByEndedProcess(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_uid != geteuid()) {
    return false;
  }
  char value[24] = {};
  const ssize_t length = lgetxattr(path.c_str(), kWriterMark, value, sizeof value - 1);
  if (length <= 0) return false;
  char* end = nullptr;
  const long pid = std::strtol(value, &end, 10);
  if (end != value + length || pid <= 0 || pid == getpid()) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// `name` is `stem` (a file name) with a temporary suffix: a dot and six
// letters or digits.
bool IsTemporaryNameOf(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kSuffixLength || name.substr(0, stem.size()) != stem ||
      name[stem.size()] != '.') {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()) + 1, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the replacements of `target` that a killed process left under
// their temporary names.
void RemoveLeftReplacements(const std::string& target) {
  const std::string stem = TemporaryStem(target);
  const std::size_t start = stem.find_last_of('/') + 1;  // 0 without a slash
  DIR* folder = opendir(FolderOf(target).c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    if (!IsTemporaryNameOf(entry->d_name, std::string_view(stem).substr(start))) continue;
    const std::string path = stem.substr(0, start) + entry->d_name;
    if (LeftByEndedProcess(path)) unlink(path.c_str());
  }
  closedir(folder);
}

// A new, uniquely named file beside `target`, registered at once as the
// temporary file that an exit or a signal removes.
int CreateNamedBeside(const std::string& target, std::string& name) {
  std::string pattern = TemporaryStem(target) + ".XXXXXX";
  // Termination signals remove the registered temporary file: they are held
  // back while it is created and registered, so that none finds it there
  // unregistered.
  HoldSignals();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) RegisterTemporaryFile(pattern);
  ReleaseSignals();
  if (fd >= 0) name = pattern;
  errno = error;
  return fd;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Another owner only where allowed; then at least the group. False when
// neither could be set.
bool TakeOverOwnerAndGroup(int fd, const struct stat& old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 ||
         fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

// The replaced file's permission bits (and its owner and group where this
// process may set them), or those of any newly created file. A replacement
// that cannot be given them is not used: it would widen who may read it.
bool TakeOverPermissions(int fd, const std::string& target) {
  mode_t mode = 0666 & ~CurrentUmask();
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Where neither may be set, the file keeps this user's group, as a file
    // it created itself would.
    TakeOverOwnerAndGroup(fd, old);
    mode = old.st_mode & 0777;
  }
  return fchmod(fd, mode) == 0;
}

// Gives an unnamed file a fresh temporary name beside `target`, registered
// at once as the temporary file that an exit or a signal removes.
IoError NameUnnamedFile(int fd, const std::string& target, std::string& name) {
  const std::string stem = TemporaryStem(target);
  constexpr int kAttempts = 100;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    const std::string candidate = stem + RandomSuffix();
    HoldSignals();  // named and registered with no signal between
    const bool linked = LinkUnnamed(fd, candidate) == 0;
    error = linked ? 0 : errno;
    if (linked) RegisterTemporaryFile(candidate);
    ReleaseSignals();
    if (linked) {
      name = candidate;
      return kIoOk;
    }
  }
  NoteFileFailure(target, error);
  return OpenFailure(error, stem);
}

// A regular file of a single link whose folder lets this process put
// another file in its place; `replaced` is its name with links followed.
bool IsReplaceableTarget(const std::string& path, std::string& replaced) {
  struct stat info {};
  struct stat own {};
  if (path.empty() || LeadsToReservedDescriptor(path) || stat(path.c_str(), &info) != 0 ||
      lstat(path.c_str(), &own) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return false;
  }
  replaced = path;
  if (S_ISLNK(own.st_mode)) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    replaced = resolved;
    std::free(resolved);
  }
  // In a sticky folder (/tmp) only the owner of the file or of the folder
  // may move another file over it.
  struct stat folder {};
  if (stat(FolderOf(replaced).c_str(), &folder) != 0) return false;
  const uid_t user = geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || user == 0 || info.st_uid == user ||
         folder.st_uid == user;
}

}  // namespace

IoError CreateReplacement(std::string_view target, OutputFile& file) {
  file = OutputFile{};
  const std::string path = ZeroTerminated(target);
  if (path.empty()) {
    NoteFileFailure(path, ENOENT);
    return kIoFileNotFound;
  }
  RemoveLeftReplacements(path);
  std::string name;
  int fd = CreateUnnamedIn(FolderOf(path));
  if (fd < 0 && UnnamedFilesUnsupported(errno)) fd = CreateNamedBeside(path, name);
  if (fd < 0) {
    // Named after the file it was to replace: that is the file the user knows.
    const int error = errno;
    NoteFileFailure(path, error);
    return OpenFailure(error, TemporaryStem(path) + ".XXXXXX");
  }
  MarkAsBeingWritten(fd);
  if (!TakeOverPermissions(fd, path)) {
    NoteFileFailure(path, errno);
    close(fd);
    if (!name.empty()) {
      unlink(name.c_str());
      ForgetTemporaryFile();
    }
    return kIoAccessDenied;
  }
  // Failures on it are the failures of the file it is built to replace.
  NameOpenFile(fd, path);
  file.Handle = fd;
  file.Target = path;
  file.TemporaryName = name;
  return kIoOk;
}

IoError CreateOutputFile(std::string_view name, OutputFile& file) {
  file = OutputFile{};
  const std::string path = ZeroTerminated(name);
  std::string replaced;
  if (IsReplaceableTarget(path, replaced)) {
    // A rename needs only the folder's permission: the old file itself
    // must be one this user may write.
    FileHandle check = kNoFile;
    const IoError writable = OpenWithFlags(path, O_WRONLY, check, Accepts::kRegularFileOnly);
    if (writable != kIoOk) return writable;
    close(check);
    if (CreateReplacement(replaced, file) == kIoOk) return kIoOk;
  }
  return OpenWithFlags(path, O_WRONLY | O_CREAT | O_TRUNC, file.Handle);
}

IoError CloseOutputFile(OutputFile& file) {
  if (!file.Target.empty() && file.TemporaryName.empty() && file.Handle != kNoFile) {
    // Closing can take long (the file system may write the data out), and
    // a named replacement is what a kill in that time would leave behind.
    file.Unnamed = dup(file.Handle);
    if (file.Unnamed < 0) {
      file.Unnamed = kNoFile;
      NoteFileFailure(file.Target, errno);
      return OpenFailure(errno, file.Target);
    }
  }
  const FileHandle handle = file.Handle;
  file.Handle = kNoFile;
  return handle == kNoFile ? kIoOk : CloseFile(handle);
}

namespace {

// The old file held open is freed when it is let go, not inside the rename:
// the temporary name is gone by then. O_PATH needs no read permission.
int HoldOldFile(const std::string& target) {
  return open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void LetGoOfOldFile(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace

IoError PutOutputFileInPlace(OutputFile& file) {
  if (file.Target.empty()) return kIoOk;
  IoError error = kIoFileNotFound;  // a replacement that was never named
  const int oldFile = HoldOldFile(file.Target);
  if (file.Unnamed != kNoFile && oldFile >= 0) {
    // ext4 writes a replacement out, and waits for it, before a rename over
    // an old file returns (not where there is none). Done now, that wait
    // comes before the file has a name, so a kill -9 in it leaves no named
    // temporary file behind. It costs no more than the rename would: the
    // same bytes, written once. Advice only: a refusal changes nothing but
    // the timing.
    (void)sync_file_range(
        file.Unnamed, 0, 0,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  if (file.Unnamed != kNoFile) {
    error = NameUnnamedFile(file.Unnamed, file.Target, file.TemporaryName);
  }
  if (!file.TemporaryName.empty()) {
    if (rename(file.TemporaryName.c_str(), file.Target.c_str()) == 0) {
      error = kIoOk;
      (void)lremovexattr(file.Target.c_str(), kWriterMark);
    } else {
      NoteFileFailure(file.Target, errno);
      error = OpenFailure(errno, file.Target);
      unlink(file.TemporaryName.c_str());
    }
    ForgetTemporaryFile();
  }
  LetGoOfOldFile(oldFile);
  if (file.Unnamed != kNoFile) close(file.Unnamed);
  file = OutputFile{};
  return error;
}

void DiscardOutputFile(OutputFile& file) {
  // Nothing was completed through it, so a failed close loses nothing.
  if (file.Handle != kNoFile) {
    close(file.Handle);
    ForgetOpenFile(file.Handle);
  }
  if (file.Unnamed != kNoFile) close(file.Unnamed);
  if (!file.TemporaryName.empty()) {
    unlink(file.TemporaryName.c_str());
    ForgetTemporaryFile();
  }
  file = OutputFile{};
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

IoError WriteOutputBytes(OutputFile& file, const void* buffer, std::size_t count) {
  const IoError error = WriteBytes(file.Handle, buffer, count);
  if (error != kIoOk || file.Target.empty()) return error;
  constexpr std::uint64_t kWriteOutStep = 8 * 1024 * 1024;
  file.Written += count;
  if (file.Written - file.WriteOutStarted >= kWriteOutStep) {
    // Advice only: where the system refuses it, the write-out comes at the end as before.
    (void)sync_file_range(file.Handle, static_cast<off_t>(file.WriteOutStarted),
                          static_cast<off_t>(file.Written - file.WriteOutStarted),
                          SYNC_FILE_RANGE_WRITE);
    file.WriteOutStarted = file.Written;
  }
  return kIoOk;
}

namespace {

// An fstat that fails, noted as the failure of the file it was asked about.
bool StatOpenFile(FileHandle handle, struct stat& info) {
  if (fstat(handle, &info) == 0) return true;
  NoteHandleFailure(handle, errno);
  return false;
}

}  // namespace

IoError FileSize(FileHandle handle, std::uint64_t& size) {
  struct stat info {};
  if (!StatOpenFile(handle, info)) return kIoAccessDenied;
  size = static_cast<std::uint64_t>(info.st_size);
  return kIoOk;
}

IoError LastWriteTime(FileHandle handle, std::uint32_t& packed) {
  packed = 0;
  struct stat info {};
  if (!StatOpenFile(handle, info)) return kIoAccessDenied;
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

IoError GetFileTimes(FileHandle handle, FileTimes& times) {
  times = FileTimes{};
  struct stat info {};
  if (!StatOpenFile(handle, info)) return kIoAccessDenied;
  times.LastWrite = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  times.StatusChange = {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
  return kIoOk;
}

bool StampNotEarlier(const FileStamp& a, const FileStamp& b) {
  return a.Seconds != b.Seconds ? a.Seconds > b.Seconds : a.Nanoseconds >= b.Nanoseconds;
}

bool IsSameOpenFile(FileHandle a, FileHandle b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && SameInode(first, second);
}

IoError CloseFile(FileHandle handle) {
  const int error = close(handle) == 0 ? 0 : errno;
  // Linux has released the descriptor even when close failed, EINTR included.
  if (error != 0 && error != EINTR) NoteHandleFailure(handle, error);
  ForgetOpenFile(handle);
  if (error == 0 || error == EINTR) return kIoOk;
  return error == EBADF ? kIoAccessDenied : kIoWriteIncomplete;
}

bool IsSameFile(std::string_view a, std::string_view b) {
  const std::string first = ZeroTerminated(a);
  const std::string second = ZeroTerminated(b);
  if (LeadsToReservedDescriptor(first) || LeadsToReservedDescriptor(second)) return false;
  struct stat firstInfo {};
  struct stat secondInfo {};
  return stat(first.c_str(), &firstInfo) == 0 && stat(second.c_str(), &secondInfo) == 0 &&
         SameInode(firstInfo, secondInfo);
}

void NoteReservedDescriptor(int fd) {
  if (fd >= 0 && fd <= 2) gReservedDescriptor[fd] = true;
}

PathName ExpandPath(std::string_view name) {
  std::string joined;
  if (name.empty() || name.front() != '/') {
    // Without a current folder to name (removed, or deeper than the system
    // can name) the name stays as given, relative to it.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return std::string(name);
    joined = cwd;
    std::free(cwd);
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
