// Fault injection: both programs, end to end, with one file operation
// failing at a time. For every failure point and every call of it that a
// clean run makes (or an even sample when there are many), the program runs
// again with just that call failing, and the outcome is checked: an exit code
// the program may give, its report or alert on the screen, the inputs byte
// for byte unchanged, every old output (index, contents file, plaintxt
// target) either intact or replaced whole by the complete new one, old or
// new and never partial, with the permission bits it had and a symbolic link
// to it still a link, no temporary file left behind, and after a run that
// reports success, every output exactly as the clean run made it.
//
// The failures come from libfiu's POSIX wrappers and, for positioning, size
// and time queries and temporary files, from the preloaded shim beside this
// file (fault_shim.cpp), which also picks the one call that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr const char* kPosixPreload = "/usr/lib/fiu/fiu_posix_preload.so";

std::string ShimPath() {
#if defined(FAULT_SHIM)
  return FAULT_SHIM;
#else
  return "";
#endif
}

// Empty when the fault tests can run here.
std::string WhyNotRunnable() {
#if defined(FAULT_TESTS_SANITIZED)
  return "built with sanitizers: AddressSanitizer does not work under a preloaded library";
#else
  if (ShimPath().empty())
    return "libfiu (package libfiu-dev) was not found when the build was configured";
  if (!PathExists(kPosixPreload))
    return std::string(kPosixPreload) + " is missing (package fiu-utils)";
  if (!PathExists(ShimPath())) return "the fault shim " + ShimPath() + " was not built";
  return "";
#endif
}

// ---------------------------------------------------------------------------
// Failure points

struct FailurePoint {
  const char* Name;
  int Errno;           // errno of the failed call; 0 for a short read or write
  int ReportedNumber;  // the run-time error number it must give, 0 when the file layer decides
};

const FailurePoint kFailurePoints[] = {
    {"posix/io/oc/open", EACCES, 5},
    {"posix/io/oc/open", EMFILE, 4},
    {"posix/io/rw/read", EIO, 100},
    {"posix/io/rw/read/reduce", 0, 0},  // a short read: nothing may change at all
    {"posix/io/rw/write", ENOSPC, 101},
    {"posix/io/rw/write/reduce", 0, 0},  // a short write: nothing may change at all
    {"posix/io/rw/pread", EIO, 100},
    {"posix/io/rw/pread/reduce", 0, 0},
    {"posix/io/oc/close", EIO, 0},
    {"posix/io/dir/rename", EACCES, 0},
    {"shim/fstat", EIO, 0},
    {"shim/mkostemp", EACCES, 0},
    {"shim/linkat", EACCES, 0},
    {"shim/fchmod", EPERM, 0},
};

bool IsShortTransfer(const FailurePoint& point) {
  return point.Errno == 0;
}

// Every call when there are few; otherwise the first and last calls and an
// even spread between them, always the same ones.
std::vector<long> ChosenCalls(long count) {
  constexpr long kAllUpTo = 80;
  constexpr long kEnds = 12;
  constexpr long kBetween = 56;
  std::vector<long> calls;
  if (count <= kAllUpTo) {
    for (long n = 1; n <= count; ++n) calls.push_back(n);
    return calls;
  }
  for (long n = 1; n <= kEnds; ++n) calls.push_back(n);
  for (long i = 1; i <= kBetween; ++i)
    calls.push_back(kEnds + i * (count - 2 * kEnds) / (kBetween + 1));
  for (long n = count - kEnds + 1; n <= count; ++n) calls.push_back(n);
  return calls;
}

// ---------------------------------------------------------------------------
// Scenarios

using FileSet = std::map<std::string, std::string>;  // name -> bytes

struct Scenario {
  std::string Name;
  std::string Program;
  std::vector<std::string> Args;             // names relative to the run's folder
  FileSet Files;                             // laid in the folder before each run
  std::map<std::string, std::string> Links;  // symbolic links laid beside them: name -> file
  std::map<std::string, mode_t> Modes;       // permission bits to set after laying
  std::map<std::string, std::time_t> Times;  // last-write times to set after laying
  std::vector<std::string> Inputs;           // never changed
  std::vector<std::string> Outputs;          // made or replaced by the run
  bool IsContbld = false;
  bool NoUnnamedFiles = false;  // as on a file system that makes no files without a name
};

// A deterministic byte stream, so that every run sees the same files.
struct Lcg {
  std::uint32_t State;
  std::uint32_t Next() {
    State = State * 1103515245u + 12345u;
    return State >> 8;
  }
};

