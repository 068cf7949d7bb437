// Program start and end: the command line, the one way out of the program,
// and the clean-up that runs on every exit, a caught signal included.
#pragma once

#include <string_view>

// The command line as the program was started; parameter 0 is the program.
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string_view ParamStr(int n);  // "" for a parameter that does not exist
// The name messages begin with: the last component of parameter 0.
std::string_view ProgramName();

// `--help`, `-h` or `--version` as the only parameter: writes the matching
// text to standard output and ends the program, with 0 (1 when the text
// could not be written), before any screen is drawn. Returns otherwise.
void AnswerInformationRequest(std::string_view helpText, std::string_view versionText);

// Runs at every exit: ExitProgram, the run-time error stop, and a caught
// SIGINT, SIGTERM, SIGHUP or SIGQUIT. The hook must be async-signal-safe
// (no allocation, no stdio): it restores the terminal and shows the screen.
// It counts as run only once it has returned.
using ExitHook = void (*)();
void SetExitHook(ExitHook hook);

// Installs the handlers that run the exit hook, remove the registered
// temporary file and then end the program by the same signal.
void InstallTerminationHandlers();

// Holds back the termination signals and SIGTSTP from here on: the exit
// path runs whole, once begun. Pending signals die with the program.
void HoldTerminationSignals();
// Holds them back while a piece of work that a handler must not break into
// runs (a frame being written to the terminal), until the matching
// ReleaseSignals; pairs may nest.
void HoldSignals();
void ReleaseSignals();

// SIGTSTP sent from outside: `leave` gives the terminal back, the program
// stops, and once continued `enter` takes the terminal again. Both run in
// the signal handler and must be async-signal-safe.
using StopHook = void (*)();
void InstallStopHandler(StopHook leave, StopHook enter);

// Runs the exit hook once and ends the program with `code`. Output held in
// the program's own buffers is not flushed.
[[noreturn]] void ExitProgram(int code);

// The one temporary file that may exist at a time (an index or a contents
// file being built). A signal removes it; so does ExitProgram.
void RegisterTemporaryFile(std::string_view name);
void ForgetTemporaryFile();
