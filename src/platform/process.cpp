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

// A fixed buffer, so that a signal handler can read it without allocating.
char gTemporaryFile[4096] = {};

void RunExitHookOnce() {
  if (gExitHookRan) return;
  gExitHookRan = 1;
  if (gExitHook != nullptr) gExitHook();
}

void RemoveTemporaryFile() {
  if (gTemporaryFile[0] != '\0') unlink(gTemporaryFile);
  gTemporaryFile[0] = '\0';
}

void OnTerminationSignal(int signalNumber) {
  RemoveTemporaryFile();
  RunExitHookOnce();
  // End by the same signal, so that a calling shell sees what happened; it
  // is blocked while its handler runs, so it is let through first.
  (void)signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)raise(signalNumber);
  _exit(128 + signalNumber);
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
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signalNumber, &action, nullptr);
  // A closed pipe on standard output or error must not kill the program
  // silently in the middle of a file; the failed write is reported instead.
  (void)signal(SIGPIPE, SIG_IGN);
}

void ExitProgram(int code) {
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