// Mixed line ends, tabs, page breaks, control and high bytes, several
// times the conversion's read and write blocks.
std::string PlaintxtSource(std::size_t size) {
  Lcg random{7};
  std::string source;
  const std::string words[] = {"alpha", "beta", "gamma", "delta", "  indented", "x"};
  while (source.size() < size) {
    const std::uint32_t pick = random.Next() % 100;
    if (pick < 60) {
      source += words[random.Next() % 6];
      source += ' ';
    } else if (pick < 70) {
      source += "\r\n";
    } else if (pick < 75) {
      source += '\n';
    } else if (pick < 80) {
      source += '\r';
    } else if (pick < 84) {
      source += '\t';
    } else if (pick < 86) {
      source += '\f';
    } else if (pick < 93) {
      source += static_cast<char>(128 + random.Next() % 128);
    } else {
      source += static_cast<char>(random.Next() % 32);
    }
  }
  return source;
}

enum class TargetState { kNew, kOld, kOldWithoutUnnamedFiles, kOldThroughLink };

// Into a new target with line breaking and codes (converted a block at a
// time), and over an old one with a margin and lowering as well (converted
// a byte at a time, with a larger output buffer): an old target of mode 640
// as it is, where no file can be made without a name, and through a
// symbolic link.
Scenario PlaintxtScenario(TargetState state) {
  Scenario scenario;
  scenario.Program = PlaintxtBinary();
  scenario.Inputs = {"SOURCE.BIN"};
  scenario.Outputs = {"TARGET.TXT"};
  if (state == TargetState::kNew) {
    scenario.Name = "plaintxt -L72 -B -C into a new target";
    scenario.Args = {"SOURCE.BIN", "TARGET.TXT", "-L72", "-B", "-C"};
    scenario.Files["SOURCE.BIN"] = PlaintxtSource(400 * 1024);
    return scenario;
  }
  scenario.Name = "plaintxt -L72 -M1 -S -C over an old target";
  scenario.Args = {"SOURCE.BIN", "TARGET.TXT", "-L72", "-M1", "-S", "-C"};
  scenario.Files["SOURCE.BIN"] = PlaintxtSource(1200 * 1024);
  scenario.Files["TARGET.TXT"] = "an earlier conversion\r\n";
  scenario.Modes["TARGET.TXT"] = 0640;
  if (state == TargetState::kOldWithoutUnnamedFiles) {
    scenario.Name += " where no file can be made without a name";
    scenario.NoUnnamedFiles = true;
  } else if (state == TargetState::kOldThroughLink) {
    scenario.Name += " named through a symbolic link";
    scenario.Args[1] = "LINK.TXT";
    scenario.Links["LINK.TXT"] = "TARGET.TXT";
  }
  return scenario;
}

// The sample UTF-8 document read as such, into a new target: a short read
// may cut a character, which the next read must complete.
Scenario PlaintxtUtf8Scenario() {
  Scenario scenario = PlaintxtScenario(TargetState::kNew);
  scenario.Name = "plaintxt -U -L72 -C into a new target";
  scenario.Args = {"SOURCE.BIN", "TARGET.TXT", "-U", "-L72", "-C"};
  const std::string document = ReadFileBytes(std::string(EXAMPLES_DIR) + "/multilingual.txt");
  std::string source;
  while (source.size() < 400 * 1024) source += document;
  scenario.Files["SOURCE.BIN"] = source;
  return scenario;
}

// About 560 KB in 400 lines (more than two of the index builder's blocks),
// with numbered headings, headings in capitals and marker lines for the
// make file's commands, and long lines of body text between them.
std::string ContbldDocument() {
  Lcg random{11};
  std::string document;
  int section = 0;
  for (int line = 1; line <= 400; ++line) {
    if (line % 40 == 3) {
      ++section;
      document += std::to_string(section) + ". SECTION NUMBER " + std::to_string(section);
    } else if (line % 40 == 17) {
      document += "SUMMARY OF PART " + std::to_string(section) + " IN CAPITALS";
    } else if (line % 50 == 30) {
      document += "@@ marker";
    } else if (line % 50 == 31) {
      document += "Marked title at line " + std::to_string(line);
    } else {
      const std::size_t length = 1000 + random.Next() % 800;
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t pick = random.Next() % 8;
        document += pick == 0 ? ' ' : static_cast<char>('a' + random.Next() % 26);
      }
    }
    document += "\r\n";
  }
  return document;
}

