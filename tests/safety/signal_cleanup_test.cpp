// Ctrl-C and SIGTERM in the middle of an index build, a heading scan and a
// conversion: the program ends by that signal, the terminal's modes are as
// they were before it started, the recording ends on the normal screen with
// the cursor shown, and no temporary, partial index, partial contents file
// or partial replacement of an old target is left behind (the old ones stay
// byte for byte as they were).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/test_support.h"

namespace {

// The top edge of the marker scan's progress box, 22 columns inside.
const std::string kScanBoxTop = "╒════════════════════════╕";

enum class Operation { kIndexBuild, kScan, kConversion, kConversionOverOldTarget };
enum class Interrupt { kCtrlC, kTerm };

struct SignalCase {
  Operation What;
  Interrupt How;
};

std::string Name(const SignalCase& param) {
  const char* what = param.What == Operation::kIndexBuild   ? "IndexBuild"
                     : param.What == Operation::kScan       ? "Scan"
                     : param.What == Operation::kConversion ? "Conversion"
                                                            : "ConversionOverOldTarget";
  return std::string(what) + (param.How == Interrupt::kCtrlC ? "CtrlC" : "Sigterm");
}

std::string Describe(const testing::TestParamInfo<SignalCase>& info) {
  return Name(info.param);
}

void PrintTo(const SignalCase& param, std::ostream* out) {
  *out << Name(param);
}

// Huge documents cost nothing on disk: a sparse file reads as zeros, and
// zeros hold no CR, so the document is one line however long it is.
constexpr long long kHugeSize = 16LL << 30;

// Files are compared byte for byte up to this length (all but the huge ones).
constexpr std::size_t kCompared = 1 << 20;

void MakeHuge(const std::string& path) {
  ASSERT_EQ(truncate(path.c_str(), kHugeSize), 0);
}

std::string FileHead(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string head(count, '\0');
  in.read(head.data(), static_cast<std::streamsize>(count));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

long long FileLength(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A time long before any document of the test, so that an index is stale.
void MakeOld(const std::string& path) {
  const timeval old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(utimes(path.c_str(), old), 0);
}

std::string NumberedDocument(int lines) {
  std::string document = "1. FIRST\r\n2. SECOND\r\n";
  for (int line = 2; line < lines; ++line) document += "line " + std::to_string(line) + "\r\n";
  return document;
}

// What one case starts, what shows that the operation is under way, and
// what must be left as it was.
struct Prepared {
  std::vector<std::string> Command;
  std::string UnderWay;
  std::map<std::string, std::pair<long long, std::string>> Unchanged;  // length, first bytes
  std::vector<std::string> Names;  // every file in the folder afterwards
};

// contbld's first run writes an index and a contents file that later runs
// must not lose.
void RunContbldOnce(const TempDir& dir) {
  RunOptions run;
  run.WorkDir = dir.Path();
  ASSERT_EQ(RunProgram(ContbldBinary(), {"REPORT.TXT"}, run).ExitCode, 0);
  ASSERT_TRUE(PathExists(dir / "REPORT.ARI"));
  ASSERT_TRUE(PathExists(dir / "REPORT.ARD"));
}

void Prepare(Operation what, const TempDir& dir, Prepared& prepared) {
  switch (what) {
    case Operation::kIndexBuild:
      // The document grows huge after the first run: its index is stale.
      WriteFileBytes(dir / "REPORT.TXT", NumberedDocument(10));
      WriteFileBytes(dir / "REPORT.MAK", "N\r\n");
      RunContbldOnce(dir);
      MakeHuge(dir / "REPORT.TXT");
      MakeOld(dir / "REPORT.ARI");
      prepared.Command = {ContbldBinary(), "REPORT.TXT"};
      prepared.UnderWay = "Please wait... indexing ";
      break;
    case Operation::kScan:
      // Many marker scans over the longest document there can be; the
      // first line clears the table, so a run that got to its end would
      // write a different contents file.
      WriteFileBytes(dir / "REPORT.TXT", NumberedDocument(65535));
      WriteFileBytes(dir / "REPORT.MAK", "N\r\n");
      RunContbldOnce(dir);
      {
        std::string makeFile = "C\r\n";
        for (int line = 0; line < 1000; ++line) makeFile += "M nowhere to be found\r\n";
        WriteFileBytes(dir / "REPORT.MAK", makeFile);
      }
      prepared.Command = {ContbldBinary(), "REPORT.TXT"};
      prepared.UnderWay = "Searching line ";
      break;
    case Operation::kConversion:
    case Operation::kConversionOverOldTarget:
      WriteFileBytes(dir / "source.dat", "\x1b]0;t\x07 head of the source\r\n");
      if (what == Operation::kConversionOverOldTarget) {
        WriteFileBytes(dir / "target.txt", "an earlier conversion\r\n");
      }
      MakeHuge(dir / "source.dat");
      prepared.Command = {PlaintxtBinary(), "source.dat", "target.txt"};
      prepared.UnderWay = "Bytes processed = ";
      break;
  }
  for (const std::string& name : ListDir(dir.Path())) {
    const std::string path = dir / name;
    prepared.Unchanged[name] = {FileLength(path), FileHead(path, kCompared)};
  }
  prepared.Names = ListDir(dir.Path());
  // A new target of a conversion may stay, partly written; an old one stays whole.
  if (what == Operation::kConversion) prepared.Names.push_back("target.txt");
}

class SignalCleanup : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalCleanup, TerminalRestoredAndNothingLeftBehind) {
  const SignalCase& param = GetParam();
  TempDir dir;
  Prepared prepared;
  Prepare(param.What, dir, prepared);
  if (HasFatalFailure()) return;

  PtyOptions options;
  options.WorkDir = dir.Path();
  PtySession session(prepared.Command, options);
  ASSERT_TRUE(WaitUntilShown(session, prepared.UnderWay, 10000));
  if (param.How == Interrupt::kCtrlC) {
    session.Type("\x03");
  } else {
    session.Signal(SIGTERM);
  }
  ASSERT_TRUE(session.WaitForExit(10000));
  EXPECT_EQ(session.TermSignal(), param.How == Interrupt::kCtrlC ? SIGINT : SIGTERM)
      << "exit code " << session.ExitCode();

  EXPECT_TRUE(SameTerminalModes(session.ModesAtStart(), session.ModesNow()));
  const TerminalStream stream = ReadTerminalStream(session.Recorded());
  for (const std::string& fault : stream.Faults) ADD_FAILURE() << fault;
  EXPECT_EQ(stream.Bells, 0);
  EXPECT_TRUE(stream.LeftAlternateScreen);
  EXPECT_TRUE(stream.CursorShownAtEnd);
  // The last screen, written as plain text at the end, shows the operation
  // that the signal interrupted. A scan writes a line end into its one-row
  // box before each line's text, so a signal that lands between the two
  // leaves the box showing an empty row.
  const bool underWayShown = stream.FinalText.find(prepared.UnderWay) != std::string::npos;
  const bool emptyScanBoxShown =
      param.What == Operation::kScan && stream.FinalText.find(kScanBoxTop) != std::string::npos;
  EXPECT_TRUE(underWayShown || emptyScanBoxShown) << stream.FinalText;

  std::vector<std::string> expectedNames = prepared.Names;
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(ListDir(dir.Path()), expectedNames);
  for (const auto& [name, kept] : prepared.Unchanged) {
    EXPECT_EQ(FileLength(dir / name), kept.first) << name;
    EXPECT_TRUE(FileHead(dir / name, kCompared) == kept.second) << name << " changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    MidOperation, SignalCleanup,
    testing::Values(SignalCase{Operation::kIndexBuild, Interrupt::kCtrlC},
                    SignalCase{Operation::kIndexBuild, Interrupt::kTerm},
                    SignalCase{Operation::kScan, Interrupt::kCtrlC},
                    SignalCase{Operation::kScan, Interrupt::kTerm},
                    SignalCase{Operation::kConversion, Interrupt::kCtrlC},
                    SignalCase{Operation::kConversion, Interrupt::kTerm},
                    SignalCase{Operation::kConversionOverOldTarget, Interrupt::kCtrlC},
                    SignalCase{Operation::kConversionOverOldTarget, Interrupt::kTerm}),
    Describe);

}  // namespace
