// A preloaded library that makes exactly one file operation of a program
// fail: the Nth call of one failure point. Loaded before libfiu's POSIX
// wrappers:
//
//   LD_PRELOAD="fault_shim.so /usr/lib/fiu/fiu_posix_preload.so"
//
// Environment:
//   FAULT_POINT  the point: one of libfiu's (posix/io/oc/open,
//                posix/io/oc/close, posix/io/rw/read, posix/io/rw/write,
//                posix/io/rw/pread, posix/io/rw/pwrite, each of the four
//                with "/reduce" for a short transfer, posix/io/dir/rename,
//                posix/io/dir/unlink) or one of this library's own
//                (shim/lseek, shim/fstat, shim/mkostemp, shim/linkat,
//                shim/fchmod), for the operations that libfiu cannot fail.
//   FAULT_NTH    the counted call that fails, from 1; 0 counts calls only.
//   FAULT_ERRNO  the errno of the failed call.
//   FAULT_SCOPE  a folder: only names inside it (open, rename, unlink,
//                temporary files) count.
//   FAULT_COUNTS a file that receives one "point count" line per point, and
//                "fired point n file" once the failure has been made.
//   FAULT_NO_UNNAMED  when set, files without a name (O_TMPFILE) cannot be
//                made inside the scope, as on a file system without them.
//
// Only operations on regular files inside the scope count (descriptors are
// checked with fstat and their name in /proc), so the screen on standard
// error, the keyboard and the shim's own report are left alone.
// The programs end with _exit, which runs no destructor: the counts file is
// rewritten after every counted call instead of once at the end.
//
// libfiu decides for its own points: every point is enabled with an external
// callback, and the wrappers here only tell the callback whether the call on
// its way to libfiu counts. libfiu's POSIX wrappers take the failinfo value
// as the errno of the failed call.
#include <dlfcn.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

enum PointKind { kLibfiuPoint, kShimPoint };

struct Point {
  const char* Name;
  PointKind Kind;
  long Calls;
};

Point gPoints[] = {
    {"posix/io/oc/open", kLibfiuPoint, 0},
    {"posix/io/oc/close", kLibfiuPoint, 0},
    {"posix/io/rw/read", kLibfiuPoint, 0},
    {"posix/io/rw/read/reduce", kLibfiuPoint, 0},
    {"posix/io/rw/write", kLibfiuPoint, 0},
    {"posix/io/rw/write/reduce", kLibfiuPoint, 0},
    {"posix/io/rw/pread", kLibfiuPoint, 0},
    {"posix/io/rw/pread/reduce", kLibfiuPoint, 0},
    {"posix/io/rw/pwrite", kLibfiuPoint, 0},
    {"posix/io/rw/pwrite/reduce", kLibfiuPoint, 0},
    {"posix/io/dir/rename", kLibfiuPoint, 0},
    {"posix/io/dir/unlink", kLibfiuPoint, 0},
    {"shim/lseek", kShimPoint, 0},
    {"shim/fstat", kShimPoint, 0},
    {"shim/mkostemp", kShimPoint, 0},
    {"shim/linkat", kShimPoint, 0},
    {"shim/fchmod", kShimPoint, 0},
};
constexpr int kPointCount = static_cast<int>(sizeof gPoints / sizeof gPoints[0]);

bool gActive = false;
bool gNoUnnamedFiles = false;
int gTarget = -1;  // index of the point that fails; -1 when counting only
long gNth = 0;
long gErrno = EIO;
char gScope[4096] = {};
char gCountsFile[4096] = {};
bool gFired = false;
long gFiredAt = 0;
char gLastPath[4096] = {};   // the file of the call being counted
char gFiredPath[4096] = {};  // the file of the call that failed

// Set by the wrappers below while a counted call passes through libfiu.
bool gCallCounts = false;