constexpr const char* kMakeFile = "C\r\nN\r\nU\r\nM @@ marker/1/Marked: \r\n";
constexpr const char* kOldContents =
    "3/2/1/14/2/11\r\n"
    "OLD ENTRY ONE/5\r\n"
    "OLD ENTRY TWO/9\r\n"
    "OLD ENTRY THREE/12\r\n"
    "first word\r\n"
    "Second/word\r\n"
    "Kept position/17\r\n"
    "/-1\r\n";

// Days apart, whatever the time zone. A current index is written after
// every change of the document, including the status change that laying
// the files makes now: it is dated ahead.
constexpr std::time_t kDay = 86400;
std::time_t Older() {
  return std::time(nullptr) - 2 * kDay;
}
std::time_t Newer() {
  return std::time(nullptr) - kDay;
}
std::time_t Ahead() {
  return std::time(nullptr) + kDay;
}

enum class IndexState { kNone, kStale, kStaleWithoutUnnamedFiles, kCurrent };

Scenario ContbldScenario(IndexState state, const std::string& currentIndex) {
  Scenario scenario;
  scenario.Program = ContbldBinary();
  scenario.Args = {"REPORT"};
  scenario.IsContbld = true;
  scenario.Files["REPORT.TXT"] = ContbldDocument();
  scenario.Files["REPORT.MAK"] = kMakeFile;
  scenario.Inputs = {"REPORT.TXT", "REPORT.MAK"};
  scenario.Outputs = {"REPORT.ARI", "REPORT.ARD"};
  switch (state) {
    case IndexState::kNone:
      scenario.Name = "contbld without index and contents file";
      break;
    case IndexState::kStale:
    case IndexState::kStaleWithoutUnnamedFiles:
      scenario.Name = "contbld with a stale index and an old contents file";
      // An index of some other document, older than this one.
      scenario.Files["REPORT.ARI"] = std::string("\0\0\0\0\x07\0\0\0\x10\0\0\0", 12);
      scenario.Files["REPORT.ARD"] = kOldContents;
      scenario.Times = {{"REPORT.ARI", Older()}, {"REPORT.ARD", Older()}, {"REPORT.TXT", Newer()}};
      if (state == IndexState::kStaleWithoutUnnamedFiles) {
        scenario.Name += ", where no file can be made without a name";
        scenario.NoUnnamedFiles = true;
      }
      break;
    case IndexState::kCurrent:
      scenario.Name = "contbld with a current index and an old contents file";
      scenario.Files["REPORT.ARI"] = currentIndex;
      scenario.Files["REPORT.ARD"] = kOldContents;
      scenario.Times = {{"REPORT.TXT", Older()}, {"REPORT.ARD", Older()}, {"REPORT.ARI", Ahead()}};
      break;
  }
  // Private companions stay private when they are replaced.
  for (const auto& [name, bytes] : scenario.Files) {
    if (name == "REPORT.ARI" || name == "REPORT.ARD") scenario.Modes[name] = 0600;
  }
  return scenario;
}

// ---------------------------------------------------------------------------
// Running

struct Fault {
  const FailurePoint* Point = nullptr;  // none: a clean run
  long Nth = 0;                         // 0 with a point: count the calls only
};

struct RunRecord {
  RunResult Result;
  FileSet After;                             // every file of the folder after the run
  std::map<std::string, mode_t> ModesAfter;  // their type and permission bits, links not followed
  std::string Counts;                        // the shim's report
};

