// The terminal underneath the console: standard descriptors, raw keyboard
// mode, polling and reading the input, writing the output, the window size.
// Everything here that the exit path uses is async-signal-safe.
#pragma once

#include <cstddef>

// Opens /dev/null on standard input, output or error when one of them is
// closed, so that no file the program opens later takes its place (and the
// screen is never written into a file by mistake). A name that leads to such
// a descriptor, /dev/stdout say, still names no file. Returns true when
// standard input was closed.
bool ReserveStandardDescriptors();

// The descriptor keys are read from: standard input unless a test gives
// another one (for example the read end of a pipe).
void SetInputDescriptor(int fd);
int InputDescriptor();

bool InputIsTerminal();
bool OutputIsTerminal();

// Raw keyboard mode on the input terminal: no echo, no line editing, bytes
// as typed; Ctrl-C and Ctrl-\ still raise their signals, Ctrl-Z comes in
// as a key instead of suspending the program. Returns false when the input
// is no terminal.
bool EnterRawKeyboardMode();
// Puts back the modes saved by EnterRawKeyboardMode (async-signal-safe).
void RestoreKeyboardMode();
// Sets the raw mode of EnterRawKeyboardMode again, after the terminal was
// given back for a while (async-signal-safe).
void ReenterRawKeyboardMode();
// True when `fd` is the input terminal itself (the same device), as when a
// program is given /dev/stdin or /dev/tty to read as a file.
bool IsInputTerminal(int fd);

// The size of the output terminal; false when it cannot be had.
bool TerminalSize(int& columns, int& rows);

enum class InputWait { kReady, kNothing, kEnd };
// Waits up to `timeoutMs` (-1: without limit) for the input to be readable.
// kNothing also when a signal interrupted the wait.
InputWait WaitForInput(int timeoutMs);
// Reads what is there, up to `size` bytes, without waiting longer than one
// read. > 0 bytes read; 0 the end of the input (or an unreadable one).
int ReadInput(unsigned char* buffer, int size);

// Writes all bytes to standard output / standard error, ignoring failures
// (a closed pipe must not stop the program here). A descriptor someone made
// non-blocking is waited on, but only so long: a terminal that takes nothing
// for about a second loses the rest of the bytes rather than hang the
// program, its exit included. Async-signal-safe.
void WriteToOutput(const char* data, std::size_t size);
void WriteToError(const char* data, std::size_t size);

// A coarse monotonic clock in milliseconds, cheap enough to read on every
// screen write. It moves on once a kernel tick (a few milliseconds), not
// every millisecond.
long long MonotonicMilliseconds();

// SIGWINCH sets a flag that ResizeSignalled takes (and clears).
void InstallResizeSignal();
bool ResizeSignalled();