// libc's own functions, so that the bookkeeping itself passes no wrapper.
using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using FstatFn = int (*)(int, struct stat*);
using LseekFn = off_t (*)(int, off_t, int);
using RenameFn = int (*)(const char*, const char*);
using UnlinkFn = int (*)(const char*);
using MkostempFn = int (*)(char*, int);
using MkstempFn = int (*)(char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);
using FchmodFn = int (*)(int, mode_t);

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

template <typename Fn>
Fn FromLibc(const char* name) {
  static void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  return reinterpret_cast<Fn>(dlsym(libc != nullptr ? libc : RTLD_NEXT, name));
}

int FindPoint(const char* name) {
  for (int i = 0; i < kPointCount; ++i) {
    if (strcmp(gPoints[i].Name, name) == 0) return i;
  }
  return -1;
}

void AppendText(char* buffer, size_t size, size_t& used, const char* text) {
  while (*text != '\0' && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = '\0';
}

void AppendNumber(char* buffer, size_t size, size_t& used, long value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%ld", value);
  AppendText(buffer, size, used, digits);
}

void SaveCounts() {
  if (gCountsFile[0] == '\0') return;
  char text[2048];
  size_t used = 0;
  text[0] = '\0';
  for (const Point& point : gPoints) {
    AppendText(text, sizeof text, used, point.Name);
    AppendText(text, sizeof text, used, " ");
    AppendNumber(text, sizeof text, used, point.Calls);
    AppendText(text, sizeof text, used, "\n");
  }
  if (gFired) {
    AppendText(text, sizeof text, used, "fired ");
    AppendText(text, sizeof text, used, gPoints[gTarget].Name);
    AppendText(text, sizeof text, used, " ");
    AppendNumber(text, sizeof text, used, gFiredAt);
    AppendText(text, sizeof text, used, " ");
    AppendText(text, sizeof text, used, gFiredPath);
    AppendText(text, sizeof text, used, "\n");
  }
  const int savedErrno = errno;
  const int fd =
      FromLibc<OpenFn>("open")(gCountsFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    FromLibc<WriteFn>("write")(fd, text, used);
    FromLibc<CloseFn>("close")(fd);
  }
  errno = savedErrno;
}

// Counts one call of a point; true when this is the call that fails.
bool CountAndDecide(int point) {
  ++gPoints[point].Calls;
  const bool fails = point == gTarget && gPoints[point].Calls == gNth;
  if (fails) {
    gFired = true;
    gFiredAt = gNth;
    snprintf(gFiredPath, sizeof gFiredPath, "%s", gLastPath);
  }
  if (gTarget < 0 || fails) SaveCounts();
  return fails;
}

// Keeps the name for the report when it is inside the scope.
bool StartsWithScope(const char* path) {
  const size_t length = strlen(gScope);
  const bool inside =
      strncmp(path, gScope, length) == 0 && (path[length] == '/' || path[length] == '\0');
  if (inside) snprintf(gLastPath, sizeof gLastPath, "%s", path);
  return inside;
}

// A name inside the scope; a relative name is taken from the current folder.
bool InScope(const char* path) {
  if (!gActive || path == nullptr) return false;
  if (path[0] == '/') return StartsWithScope(path);
  char absolute[8192];
  if (getcwd(absolute, sizeof absolute) == nullptr) return false;
  size_t used = strlen(absolute);
  AppendText(absolute, sizeof absolute, used, "/");
  AppendText(absolute, sizeof absolute, used, path);
  return StartsWithScope(absolute);
}

// A regular file inside the scope; the name comes from /proc, which gives
// it resolved, as the scope is.
bool IsScopedFile(int fd) {
  if (!gActive) return false;
  struct stat info {};
  const int savedErrno = errno;
  bool scoped = false;
  if (FromLibc<FstatFn>("fstat")(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length > 0) {
      path[length] = '\0';
      scoped = InScope(path);
    }
  }
  errno = savedErrno;
  return scoped;
}

// libfiu asks here whether its point fails on this call.
int DecideForLibfiu(const char* name, int* /*failnum*/, void** failinfo, unsigned int* /*flags*/) {
  if (!gCallCounts) return 0;
  const int point = FindPoint(name);
  if (point < 0) return 0;
  if (!CountAndDecide(point)) return 0;
  *failinfo = reinterpret_cast<void*>(static_cast<intptr_t>(gErrno));
  // A short read or write is cut by an amount that libfiu draws from
  // random(), seeded from the clock: seeded here, every run cuts the same.
  srandom(static_cast<unsigned>(gNth));
  return 1;
}

// Lets a call pass on to libfiu's wrapper, telling the callback whether it counts.
struct CountedCall {
  explicit CountedCall(bool counts) : saved(gCallCounts) { gCallCounts = counts; }
  ~CountedCall() { gCallCounts = saved; }
  CountedCall(const CountedCall&) = delete;
  CountedCall& operator=(const CountedCall&) = delete;
  bool saved;
};

// One of this library's own points, for an operation on a regular file.
bool ShimPointFails(int point) {
  if (!CountAndDecide(point)) return false;
  errno = static_cast<int>(gErrno);
  return true;
}

const int kLseek = FindPoint("shim/lseek");
const int kFstat = FindPoint("shim/fstat");
const int kMkostemp = FindPoint("shim/mkostemp");
const int kLinkat = FindPoint("shim/linkat");
const int kFchmod = FindPoint("shim/fchmod");

bool IsUnnamedFile(int flags) {
  return (flags & O_TMPFILE) == O_TMPFILE;
}

// A file without a name in the scope, where the file system is to make none.
bool RefusedAsUnnamed(const char* path, int flags) {
  if (!gNoUnnamedFiles || !IsUnnamedFile(flags) || !InScope(path)) return false;
  errno = EOPNOTSUPP;
  return true;
}

__attribute__((constructor)) void StartFaultShim() {
  const char* point = getenv("FAULT_POINT");
  const char* nth = getenv("FAULT_NTH");
  const char* error = getenv("FAULT_ERRNO");
  const char* scope = getenv("FAULT_SCOPE");
  const char* counts = getenv("FAULT_COUNTS");
  if (nth == nullptr || scope == nullptr) return;
  gNth = strtol(nth, nullptr, 10);
  if (error != nullptr) gErrno = strtol(error, nullptr, 10);
  // Names reach the wrappers resolved or as the program built them from
  // the folder's resolved path; the scope is compared in the same form.
  if (realpath(scope, gScope) == nullptr) snprintf(gScope, sizeof gScope, "%s", scope);
  if (counts != nullptr) snprintf(gCountsFile, sizeof gCountsFile, "%s", counts);
  gNoUnnamedFiles = getenv("FAULT_NO_UNNAMED") != nullptr;
  if (gNth > 0) {
    gTarget = point != nullptr ? FindPoint(point) : -1;
    if (gTarget < 0) return;  // an unknown point: nothing fails, and the test sees no "fired"
  }
  fiu_init(0);
  for (int i = 0; i < kPointCount; ++i) {
    if (gPoints[i].Kind != kLibfiuPoint) continue;
    if (gTarget >= 0 && i != gTarget) continue;
    fiu_enable_external(gPoints[i].Name, 1, reinterpret_cast<void*>(static_cast<intptr_t>(gErrno)),
                        0, DecideForLibfiu);
  }
  gActive = true;
  SaveCounts();
}

}  // namespace