void SetLastWriteTime(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> PreloadEnvironment(const Scenario& scenario, const std::string& folder,
                                            const Fault& fault, const std::string& countsFile) {
  std::vector<std::string> environment = {"LD_PRELOAD=" + ShimPath() + " " + kPosixPreload,
                                          "FAULT_POINT=" + std::string(fault.Point->Name),
                                          "FAULT_NTH=" + std::to_string(fault.Nth),
                                          "FAULT_ERRNO=" + std::to_string(fault.Point->Errno),
                                          "FAULT_SCOPE=" + folder,
                                          "FAULT_COUNTS=" + countsFile};
  if (scenario.NoUnnamedFiles) environment.emplace_back("FAULT_NO_UNNAMED=1");
  return environment;
}

// Lays the scenario's files in a fresh folder, runs the program once and
// takes every file the folder holds afterwards.
RunRecord RunOnce(const Scenario& scenario, const Fault& fault) {
  TempDir work;
  // The program's own folder, beside which the shim's report is kept.
  const std::string folder = std::filesystem::canonical(work.Path()).string() + "/run";
  const std::string countsFile = std::filesystem::canonical(work.Path()).string() + "/counts";
  std::filesystem::create_directory(folder);
  for (const auto& [name, bytes] : scenario.Files) WriteFileBytes(folder + "/" + name, bytes);
  for (const auto& [name, file] : scenario.Links)
    std::filesystem::create_symlink(file, folder + "/" + name);
  for (const auto& [name, mode] : scenario.Modes) chmod((folder + "/" + name).c_str(), mode);
  for (const auto& [name, when] : scenario.Times) SetLastWriteTime(folder + "/" + name, when);

  RunOptions options;
  options.WorkDir = folder;
  options.TimeoutSeconds = 30;
  if (fault.Point != nullptr) options.Env = PreloadEnvironment(scenario, folder, fault, countsFile);

  RunRecord record;
  record.Result = RunProgram(scenario.Program, scenario.Args, options);
  for (const std::string& name : ListDir(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    lstat(path.c_str(), &info);
    record.ModesAfter[name] = info.st_mode & (S_IFMT | 07777);
    // Root reads any file, whatever its bits.
    record.After[name] = ReadFileBytes(path);
  }
  if (PathExists(countsFile)) record.Counts = ReadFileBytes(countsFile);
  return record;
}

// The "point count" lines of the shim's report.
std::map<std::string, long> CallCounts(const std::string& report) {
  std::map<std::string, long> counts;
  std::istringstream lines(report);
  std::string name;
  long count = 0;
  while (lines >> name >> count) counts[name] = count;
  return counts;
}

// The shim's "fired point n file" line, when it made this failure.
bool Fired(const std::string& report, const Fault& fault) {
  return report.find("fired " + std::string(fault.Point->Name) + " " + std::to_string(fault.Nth) +
                     " ") != std::string::npos;
}

// The name of the file whose operation failed, without its folder.
std::string FailedFileName(const std::string& report) {
  const std::size_t fired = report.find("fired ");
  if (fired == std::string::npos) return "?";
  const std::size_t end = report.find('\n', fired);
  const std::string line = report.substr(fired, end - fired);
  return line.substr(line.find_last_of('/') + 1);
}

// ---------------------------------------------------------------------------
// Checking

struct Figures {
  std::set<std::string> PointsTried;
  long Runs = 0;
  long OutcomesChecked = 0;
  long Lost = 0;
  long TemporaryFilesLeft = 0;
  long Problems = 0;
};

Figures gTotals;

const char* const kAlerts[] = {
    "Could not find text file!", "Could not open text file or index file!",
    "Could not open make file!", "Could not create index!", "Could not create contents file!"};

bool IsUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "Runtime error NNN at XXXX:XXXX." with NNN the number, somewhere on the screen.
bool HoldsReport(const std::string& screen, int number) {
  char start[32];
  std::snprintf(start, sizeof start, "Runtime error %03d at ", number % 1000);
  const std::string form = "XXXX:XXXX.";
  for (std::size_t at = screen.find(start); at != std::string::npos;
       at = screen.find(start, at + 1)) {
    const std::string place = screen.substr(at + std::strlen(start), form.size());
    bool matches = place.size() == form.size();
    for (std::size_t i = 0; matches && i < form.size(); ++i) {
      matches = form[i] == 'X' ? IsUpperHex(place[i]) : place[i] == form[i];
    }
    if (matches) return true;
  }
  return false;
}

// One run's outcome against the scenario's rules; each broken rule is one line.
class OutcomeCheck {
 public:
  OutcomeCheck(const Scenario& scenario, const FileSet& clean, const Fault& fault,
               const RunRecord& record, Figures& figures)
      : scenario_(scenario), clean_(clean), fault_(fault), record_(record), figures_(figures) {}

  std::vector<std::string> Problems() {
    CheckFired();
    CheckExitAndReport();
    CheckInputs();
    CheckOutputs();
    CheckModesAndLinks();
    CheckNoStrayFiles();
    return problems_;
  }

 private:
  void Expect(bool holds, const std::string& problem) {
    ++figures_.OutcomesChecked;
    if (!holds) problems_.push_back(problem);
  }

  int ExitCode() const { return record_.Result.ExitCode; }

  void CheckFired() {
    Expect(Fired(record_.Counts, fault_),
           "the failure was not made (the shim's report: " + record_.Counts + ")");
  }

  void CheckExitAndReport() {
    const int code = ExitCode();
    const std::string& screen = record_.Result.Stderr;
    if (code == 0) return;
    Expect(!IsShortTransfer(*fault_.Point),
           "a short read or write, which the program has to complete, ended it with exit code " +
               std::to_string(code));
    if (code == 1 && scenario_.IsContbld) {
      bool alerted = false;
      bool repeated = false;
      for (const char* alert : kAlerts) {
        alerted = alerted || screen.find(alert) != std::string::npos;
        repeated =
            repeated || screen.find("\ncontbld: " + std::string(alert) + "\n") != std::string::npos;
      }
      Expect(alerted, "exit code 1 without an alert; the screen:\n" + screen);
      Expect(repeated, "the alert is not repeated after the screen:\n" + screen);
      Expect(screen.find(": " + std::string(std::strerror(fault_.Point->Errno)) + "\n") !=
                 std::string::npos,
             "the alert does not give the reason of the failure made (" +
                 std::string(std::strerror(fault_.Point->Errno)) + "):\n" + screen);
      return;
    }
    const std::set<int> reportNumbers = {2, 3, 4, 5, 100, 101};
    Expect(reportNumbers.count(code) == 1,
           "exit code " + std::to_string(code) +
               " is neither 0 nor a run-time error number; the screen:\n" + screen);
    Expect(HoldsReport(screen, code), "exit code " + std::to_string(code) +
                                          " without its run-time error report; the screen:\n" +
                                          screen);
    CheckReasonLine(screen);
    if (fault_.Point->ReportedNumber != 0) {
      Expect(code == fault_.Point->ReportedNumber,
             "errno " + std::to_string(fault_.Point->Errno) + " reported as " +
                 std::to_string(code) + ", not " + std::to_string(fault_.Point->ReportedNumber));
    }
  }

  // The last line: "PROGRAM: NAME: reason", the file whose operation was
  // made to fail and the system's text for the error made. A file made
  // without a name, or a temporary one, goes by the name of the file it is
  // built to replace, and a file named through a link by that name.
  void CheckReasonLine(const std::string& screen) {
    const std::string program = scenario_.IsContbld ? "contbld: " : "plaintxt: ";
    const std::size_t start = screen.rfind('\n', screen.size() >= 2 ? screen.size() - 2 : 0);
    const std::string last = screen.substr(start == std::string::npos ? 0 : start + 1);
    const std::string reason = ": " + std::string(std::strerror(fault_.Point->Errno)) + "\n";
    const std::string failed = FailedFileName(record_.Counts);
    bool named = false;
    if (last.rfind(program, 0) == 0 && last.ends_with(reason)) {
      std::string shown = last.substr(program.size(), last.size() - program.size() - reason.size());
      shown = shown.substr(shown.rfind('/') == std::string::npos ? 0 : shown.rfind('/') + 1);
      named = !shown.empty() && (failed.rfind(shown, 0) == 0 || IsScenarioFile(shown));
    }
    Expect(named, "the last line is not \"" + program + failed +
                      reason.substr(0, reason.size() - 1) + "\" or the like:\n" + screen);
  }

  bool IsScenarioFile(const std::string& name) const {
    const std::vector<std::string>& outputs = scenario_.Outputs;
    const std::vector<std::string>& args = scenario_.Args;
    return scenario_.Files.count(name) == 1 ||
           std::find(outputs.begin(), outputs.end(), name) != outputs.end() ||
           std::find(args.begin(), args.end(), name) != args.end();
  }

  void CheckInputs() {
    for (const std::string& name : scenario_.Inputs) {
      const auto after = record_.After.find(name);
      const bool unchanged =
          after != record_.After.end() && after->second == scenario_.Files.at(name);
      Expect(unchanged, name + " (an input) was changed or removed");
      if (!unchanged) ++figures_.Lost;
    }
  }

  // After a successful run, every output as the clean run made it. After a
  // failure, as before the run or the complete new one: old or new, never
  // partial. Only a conversion into a new target, written in place, may
  // have kept the start of it, what had reached the disk. An old file that
  // ends up as none of these is lost.
  void CheckOutputs() {
    for (const std::string& name : scenario_.Outputs) {
      const bool asBefore = SameFile(record_.After, scenario_.Files, name);
      const bool asClean = SameFile(record_.After, clean_, name);
      const bool existed = scenario_.Files.count(name) == 1;
      const bool startOfClean =
          !scenario_.IsContbld && !existed && StartOf(record_.After, clean_, name);
      const std::string sizes = " (now " + SizeText(record_.After, name) + ", before " +
                                SizeText(scenario_.Files, name) + ", after the clean run " +
                                SizeText(clean_, name) + ")";
      bool kept = asClean;
      if (ExitCode() == 0) {
        Expect(asClean,
               name + " differs from the clean run's after a run that ended with 0" + sizes);
      } else if (scenario_.IsContbld || existed) {
        kept = asBefore || asClean;
        Expect(kept, name + " is neither as before nor the complete new one" + sizes);
      } else {
        kept = asBefore || asClean || startOfClean;
        Expect(kept, name + " is neither as before nor the start of the new one" + sizes);
      }
      if (scenario_.Files.count(name) == 1 && !kept) ++figures_.Lost;
    }
  }

  // A replaced file keeps the permission bits of the old one, and a
  // symbolic link to it stays a link.
  void CheckModesAndLinks() {
    for (const auto& [name, mode] : scenario_.Modes) {
      const auto after = record_.ModesAfter.find(name);
      if (after == record_.ModesAfter.end()) continue;
      Expect((after->second & 07777) == mode, name + " has mode " + Octal(after->second & 07777) +
                                                  ", not " + Octal(mode) + " as before");
    }
    for (const auto& [name, file] : scenario_.Links) {
      const auto after = record_.ModesAfter.find(name);
      Expect(after != record_.ModesAfter.end() && S_ISLNK(after->second),
             name + " is no longer a symbolic link");
    }
  }

  static std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
  }

  void CheckNoStrayFiles() {
    for (const auto& [name, bytes] : record_.After) {
      const bool known = scenario_.Files.count(name) == 1 || scenario_.Links.count(name) == 1 ||
                         clean_.count(name) == 1;
      Expect(known,
             "a file was left behind: " + name + " (" + std::to_string(bytes.size()) + " bytes)");
      if (!known) ++figures_.TemporaryFilesLeft;
    }
  }

  static bool SameFile(const FileSet& a, const FileSet& b, const std::string& name) {
    const auto inA = a.find(name);
    const auto inB = b.find(name);
    if (inA == a.end() || inB == b.end()) return inA == a.end() && inB == b.end();
    return inA->second == inB->second;
  }

  // `name` in `now` holds the first bytes of `name` in `complete`.
  static bool StartOf(const FileSet& now, const FileSet& complete, const std::string& name) {
    const auto part = now.find(name);
    const auto whole = complete.find(name);
    return part != now.end() && whole != complete.end() &&
           whole->second.compare(0, part->second.size(), part->second) == 0;
  }

  static std::string SizeText(const FileSet& files, const std::string& name) {
    const auto file = files.find(name);
    return file == files.end() ? "absent" : std::to_string(file->second.size()) + " bytes";
  }

  const Scenario& scenario_;
  const FileSet& clean_;
  const Fault& fault_;
  const RunRecord& record_;
  Figures& figures_;
  std::vector<std::string> problems_;
};

// ---------------------------------------------------------------------------
// The runs

// A point that fails nothing: the run with it only counts the calls.
const FailurePoint kCountOnly = {"count", 0, 0};

void PrintLine(const std::string& text) {
  std::printf("[   fault  ] %s\n", text.c_str());
}

// Reports the broken rules of one run; a point that breaks them on many calls
// shows the first few in full and the number of the rest.
class ProblemReporter {
 public:
  explicit ProblemReporter(const Scenario& scenario) : scenario_(scenario) {}
  ~ProblemReporter() { Flush(); }
  ProblemReporter(const ProblemReporter&) = delete;
  ProblemReporter& operator=(const ProblemReporter&) = delete;

  void Report(const Fault& fault, long calls, const RunRecord& record,
              const std::vector<std::string>& problems) {
    if (fault.Point != point_) Flush();
    point_ = fault.Point;
    for (const std::string& problem : problems) {
      if (++shown_ > kShownPerPoint) {
        ++hidden_;
        continue;
      }
      ADD_FAILURE() << scenario_.Name << ": " << fault.Point->Name << " (errno "
                    << fault.Point->Errno << ") on " << FailedFileName(record.Counts)
                    << " failing at call " << fault.Nth << " of " << calls << ", exit code "
                    << record.Result.ExitCode << ": " << problem;
    }
  }

 private:
  static constexpr int kShownPerPoint = 4;
  void Flush() {
    if (hidden_ > 0) {
      ADD_FAILURE() << scenario_.Name << ": " << point_->Name << " (errno " << point_->Errno
                    << "): " << hidden_ << " more problems like the ones above";
    }
    shown_ = 0;
    hidden_ = 0;
  }

  const Scenario& scenario_;
  const FailurePoint* point_ = nullptr;
  int shown_ = 0;
  long hidden_ = 0;
};

std::string DifferingNames(const FileSet& a, const FileSet& b) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : a) names.insert(name);
  for (const auto& [name, bytes] : b) names.insert(name);
  std::string differing;
  for (const std::string& name : names) {
    const auto inA = a.find(name);
    const auto inB = b.find(name);
    if (inA == a.end() || inB == b.end() || inA->second != inB->second) differing += " " + name;
  }
  return differing;
}

