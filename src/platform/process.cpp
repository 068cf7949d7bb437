#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int gArgc = 0;
char** gArgv = nullptr;
ExitHook gExitHook = nullptr;
volatile sig_atomic_t gExitHookRan = 0;
StopHook gLeaveOnStop = nullptr;
StopHook gEnterOnContinue = nullptr;

// The signals that end the program or stop it; a handler for one of them
// holds back all of them while it runs.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

sigset_t HeldSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kHeldSignals) sigaddset(&set, signalNumber);
  return set;
}

int gHoldDepth = 0;
sigset_t gMaskBeforeHold;

// A fixed buffer, so that a signal handler can read it without allocating.
char gTemporaryFile[4096] = {};

// Marked as run only once it has returned: a signal that breaks into it
// (should one get through) runs it again rather than skip the restore.
void RunExitHookOnce() {
  if (gExitHookRan) return;
  if (gExitHook != nullptr) gExitHook();
  gExitHookRan = 1;
}

void RemoveTemporaryFile() {
  if (gTemporaryFile[0] != '\0') unlink(gTemporaryFile);
  gTemporaryFile[0] = '\0';
}

// Takes the default action of a signal from inside its handler: the
// signal is blocked while its handler runs, so it is let through first. It
// is blocked again when that action returns (a stop that was continued).
void TakeDefaultAction(int signalNumber) {
  (void)signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)raise(signalNumber);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

void OnTerminationSignal(int signalNumber) {
  RemoveTemporaryFile();
  RunExitHookOnce();
  // End by the same signal, so that a calling shell sees what happened.
  TakeDefaultAction(signalNumber);
  _exit(128 + signalNumber);
}

void InstallHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HeldSignalSet();
  sigaction(signalNumber, &action, nullptr);
}

void OnStopSignal(int) {
  const int savedErrno = errno;
  if (gLeaveOnStop != nullptr) gLeaveOnStop();
  // Stop as the default action would, then take the terminal again. (A
  // process group with no shell to continue it is not stopped at all.)
  TakeDefaultAction(SIGTSTP);
  InstallHandler(SIGTSTP, OnStopSignal);
  if (gEnterOnContinue != nullptr) gEnterOnContinue();
  errno = savedErrno;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
}

int ParamCount() {
  return gArgc > 0 ? gArgc - 1 : 0;
}

std::string_view ParamStr(int n) {
  if (n < 0 || n >= gArgc || gArgv == nullptr || gArgv[n] == nullptr) return {};
  return gArgv[n];
}

std::string_view ProgramName() {
  const std::string_view path = ParamStr(0);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void AnswerInformationRequest(std::string_view helpText, std::string_view versionText) {
  if (ParamCount() != 1) return;
  const std::string_view parameter = ParamStr(1);
  std::string_view text;
  if (parameter == "--help" || parameter == "-h") text = helpText;
  if (parameter == "--version") text = versionText;
  if (text.empty()) return;
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) std::_Exit(1);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  std::_Exit(0);
}

void SetExitHook(ExitHook hook) {
  gExitHook = hook;
  gExitHookRan = 0;
}

void InstallTerminationHandlers() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    InstallHandler(signalNumber, OnTerminationSignal);
  // A closed pipe on standard output or error must not kill the program
  // silently in the middle of a file; the failed write is reported instead.
  (void)signal(SIGPIPE, SIG_IGN);
}

void HoldTerminationSignals() {
  const sigset_t held = HeldSignalSet();
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

void HoldSignals() {
  if (gHoldDepth++ > 0) return;
  const sigset_t held = HeldSignalSet();
  sigprocmask(SIG_BLOCK, &held, &gMaskBeforeHold);
}

void ReleaseSignals() {
  if (gHoldDepth == 0 || --gHoldDepth > 0) return;
  sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
}

void InstallStopHandler(StopHook leave, StopHook enter) {
  gLeaveOnStop = leave;
  gEnterOnContinue = enter;
  InstallHandler(SIGTSTP, OnStopSignal);
}

void ExitProgram(int code) {
  HoldTerminationSignals();
  RemoveTemporaryFile();
  RunExitHookOnce();
  std::_Exit(code);
}

void RegisterTemporaryFile(std::string_view name) {
  const std::size_t length = std::min(name.size(), sizeof(gTemporaryFile) - 1);
  // Cleared first so that a signal never sees half a name.
  gTemporaryFile[0] = '\0';
  std::memcpy(gTemporaryFile + 1, name.data() + 1, length > 0 ? length - 1 : 0);
  gTemporaryFile[length] = '\0';
  if (length > 0) gTemporaryFile[0] = name[0];
}

void ForgetTemporaryFile() {
  gTemporaryFile[0] = '\0';
}
