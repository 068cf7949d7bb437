// plaintxt: copies any file into a text file that holds only printable bytes,
// with a CR LF pair for every line end. The option state is read from the
// command line once; the filter streams the source into the target.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "textutil/short_string.h"

// What the command line asked for. `SetDefaults` fills it, `ParseOptions`
// changes it and the filter only reads it.
struct OptionState {
  std::bitset<256> PrintableSet;  // bytes copied to the target as they are
  std::int16_t MaxLineLength = 80;
  std::int16_t Margin = 0;  // spaces dropped per line
  bool BreakLines = false;
  bool StripHigh = false;     // -S: bytes above 127 are lowered by 127
  bool EchoToScreen = false;  // -P
  bool ShowCodes = false;     // -C: other bytes written as {ddd}
  bool DecodeUtf8 = false;    // -U: the source read as UTF-8 text
  PathName SourceName;        // whole, as given; only the progress screen cuts it
  PathName TargetName;
};
extern OptionState Options;

// The filter's run state, started afresh by `FilterFile`.
struct FilterState {
  std::int16_t Column = 0;    // units of the current target line
  double BytesProcessed = 0;  // bytes read from the source so far
};
extern FilterState Filter;

// The source is read in blocks of this size; a CR at the end of one block
// takes its following byte from the next.
inline constexpr std::size_t kReadBlockSize = 128 * 1024;

// The loops that can run the filter; all give the same bytes. The
// byte-by-byte loop follows the rules one byte at a time and serves every
// option set; the block loop copies runs of bytes that need nothing but a
// copy and takes the others one at a time. It finds them 32 bytes at once
// with AVX2 where the processor has it (kAvx2Blocks), else 16 at once with
// SSE2 (kSse2Blocks on any x86-64 processor), or with plain code (the
// portable form, which every processor runs; kSse2Blocks too elsewhere).
// kBlocks is the fastest the processor runs: where it has AVX-512's byte
// compress and the options allow, the AVX2 loop that takes a window of text
// whole; else kAvx2Blocks where the processor has AVX2.
enum class FilterLoop { kByteByByte, kBlocks, kAvx2Blocks, kSse2Blocks, kPortableBlocks };

inline constexpr std::string_view kNameErrorMessage = "Error in output file name!";
inline constexpr std::string_view kSignOffLine = "PLAINTXT finished.";

// Options and screens.
void SetDefaults();
void ParseOptions();  // parameters 3 to the last, in order
void ShowUsage();     // the framed usage screen, then one key
// --help, -h or --version as the only parameter: the text on standard
// output and the end of the program; any other command line returns.
void AnswerInformationRequests();
// False for a target name that starts with "-" or that names the source
// itself, directly or through a link; the problem says which ("" when none).
bool TargetNameAccepted();
std::string_view TargetNameProblem();

// The conversion: open both files, filter, close both files. Any failure of
// a file operation ends the program with the run-time error report. An old
// target that is a regular file of one link is replaced only once the new
// one is complete, so that a failure leaves it whole.
void OpenFiles();
void FilterFile();  // through the fastest loop that serves the options
void CloseFiles();
// FilterFile through the named loop, reading the source `blockSize` bytes
// at a time (1 to kReadBlockSize), for comparing the loops with each other.
// The block loops leave to the byte-by-byte loop the few option sets they do
// not serve (line lengths and margins beyond 32,000, a negative length with
// line breaking).
void FilterFileThrough(FilterLoop loop, std::size_t blockSize);
// The loop that FilterFileThrough runs for the present options when asked
// for `loop`.
FilterLoop LoopServing(FilterLoop loop);

// Steps of the filter.
std::uint8_t ReadNextByte();              // the next source byte; the source must not be at its end
ShortString<3> CodeText(std::uint8_t b);  // 0 -> "000", 12 -> "012", 255 -> "255"
void NewLine();                           // CR LF to the target (and the screen under -P)
void WriteCode(std::uint8_t b);           // "{ddd}", keeping codes whole within a line