// Runs the scenario once for each chosen call of one point, that call failing.
void TryPoint(const Scenario& scenario, const FileSet& clean, const FailurePoint& point, long calls,
              Figures& figures, ProblemReporter& reporter) {
  const std::vector<long> chosen = ChosenCalls(calls);
  std::map<int, long> exitCodes;
  for (const long nth : chosen) {
    const Fault fault{&point, nth};
    const RunRecord record = RunOnce(scenario, fault);
    ++exitCodes[record.Result.ExitCode];
    ++figures.Runs;
    figures.PointsTried.insert(point.Name);
    OutcomeCheck check(scenario, clean, fault, record, figures);
    const std::vector<std::string> problems = check.Problems();
    figures.Problems += static_cast<long>(problems.size());
    reporter.Report(fault, calls, record, problems);
  }
  std::string outcomes;
  for (const auto& [code, times] : exitCodes) {
    outcomes += " " + std::to_string(times) + "x exit " + std::to_string(code);
  }
  PrintLine("  " + std::string(point.Name) + " (errno " + std::to_string(point.Errno) +
            "): " + std::to_string(calls) + " calls, " + std::to_string(chosen.size()) + " tried" +
            (chosen.size() < static_cast<std::size_t>(calls) ? " (an even sample)" : "") +
            (outcomes.empty() ? "" : ":" + outcomes));
}