extern "C" {

// Passed on to libfiu's wrappers, which make the failure.

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || IsUnnamedFile(flags)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  static const OpenFn next = Next<OpenFn>("open");
  if (RefusedAsUnnamed(path, flags)) return -1;
  CountedCall counted(InScope(path));
  return next(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || IsUnnamedFile(flags)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  static const OpenFn next = Next<OpenFn>("open64");
  if (RefusedAsUnnamed(path, flags)) return -1;
  CountedCall counted(InScope(path));
  return next(path, flags, mode);
}

__attribute__((visibility("default"))) int close(int fd) {
  static const CloseFn next = Next<CloseFn>("close");
  CountedCall counted(IsScopedFile(fd));
  return next(fd);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* buffer, size_t count) {
  static const ReadFn next = Next<ReadFn>("read");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t count) {
  static const WriteFn next = Next<WriteFn>("write");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count);
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buffer, size_t count,
                                                     off_t offset) {
  static const PreadFn next = Next<PreadFn>("pread");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buffer, size_t count,
                                                       off_t offset) {
  static const PreadFn next = Next<PreadFn>("pread64");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer, size_t count,
                                                      off_t offset) {
  static const PwriteFn next = Next<PwriteFn>("pwrite");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer, size_t count,
                                                        off_t offset) {
  static const PwriteFn next = Next<PwriteFn>("pwrite64");
  CountedCall counted(IsScopedFile(fd));
  return next(fd, buffer, count, offset);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static const RenameFn next = Next<RenameFn>("rename");
  CountedCall counted(InScope(from) || InScope(to));
  return next(from, to);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  static const UnlinkFn next = Next<UnlinkFn>("unlink");
  CountedCall counted(InScope(path));
  return next(path);
}

