#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/file_failure.h"
#include "platform/files.h"
#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace {

TEST(RuntimeErrorReport, ThreeDigitsAndTwoHexGroups) {
  char text[40];
  EXPECT_STREQ(FormatRuntimeError(2, kUnitContbldDriver, 0x2A, text),
               "Runtime error 002 at 0011:002A.");
  EXPECT_STREQ(FormatRuntimeError(101, kUnitPlaintxtFilter, 300, text),
               "Runtime error 101 at 0071:012C.");
}

TEST(RuntimeErrorReport, StopsWithTheNumberAsExitCode) {
  // Without a console the report goes to standard error, its reason after
  // it: with no file failure noted, what the number means.
  ClearFileFailure();
  EXPECT_EXIT(RuntimeErrorStop(100, kUnitLineFetch, 0x10), testing::ExitedWithCode(100),
              "Runtime error 100 at 0023:0010\\.\n.*: a read ended early\n");
}

TEST(RuntimeErrorReport, TheReasonIsTheLastFileFailure) {
  TempDir dir;
  FileHandle handle = kNoFile;
  ASSERT_NE(OpenForReading(dir / "nothing here", handle), kIoOk);
  const std::string reason = RuntimeErrorReason(kIoFileNotFound);
  EXPECT_TRUE(reason.ends_with(": " + dir / "nothing here: No such file or directory")) << reason;
  ClearFileFailure();
  EXPECT_TRUE(RuntimeErrorReason(kIoWriteIncomplete).ends_with(": a write was not completed"));
}

// The exit path runs whole: a termination signal that comes while the exit
// hook runs is held back until the program has ended with its own code, and
// the hook runs once.
TEST(ExitPath, ASignalDuringTheExitHookWaits) {
  const auto exitWithASignalInTheHook = [] {
    InstallTerminationHandlers();
    SetExitHook([] {
      std::raise(SIGTERM);
      static constexpr char kRestored[] = "restored\n";
      if (write(STDERR_FILENO, kRestored, sizeof kRestored - 1) < 0) _exit(9);
    });
    ExitProgram(3);
  };
  EXPECT_EXIT(exitWithASignalInTheHook(), testing::ExitedWithCode(3), "^restored\n$");
}

TEST(TemporaryFileRegistry, ExitAndSignalsRemoveTheFileBeingBuilt) {
  TempDir dir;
  const std::string name = dir / "REPORT.ARI.tmp";
  WriteFileBytes(name, "partial");
  const auto exitWhileBuilding = [&name] {
    RegisterTemporaryFile(name);
    ExitProgram(3);
  };
  EXPECT_EXIT(exitWhileBuilding(), testing::ExitedWithCode(3), "");
  EXPECT_FALSE(PathExists(name));

  WriteFileBytes(name, "partial");
  const auto interruptedWhileBuilding = [&name] {
    InstallTerminationHandlers();
    RegisterTemporaryFile(name);
    std::raise(SIGTERM);
  };
  EXPECT_EXIT(interruptedWhileBuilding(), testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(PathExists(name));

  WriteFileBytes(name, "complete");
  const auto exitAfterRename = [&name] {
    RegisterTemporaryFile(name);
    ForgetTemporaryFile();
    ExitProgram(0);
  };
  EXPECT_EXIT(exitAfterRename(), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(PathExists(name));
}

}  // namespace