std::string FiguresText(const Figures& figures) {
  return std::to_string(figures.PointsTried.size()) + " points tried, " +
         std::to_string(figures.Runs) + " runs, " + std::to_string(figures.OutcomesChecked) +
         " outcomes checked, " + std::to_string(figures.Lost) + " lost, " +
         std::to_string(figures.TemporaryFilesLeft) + " temporary files left, " +
         std::to_string(figures.Problems) + " problems";
}

void RecordFigures(const Figures& figures) {
  PrintLine("  " + FiguresText(figures));
  ::testing::Test::RecordProperty("points_tried", static_cast<int>(figures.PointsTried.size()));
  ::testing::Test::RecordProperty("runs", static_cast<int>(figures.Runs));
  ::testing::Test::RecordProperty("outcomes_checked", static_cast<int>(figures.OutcomesChecked));
  ::testing::Test::RecordProperty("lost", static_cast<int>(figures.Lost));
  ::testing::Test::RecordProperty("temporary_files_left",
                                  static_cast<int>(figures.TemporaryFilesLeft));
  gTotals.PointsTried.insert(figures.PointsTried.begin(), figures.PointsTried.end());
  gTotals.Runs += figures.Runs;
  gTotals.OutcomesChecked += figures.OutcomesChecked;
  gTotals.Lost += figures.Lost;
  gTotals.TemporaryFilesLeft += figures.TemporaryFilesLeft;
  gTotals.Problems += figures.Problems;
}