// This library's own points.

__attribute__((visibility("default"))) off_t lseek(int fd, off_t offset, int whence) {
  static const LseekFn next = Next<LseekFn>("lseek");
  if (IsScopedFile(fd) && ShimPointFails(kLseek)) return -1;
  return next(fd, offset, whence);
}

__attribute__((visibility("default"))) off_t lseek64(int fd, off_t offset, int whence) {
  static const LseekFn next = Next<LseekFn>("lseek64");
  if (IsScopedFile(fd) && ShimPointFails(kLseek)) return -1;
  return next(fd, offset, whence);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* info) {
  static const FstatFn next = Next<FstatFn>("fstat");
  if (IsScopedFile(fd) && ShimPointFails(kFstat)) return -1;
  return next(fd, info);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* info) {
  using Fstat64Fn = int (*)(int, struct stat64*);
  static const Fstat64Fn next = Next<Fstat64Fn>("fstat64");
  if (IsScopedFile(fd) && ShimPointFails(kFstat)) return -1;
  return next(fd, info);
}

// glibc's mkostemp opens the file inside libc, out of every wrapper's
// reach: the creation of a temporary file is failed here as a whole.
__attribute__((visibility("default"))) int mkostemp(char* pattern, int flags) {
  static const MkostempFn next = Next<MkostempFn>("mkostemp");
  if (InScope(pattern) && ShimPointFails(kMkostemp)) return -1;
  return next(pattern, flags);
}

__attribute__((visibility("default"))) int mkostemp64(char* pattern, int flags) {
  static const MkostempFn next = Next<MkostempFn>("mkostemp64");
  if (InScope(pattern) && ShimPointFails(kMkostemp)) return -1;
  return next(pattern, flags);
}

__attribute__((visibility("default"))) int mkstemp(char* pattern) {
  static const MkstempFn next = Next<MkstempFn>("mkstemp");
  if (InScope(pattern) && ShimPointFails(kMkostemp)) return -1;
  return next(pattern);
}

__attribute__((visibility("default"))) int mkstemp64(char* pattern) {
  static const MkstempFn next = Next<MkstempFn>("mkstemp64");
  if (InScope(pattern) && ShimPointFails(kMkostemp)) return -1;
  return next(pattern);
}

// Naming a file made without a name, which completes a replacement.
__attribute__((visibility("default"))) int linkat(int fromFolder, const char* from, int toFolder,
                                                  const char* to, int flags) {
  static const LinkatFn next = Next<LinkatFn>("linkat");
  if (InScope(to) && ShimPointFails(kLinkat)) return -1;
  return next(fromFolder, from, toFolder, to, flags);
}

// Giving a replacement the permission bits of the file it replaces.
__attribute__((visibility("default"))) int fchmod(int fd, mode_t mode) {
  static const FchmodFn next = Next<FchmodFn>("fchmod");
  if (IsScopedFile(fd) && ShimPointFails(kFchmod)) return -1;
  return next(fd, mode);
}

}  // extern "C"
