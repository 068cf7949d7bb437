// Keys and lines. In terminal mode they are what the person types, decoded
// from the terminal's key sequences. Headless there is no person: no key is
// ever waiting, a key read gives Enter at once, and only a line read takes
// anything from standard input, one line and not a byte more, so that a
// calling script keeps the rest of its input.
#include <cstring>
#include <iterator>
#include <string>

#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/console_internal.h"

namespace {

// How long the rest of a key sequence may take after its Esc.
constexpr int kSequenceWaitMs = 30;

// ---- Terminal mode: the key queue ----

void QueueKey(const QueuedKey& key) {
  if (Output.KeyCount == static_cast<int>(std::size(Output.Keys))) return;  // typed far ahead
  Output.Keys[(Output.KeyHead + Output.KeyCount) % std::size(Output.Keys)] = key;
  ++Output.KeyCount;
}

QueuedKey TakeKey() {
  const QueuedKey key = Output.Keys[Output.KeyHead];
  Output.KeyHead = (Output.KeyHead + 1) % static_cast<int>(std::size(Output.Keys));
  --Output.KeyCount;
  return key;
}

void QueueDecoded(const DecodedKey& decoded, const unsigned char* bytes) {
  QueuedKey first;
  if (decoded.Typed && decoded.Consumed <= static_cast<int>(sizeof first.Bytes)) {
    first.Length = static_cast<std::uint8_t>(decoded.Consumed);
    for (int i = 0; i < decoded.Consumed; ++i) first.Bytes[i] = static_cast<char>(bytes[i]);
  }
  if (decoded.Count == 0) {
    if (first.Length > 0) QueueKey(first);  // a typed character without a code
    return;
  }
  first.Code = decoded.Codes[0];
  first.HasCode = true;
  QueueKey(first);
  if (decoded.Count == 2) {
    QueuedKey second;
    second.Code = decoded.Codes[1];
    second.HasCode = true;
    QueueKey(second);
  }
}

void DecodePending(bool final) {
  int start = 0;
  while (start < Output.PendingLength) {
    const unsigned char* bytes = Output.Pending + start;
    const std::string_view rest(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(Output.PendingLength - start));
    const DecodedKey key = DecodeKey(rest, final);
    if (key.Consumed == 0) break;
    QueueDecoded(key, bytes);
    start += key.Consumed;
  }
  std::memmove(Output.Pending, Output.Pending + start,
               static_cast<std::size_t>(Output.PendingLength - start));
  Output.PendingLength -= start;
}

// Reads what the terminal has sent and decodes it; a sequence cut short is
// given a moment to complete before it counts as typed alone (a lone Esc).
void ReadTerminalInput() {
  const int room = static_cast<int>(sizeof Output.Pending) - Output.PendingLength;
  const int got = ReadInput(Output.Pending + Output.PendingLength, room);
  if (got <= 0) {
    Output.InputEnded = true;
    DecodePending(true);
    return;
  }
  Output.PendingLength += got;
  DecodePending(false);
  while (Output.PendingLength > 0) {
    if (WaitForInput(kSequenceWaitMs) != InputWait::kReady) {
      DecodePending(true);
      return;
    }
    const int more = ReadInput(Output.Pending + Output.PendingLength,
                               static_cast<int>(sizeof Output.Pending) - Output.PendingLength);
    if (more <= 0) {
      Output.InputEnded = true;
      DecodePending(true);
      return;
    }
    Output.PendingLength += more;
    DecodePending(Output.PendingLength == static_cast<int>(sizeof Output.Pending));
  }
}

// Typed characters without a code mean nothing to a key read.
void DropLeadingUncodedKeys() {
  while (Output.KeyCount > 0 && !Output.Keys[Output.KeyHead].HasCode) TakeKey();
}

bool TerminalKeyPressed() {
  DropLeadingUncodedKeys();
  if (Output.KeyCount > 0) return true;
  if (Output.InputEnded) return false;
  // A scan asks between every two lines; the terminal is asked at most once
  // per tick of the coarse clock (a few milliseconds), which no typist
  // notices and which keeps the scan's pace.
  const long long now = MonotonicMilliseconds();
  if (now == Output.LastKeyPollMs) return false;
  Output.LastKeyPollMs = now;
  if (WaitForInput(0) == InputWait::kReady) ReadTerminalInput();
  DropLeadingUncodedKeys();
  return Output.KeyCount > 0;
}

// Waits until a key is queued; false when the input has ended instead.
bool WaitForTerminalKey() {
  DrawTerminal();
  for (;;) {
    if (Output.KeyCount > 0) return true;
    if (Output.InputEnded) return false;
    if (ResizeSignalled()) DrawTerminal();
    switch (WaitForInput(-1)) {
      case InputWait::kReady:
        ReadTerminalInput();
        break;
      case InputWait::kEnd:
        Output.InputEnded = true;
        break;
      case InputWait::kNothing:
        break;
    }
  }
}

// The next key typed; Enter once the input has ended.
QueuedKey NextTerminalKey() {
  if (WaitForTerminalKey()) return TakeKey();
  QueuedKey enter;
  enter.Code = 13;
  enter.HasCode = true;
  return enter;
}

std::uint8_t TerminalReadKey() {
  for (;;) {
    const QueuedKey key = NextTerminalKey();
    if (key.HasCode) return key.Code;
  }
}

// ---- Line input ----

void EraseLastEcho() {
  if (Console.CursorX > 1) {
    --Console.CursorX;
  } else if (Console.CursorY > 1) {
    --Console.CursorY;
    Console.CursorX = Console.WindowRight - Console.WindowLeft + 1;
  } else {
    return;
  }
  WriteCellChar(AbsoluteCursorColumn(), AbsoluteCursorRow(), ' ');
  WriteCellAttr(AbsoluteCursorColumn(), AbsoluteCursorRow(), Console.TextAttr);
}

// The line keeps the bytes of each typed character as the terminal sent
// them; the echo shows each character in one cell.
std::string TerminalReadLine(std::size_t capacity) {
  std::string line;
  std::string characterLengths;  // one entry per character of the line, for Backspace
  for (;;) {
    const QueuedKey key = NextTerminalKey();
    if (key.HasCode && key.Code == 13) break;
    if (key.HasCode && key.Code == 0) {
      NextTerminalKey();  // the scan code of a key without a character
    } else if (key.HasCode && key.Code == 8) {
      if (!characterLengths.empty()) {
        line.resize(line.size() - static_cast<std::size_t>(characterLengths.back()));
        characterLengths.pop_back();
        EraseLastEcho();
      }
    } else if (key.Length > 0 && line.size() + key.Length <= capacity) {
      line.append(key.Bytes, key.Length);
      characterLengths.push_back(static_cast<char>(key.Length));
      WriteGlyph(key.HasCode ? key.Code : kPlaceholderGlyph);
    }
  }
  WriteLineEnd();
  return line;
}

// The next byte of standard input, or -1 at its end. One byte at a time:
// nothing past the line may be taken from a caller's input.
int HeadlessNextByte() {
  if (Output.InputEnded) return -1;
  unsigned char byte = 0;
  if (ReadInput(&byte, 1) <= 0) {
    Output.InputEnded = true;
    return -1;
  }
  return byte;
}

std::string HeadlessReadLine(std::size_t capacity) {
  WriteScreenToStandardError();
  std::string line;
  bool carriageReturn = false;  // a CR held back until the next byte shows whether LF follows
  for (int byte = HeadlessNextByte(); byte >= 0 && byte != '\n'; byte = HeadlessNextByte()) {
    if (carriageReturn && line.size() < capacity) line.push_back('\r');
    carriageReturn = byte == '\r';
    if (!carriageReturn && line.size() < capacity) line.push_back(static_cast<char>(byte));
  }
  if (carriageReturn && Output.InputEnded && line.size() < capacity) line.push_back('\r');
  WriteGlyphs(line);
  WriteLineEnd();
  return line;
}

}  // namespace

bool KeyPressed() {
  if (Output.Mode != ConsoleMode::kTerminal) return false;
  RefreshIfDue();
  return TerminalKeyPressed();
}

std::uint8_t ReadKey() {
  if (Output.Mode == ConsoleMode::kTerminal) return TerminalReadKey();
  // Where a person would be asked, the screen is written; there is no one
  // to answer, so the answer is Enter.
  WriteScreenToStandardError();
  return 13;
}

std::string ReadLine(std::size_t capacity) {
  if (Output.Mode == ConsoleMode::kTerminal) return TerminalReadLine(capacity);
  return HeadlessReadLine(capacity);
}