// Every failure point of one scenario, each call of it in turn. A clean run
// gives the outputs to compare with; a run under the shim that fails
// nothing must give the same, and tells how often each point is reached.
void RunScenario(const Scenario& scenario) {
  const RunRecord clean = RunOnce(scenario, {});
  ASSERT_EQ(clean.Result.ExitCode, 0) << scenario.Name << ", clean run:\n" << clean.Result.Stderr;
  const RunRecord counting = RunOnce(scenario, {&kCountOnly, 0});
  ASSERT_EQ(counting.Result.ExitCode, 0) << "under the shim:\n" << counting.Result.Stderr;
  ASSERT_TRUE(counting.After == clean.After) << "the preloaded libraries alone changed the files:"
                                             << DifferingNames(counting.After, clean.After);
  std::map<std::string, long> counts = CallCounts(counting.Counts);
  ASSERT_FALSE(counts.empty()) << "the shim did not report; is it preloaded?";

  Figures figures;
  {
    ProblemReporter reporter(scenario);
    PrintLine(scenario.Name + ":");
    for (const FailurePoint& point : kFailurePoints) {
      TryPoint(scenario, clean.After, point, counts[point.Name], figures, reporter);
    }
  }
  RecordFigures(figures);
}

// The figures of every scenario that ran, once at the end.
class FaultSummary : public ::testing::Environment {
 public:
  void TearDown() override {
    if (gTotals.Runs == 0) return;
    std::string points;
    for (const std::string& point : gTotals.PointsTried) {
      points += (points.empty() ? "" : ", ") + point;
    }
    PrintLine("all scenarios: " + FiguresText(gTotals) + "; points: " + points);
  }
};

