/*
 * Runs a program on a pseudo-terminal the test owns, records every byte it writes on a background
 * thread, and reads that recording back as a terminal stream. The constructor forks the child onto
 * the slave side, then starts a reader thread. That thread appends to recorded_ under mutex_ and
 * notifies changed_, and WaitFor, WaitForExit, ExitCode and the other accessors read the same
 * state under the same mutex. When reading the master fails, the reader reaps the child and sets
 * ended_; the destructor must join it before closing the master. StreamReader then replays a
 * recording byte by byte into frames, final text and faults.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"

namespace {

// The child side, between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartOnSlave(int slave, const char* workDir, char* const* argv,
                               char* const* envp) {
  // setsid makes the child lead a new session with no controlling terminal, which TIOCSCTTY needs
  // before it can make the slave that terminal.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // Standard input, output and error all become the slave; the original descriptor is then closed
  // unless it already is one of those three.
  for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
  if (slave > 2) close(slave);
  // A failed chdir ends the child with 127, the same code as a failed execve, before any of the
  // program runs.
  if (workDir[0] != '\0' && chdir(workDir) != 0) _exit(127);
  // The test runner's signal setup must not leak into the program.
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) signal(signalNumber, SIG_DFL);
  // The signal mask survives execve, so a signal the runner blocks would otherwise stay blocked in
  // the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // execve does not search PATH, so argv[0] must be a path to the program; its environment is
  // exactly envp.
  execve(argv[0], argv, envp);
  // Reached only when execve fails; _exit skips atexit handlers and the stdio buffers fork copied
  // from the parent.
  _exit(127);
}

// Builds a null-terminated argv-style array pointing into `strings`, which must outlive it
// unchanged; {"a","b"} gives {a, b, nullptr}.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& command, const PtyOptions& options) {
  // O_CLOEXEC keeps the master out of the program after execve; O_NOCTTY keeps it from becoming
  // the runner's controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  // The slave is close-on-exec too; the child's dup2 copies on 0 to 2 do not carry that flag, so
  // only they survive execve.
  const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave side");

  // The kernel's defaults are the cooked mode of a login shell. NOFLSH keeps
  // the kernel from throwing away output still in flight when Ctrl-C is
  // typed, so that the recording holds every byte the program wrote.
  termios modes{};
  tcgetattr(slave, &modes);
  // IUTF8 lets the cooked-mode line discipline erase a whole UTF-8 character on backspace.
  modes.c_iflag |= IUTF8;
  modes.c_lflag |= NOFLSH;
  tcsetattr(slave, TCSANOW, &modes);
  // Read back after setting, so modesAtStart_ holds what the kernel actually applied, for
  // comparison with ModesNow.
  tcgetattr(slave, &modesAtStart_);
  winsize size{};
  size.ws_col = options.Columns;
  size.ws_row = options.Rows;
  // Set before the fork, so the program sees Columns x Rows from its first look at the window
  // size.
  ioctl(slave, TIOCSWINSZ, &size);

  // Everything the child needs is built before fork, because between fork and exec only
  // async-signal-safe calls may run and these copies allocate.
  std::vector<std::string> argvStrings = command;
  std::vector<char*> argv = Pointers(argvStrings);
  std::vector<std::string> envStrings = TerminalEnvironment();
  std::vector<char*> envp = Pointers(envStrings);
  const std::string workDir = options.WorkDir;

  // In the child pid_ is 0 and StartOnSlave never returns, so everything below runs in the parent
  // only.
  pid_ = fork();
  if (pid_ == 0) StartOnSlave(slave, workDir.c_str(), argv.data(), envp.data());
  // Only the program holds the slave side now: when it ends, reading the
  // master gives what is left and then fails, which marks the end.
  close(slave);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The thread starts last, once master_ and pid_ hold their values, since it reads both.
  reader_ = std::thread([this] { RecordUntilClosed(); });
}

PtySession::~PtySession() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // ended_ is checked under the lock so the kill cannot race the reader reaping the child, after
    // which the pid could name another process.
    if (!ended_) kill(pid_, SIGKILL);
  }
  // The join waits for the reader to see the end of the terminal and reap the child.
  reader_.join();
  // Closed only after the join, because the reader thread reads master_ until it returns.
  close(master_);
}

void PtySession::RecordUntilClosed() {
  // Each chunk of up to 64 KiB is appended under the lock and wakes every waiter.
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO: the program and everything it started have let go of the slave
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.append(buffer, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
  int status = 0;
  // Retries only on EINTR; the status is kept for ExitCode and TermSignal.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
  // ended_ is set only after the last bytes are appended, so a true WaitForExit means the
  // recording is complete.
  ended_ = true;
  changed_.notify_all();
}

void PtySession::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop drops what went and retries the rest, e.g.
    // 10 bytes as 6 then 4.
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero or any error but EINTR throws, with an unknown prefix already typed.
    if (written <= 0) throw std::runtime_error("cannot type into the pseudo-terminal");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void PtySession::Signal(int signalNumber) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once ended_ is set the pid has been reaped, so no signal is sent.
  if (!ended_) kill(pid_, signalNumber);
}

std::string PtySession::Recorded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy taken under the lock, so the reader thread can go on appending.
  return recorded_;
}

bool PtySession::WaitFor(const std::function<bool(const std::string&)>& ready, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  // Starting at npos makes `ready` run once even on an empty recording; after that it runs only
  // when the size changes, not on every wakeup.
  std::size_t testedLength = std::string::npos;
  for (;;) {
    if (recorded_.size() != testedLength) {
      testedLength = recorded_.size();
      if (ready(recorded_)) return true;
    }
    // After the end no more bytes can come, and the current bytes were just tested, so the answer
    // is final.
    if (ended_) return false;
    // wait_until releases the lock while waiting; on timeout `ready` gets one last look at
    // whatever arrived.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return ready(recorded_);
    }
  }
}

bool PtySession::WaitForBytes(std::string_view bytes, int timeoutMs) {
  return WaitFor(
      [bytes](const std::string& recorded) { return recorded.find(bytes) != std::string::npos; },
      timeoutMs);
}

bool PtySession::WaitForExit(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate form rechecks ended_ after each wakeup, so notifications about new bytes do not
  // end the wait early.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

int PtySession::ExitCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // -1 both while the program runs and when a signal ended it.
  return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtySession::TermSignal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 both while the program runs and when it exited.
  return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

termios PtySession::ModesNow() const {
  // On the master side the terminal ioctls reach the slave's modes.
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

bool SameTerminalModes(const termios& a, const termios& b) {
  // Fields are compared one by one, so any other member of termios plays no part.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string EscapedBytes(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal one never looks like the start of \xNN; "a\\"
    // plus LF gives a\x5C\x0A.
    if (byte >= 32 && byte < 127 && byte != '\\') {
      shown += c;
    } else {
      char code[8];
      // Four characters plus the terminating NUL fit the 8-byte buffer.
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
    }
  }
  return shown;
}

// ---- Reading a recorded stream ----

namespace {

// Walks a recorded stream once, advancing at_; each byte goes to a reader that either changes
// state or appends a fault, and the result goes out by value from Read. The grid has rows_ x
// columns_ cells, each holding one UTF-8 glyph as a string.
class StreamReader {
 public:
  StreamReader(std::string_view bytes, int columns, int rows)
      : bytes_(bytes), columns_(columns), rows_(rows) {
    // ClearGrid marks the grid dirty; resetting it means a blank grid nobody drew on yields no
    // frame.
    ClearGrid();
    dirty_ = false;
  }

  TerminalStream Read() {
    while (at_ < bytes_.size()) {
      const auto byte = static_cast<unsigned char>(bytes_[at_]);
      if (byte == 0x1B) {
        ReadEscape();
      } else if (byte == 7) {
        ++result_.Bells;
        ++at_;
      } else if (byte == '\r' || byte == '\n') {
        ReadLineEnd();
      } else if (byte < 32 || byte == 127) {
        // Other C0 controls (tab, backspace and the like) and DEL are faults, skipped one byte at
        // a time.
        Fault(at_, 1, "raw control byte");
        ++at_;
      } else {
        ReadGlyph();
      }
    }
    // A drawing still unfinished when the bytes run out becomes the last frame.
    if (dirty_) TakeFrame();
    return result_;
  }

 private:
  void Fault(std::size_t offset, std::size_t length, const std::string& what) {
    // Up to 16 bytes before the fault are shown as context; offset 5 gives from 0 and 5 bytes of
    // context.
    const std::size_t from = offset >= 16 ? offset - 16 : 0;
    result_.Faults.push_back(what + " at offset " + std::to_string(offset) + ": \"" +
                             EscapedBytes(bytes_.substr(offset, length)) + "\" after \"" +
                             EscapedBytes(bytes_.substr(from, offset - from)) + "\"");
  }

  void ClearGrid() {
    grid_.assign(static_cast<std::size_t>(rows_),
                 std::vector<std::string>(static_cast<std::size_t>(columns_), " "));
    dirty_ = true;
  }

  void TakeFrame() {
    std::vector<std::string> frame;
    for (const auto& cells : grid_) {
      std::string row;
      for (const std::string& cell : cells) row += cell;
      while (!row.empty() && row.back() == ' ') row.pop_back();
      frame.push_back(row);
    }
    result_.Frames.push_back(frame);
    dirty_ = false;
  }

  // CSI parameters and final byte; everything else after ESC is foreign.
  void ReadEscape() {
    const std::size_t start = at_;
    if (start + 1 >= bytes_.size()) {
      Fault(start, 1, "escape cut off at the end");
      at_ = bytes_.size();
      return;
    }
    if (bytes_[start + 1] != '[') {
      // An ESC not followed by '[' consumes exactly two bytes; reading resumes after them.
      Fault(start, 2, "escape sequence the console never writes");
      at_ = start + 2;
      return;
    }
    std::size_t end = start + 2;
    // Digits, ';' and '?' are parameter bytes, and the first other byte is the final one: ESC [ ?
    // 2 5 l gives "?25" and 'l'.
    while (end < bytes_.size() && (std::isdigit(static_cast<unsigned char>(bytes_[end])) ||
                                   bytes_[end] == ';' || bytes_[end] == '?')) {
      ++end;
    }
    if (end >= bytes_.size()) {
      Fault(start, end - start, "control sequence cut off at the end");
      at_ = end;
      return;
    }
    at_ = end + 1;
    const std::string parameters(bytes_.substr(start + 2, end - start - 2));
    const char final = bytes_[end];
    // After ?1049 l only plain text may follow, so any later sequence is a fault, valid or not.
    if (left_) {
      Fault(start, at_ - start, "control sequence after the alternate screen was left");
      return;
    }
    if (!Apply(parameters, final)) {
      Fault(start, at_ - start, "control sequence the console never writes");
    }
  }

  bool Apply(const std::string& parameters, char final) {
    if (parameters == "?1049" && final == 'h') {
      result_.EnteredAlternateScreen = true;
      inAlternate_ = true;
      ClearGrid();
      return true;
    }
    if (parameters == "?1049" && final == 'l') {
      // Leaving the alternate screen without having entered it is a fault.
      if (!inAlternate_) return false;
      // The drawing on the alternate screen is kept as a frame before leaving.
      if (dirty_) TakeFrame();
      inAlternate_ = false;
      left_ = true;
      result_.LeftAlternateScreen = true;
      return true;
    }
    if (parameters == "?25" && (final == 'h' || final == 'l')) {
      // Hiding the cursor ends a drawing and turns the current grid into a frame; showing it does
      // not.
      if (final == 'l' && dirty_) TakeFrame();
      result_.CursorShownAtEnd = final == 'h';
      return true;
    }
    // Autowrap switches are accepted with no effect; the grid never wraps.
    if (parameters == "?7" && (final == 'h' || final == 'l')) return true;
    if (!inAlternate_) return false;  // drawing happens on the alternate screen only
    if (final == 'm') return parameters == "0" || ColourParameters(parameters);
    if (final == 'J') {
      // Only the whole-screen clear, parameter 2, is accepted.
      if (parameters != "2") return false;
      ClearGrid();
      return true;
    }
    if (final == 'H') {
      if (parameters.empty()) {
        row_ = column_ = 0;
        return true;
      }
      int row = 0, column = 0;
      char tail = 0;
      // Exactly two conversions means nothing follows the column: "5;10" gives 2, "5;10x" gives 3.
      if (std::sscanf(parameters.c_str(), "%3d;%3d%c", &row, &column, &tail) != 2) return false;
      // The round trip rejects forms sscanf allows, such as "05;10", "+5;10" or " 5;10".
      if (std::to_string(row) + ";" + std::to_string(column) != parameters) return false;
      // Positions are one-based within the window and are stored zero-based.
      if (row < 1 || row > rows_ || column < 1 || column > columns_) return false;
      row_ = row - 1;
      column_ = column - 1;
      return true;
    }
    return false;
  }

  static bool ColourParameters(const std::string& parameters) {
    int foreground = 0, background = 0;
    char tail = 0;
    // Same parsing as for cursor placement: "0;37;40" gives 37 and 40, and the round trip below
    // rejects leading zeros or signs.
    if (std::sscanf(parameters.c_str(), "0;%2d;%2d%c", &foreground, &background, &tail) != 2) {
      return false;
    }
    if ("0;" + std::to_string(foreground) + ";" + std::to_string(background) != parameters) {
      return false;
    }
    const bool foregroundOk =
        (foreground >= 30 && foreground <= 37) || (foreground >= 90 && foreground <= 97);
    return foregroundOk && background >= 40 && background <= 47;
  }

  // CR LF pairs belong only to the plain text after the alternate screen.
  void ReadLineEnd() {
    // Only after leaving, and only CR directly followed by LF, is a line end; the pair becomes one
    // '\n'.
    if (left_ && bytes_[at_] == '\r' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '\n') {
      result_.FinalText += '\n';
      at_ += 2;
      return;
    }
    // A lone CR or LF, or any line end while drawing, is a fault, and one byte is skipped.
    Fault(at_, 1, left_ ? "line end that is not CR LF" : "line end while drawing");
    ++at_;
  }

  // One UTF-8 character, shortest form, no surrogates, no C1 controls.
  void ReadGlyph() {
    const auto lead = static_cast<unsigned char>(bytes_[at_]);
    std::size_t length = 1;
    std::uint32_t codePoint = lead;
    if (lead >= 0x80) {
      // Leads 0x80 to 0xC1 and 0xF5 to 0xFF fall to the else branch; each accepted lead keeps 5, 4
      // or 3 payload bits.
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
      } else {
        Fault(at_, 1, "byte that starts no UTF-8 character");
        ++at_;
        return;
      }
      if (at_ + length > bytes_.size()) {
        Fault(at_, bytes_.size() - at_, "UTF-8 character cut off");
        at_ = bytes_.size();
        return;
      }
      for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes_[at_ + i]);
        // Only the bytes before the bad one are skipped, so it is read anew: C3 41 faults over 2
        // bytes, moves 1, then reads 'A'.
        if ((next & 0xC0) != 0x80) {
          Fault(at_, i + 1, "broken UTF-8 character");
          at_ += i;
          return;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
      }
      // Shortest form: E0 80 80 decodes to 0, below 0x800, so it is a fault.
      const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (codePoint < smallest || codePoint > 0x10FFFF ||
          (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        Fault(at_, length, "invalid UTF-8 character");
        at_ += length;
        return;
      }
      // Only two-byte forms get here with such values, i.e. U+0080 to U+009F.
      if (codePoint <= 0x9F) {
        Fault(at_, length, "C1 control character");
        at_ += length;
        return;
      }
    }
    // Plain ASCII glyphs arrive here with length 1.
    const std::string glyph(bytes_.substr(at_, length));
    at_ += length;
    if (left_) {
      result_.FinalText += glyph;
    } else if (inAlternate_) {
      // row_ and column_ stay within the grid, because Apply sets them only in range and the
      // column never moves past the last.
      grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = glyph;
      dirty_ = true;
      if (column_ + 1 < columns_) ++column_;  // no autowrap: the last column stays put
    } else {
      // Printable text before the alternate screen is entered is a fault.
      Fault(at_ - length, length, "text outside the alternate screen before it was left");
    }
  }

  std::string_view bytes_;
  int columns_, rows_;
  // Offset of the next unread byte.
  std::size_t at_ = 0;
  bool inAlternate_ = false;
  // Set once ?1049 l is accepted, and never cleared.
  bool left_ = false;
  // True when the grid has changed since the last frame was taken.
  bool dirty_ = false;
  int row_ = 0, column_ = 0;
  std::vector<std::vector<std::string>> grid_;
  TerminalStream result_;
};

}  // namespace

TerminalStream ReadTerminalStream(std::string_view bytes, int columns, int rows) {
  return StreamReader(bytes, columns, rows).Read();
}

bool FramesHold(const TerminalStream& stream, std::string_view text) {
  // The search is per row, so text split across two rows is never found.
  for (const auto& frame : stream.Frames) {
    for (const std::string& row : frame) {
      if (row.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

bool WaitUntilShown(PtySession& session, std::string_view text, int timeoutMs) {
  return session.WaitFor(
      [text](const std::string& recorded) {
        // The whole recording is re-read each time new bytes arrive, always on the default 80x25
        // grid, whatever size the session has.
        return FramesHold(ReadTerminalStream(recorded), text);
      },
      timeoutMs);
}
