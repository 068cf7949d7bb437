/*
 * Wraps the POSIX calls that the console needs. It keeps the three standard descriptors occupied,
 * switches the input terminal between its saved modes and raw modes, polls and reads keys from a
 * replaceable input descriptor, writes with a bounded wait, and keeps a flag that SIGWINCH sets.
 * The saved and raw modes sit in globals, so the signal-safe restore and re-enter calls only
 * replay them. Those calls do nothing until EnterRawKeyboardMode has read the modes.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace {

int gInputFd = STDIN_FILENO;
termios gSavedModes{};
termios gRawModes{};
volatile sig_atomic_t gModesSaved = 0;
volatile sig_atomic_t gResized = 0;

// A write that makes no progress is retried this often, each time after a
// wait of up to kWriteWaitMs for the descriptor to take more.
constexpr int kWriteRetries = 10;
constexpr int kWriteWaitMs = 100;

bool DescriptorIsOpen(int fd) {
  // fcntl fails with EBADF only for a closed descriptor, so any other outcome counts as open.
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  int retries = 0;
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor someone made non-blocking: wait until it takes more.
      if (++retries > kWriteRetries) return;
      pollfd output{fd, POLLOUT, 0};
      poll(&output, 1, kWriteWaitMs);
      continue;
    }
    // A write of zero bytes, or any other error, abandons the rest of the bytes without a report.
    if (written <= 0) return;
    // Any progress resets the count, so the limit is ten fruitless waits in a row: about a second
    // at 100 ms each.
    retries = 0;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OnResize(int) {
  gResized = 1;
}

}  // namespace

bool ReserveStandardDescriptors() {
  bool inputWasClosed = false;
  // Filled in ascending order, so when several are closed, the lowest free number that open()
  // takes is the one being checked.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (DescriptorIsOpen(fd)) continue;
    if (fd == STDIN_FILENO) inputWasClosed = true;
    NoteReservedDescriptor(fd);
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  return inputWasClosed;
}

void SetInputDescriptor(int fd) {
  gInputFd = fd;
}
int InputDescriptor() {
  return gInputFd;
}

bool InputIsTerminal() {
  return isatty(gInputFd) == 1;
}
bool OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool EnterRawKeyboardMode() {
  termios modes{};
  if (tcgetattr(gInputFd, &modes) != 0) return false;
  gSavedModes = modes;
  gModesSaved = 1;
  // Turning off flow control and CR/NL translation lets Ctrl-S and Ctrl-Q arrive as bytes, and
  // Enter arrive as CR.
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_lflag |= ISIG;
  // With VMIN 1 and VTIME 0, a read waits for at least one byte and uses no timer.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Kept so that ReenterRawKeyboardMode can apply exactly these modes again after a stop.
  gRawModes = modes;
  return tcsetattr(gInputFd, TCSANOW, &modes) == 0;
}

void RestoreKeyboardMode() {
  if (!gModesSaved) return;
  tcsetattr(gInputFd, TCSANOW, &gSavedModes);
}

void ReenterRawKeyboardMode() {
  if (!gModesSaved) return;
  tcsetattr(gInputFd, TCSANOW, &gRawModes);
}

bool IsInputTerminal(int fd) {
  if (isatty(fd) != 1 || isatty(gInputFd) != 1) return false;
  struct stat file {};
  struct stat input {};
  if (fstat(fd, &file) != 0 || fstat(gInputFd, &input) != 0) return false;
  // Compares the device that each descriptor refers to, so /dev/tty and another path to the same
  // terminal both match.
  return file.st_rdev == input.st_rdev;
}

bool TerminalSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

InputWait WaitForInput(int timeoutMs) {
  pollfd input{gInputFd, POLLIN, 0};
  const int ready = poll(&input, 1, timeoutMs);
  // A poll broken by a signal, SIGWINCH included, reports kNothing so that the caller can check
  // for a resize; any other failure ends the input.
  if (ready < 0) return errno == EINTR ? InputWait::kNothing : InputWait::kEnd;
  if (ready == 0) return InputWait::kNothing;
  if (input.revents & POLLNVAL) return InputWait::kEnd;
  // POLLHUP without POLLIN: nothing is left to read.
  if ((input.revents & POLLIN) == 0 && (input.revents & (POLLHUP | POLLERR)))
    return InputWait::kEnd;
  return InputWait::kReady;
}

int ReadInput(unsigned char* buffer, int size) {
  for (;;) {
    const ssize_t got = read(gInputFd, buffer, static_cast<std::size_t>(size));
    if (got >= 0) return static_cast<int>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone made the descriptor non-blocking: wait for a byte instead.
      pollfd input{gInputFd, POLLIN, 0};
      poll(&input, 1, -1);
      continue;
    }
    // Any other error reads as the end of the input.
    if (errno != EINTR) return 0;
  }
}

void WriteToOutput(const char* data, std::size_t size) {
  WriteAll(STDOUT_FILENO, data, size);
}
void WriteToError(const char* data, std::size_t size) {
  WriteAll(STDERR_FILENO, data, size);
}

long long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Seconds are scaled to milliseconds and whole milliseconds of the nanoseconds are added: 3 s
  // and 250,000,000 ns give 3250.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void InstallResizeSignal() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // Restarted, so that no read of a file elsewhere fails because of it; a
  // wait in poll() still ends and lets the console redraw.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool ResizeSignalled() {
  // Clearing on read means that several SIGWINCH signals before one check are reported once.
  if (!gResized) return false;
  gResized = 0;
  return true;
}