[[maybe_unused]] ::testing::Environment* const kFaultSummary =
    ::testing::AddGlobalTestEnvironment(new FaultSummary);

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = WhyNotRunnable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

// The index that contbld builds for the scenarios' document.
std::string CurrentIndex() {
  const RunRecord clean = RunOnce(ContbldScenario(IndexState::kNone, ""), {});
  const auto index = clean.After.find("REPORT.ARI");
  return index == clean.After.end() ? "" : index->second;
}

// A point that no scenario reaches would pass every run without failing a
// single call: each point listed is reached by at least one of the
// scenarios that the tests below run.
TEST_F(FaultInjection, EveryListedPointIsReached) {
  const std::string index = CurrentIndex();
  ASSERT_FALSE(index.empty()) << "contbld built no index";
  const Scenario scenarios[] = {
      PlaintxtScenario(TargetState::kNew),
      PlaintxtScenario(TargetState::kOld),
      PlaintxtScenario(TargetState::kOldWithoutUnnamedFiles),
      PlaintxtScenario(TargetState::kOldThroughLink),
      ContbldScenario(IndexState::kNone, ""),
      ContbldScenario(IndexState::kStale, ""),
      ContbldScenario(IndexState::kStaleWithoutUnnamedFiles, ""),
      ContbldScenario(IndexState::kCurrent, index),
  };
  std::map<std::string, long> reached;
  for (const Scenario& scenario : scenarios) {
    const RunRecord counting = RunOnce(scenario, {&kCountOnly, 0});
    ASSERT_EQ(counting.Result.ExitCode, 0) << scenario.Name << ":\n" << counting.Result.Stderr;
    for (const auto& [point, calls] : CallCounts(counting.Counts)) reached[point] += calls;
  }
  for (const FailurePoint& point : kFailurePoints) {
    EXPECT_GT(reached[point.Name], 0) << point.Name << " is reached by no scenario";
  }
}

TEST_F(FaultInjection, PlaintxtIntoNewTarget) {
  RunScenario(PlaintxtScenario(TargetState::kNew));
}

TEST_F(FaultInjection, PlaintxtUtf8IntoNewTarget) {
  RunScenario(PlaintxtUtf8Scenario());
}

TEST_F(FaultInjection, PlaintxtOverOldTarget) {
  RunScenario(PlaintxtScenario(TargetState::kOld));
}

TEST_F(FaultInjection, PlaintxtOverOldTargetWithoutUnnamedFiles) {
  RunScenario(PlaintxtScenario(TargetState::kOldWithoutUnnamedFiles));
}

TEST_F(FaultInjection, PlaintxtOverOldTargetThroughLink) {
  RunScenario(PlaintxtScenario(TargetState::kOldThroughLink));
}

TEST_F(FaultInjection, ContbldWithoutIndexAndContents) {
  RunScenario(ContbldScenario(IndexState::kNone, ""));
}

TEST_F(FaultInjection, ContbldWithStaleIndexAndOldContents) {
  RunScenario(ContbldScenario(IndexState::kStale, ""));
}

TEST_F(FaultInjection, ContbldWithStaleIndexAndOldContentsWithoutUnnamedFiles) {
  RunScenario(ContbldScenario(IndexState::kStaleWithoutUnnamedFiles, ""));
}

TEST_F(FaultInjection, ContbldWithCurrentIndexAndOldContents) {
  const std::string index = CurrentIndex();
  ASSERT_FALSE(index.empty()) << "contbld built no index";
  const Scenario scenario = ContbldScenario(IndexState::kCurrent, index);
  const RunRecord clean = RunOnce(scenario, {});
  ASSERT_EQ(clean.Result.Stderr.find("indexing"), std::string::npos) << "the index was not current";
  RunScenario(scenario);
}

}  // namespace
