// Command line, option state and usage screen of plaintxt.
#include <cstdint>
#include <string_view>

#include "plaintxt/plaintxt.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screen/console.h"
#include "textutil/parse_number.h"
#include "version.h"

// The one option state the filter reads; main runs SetDefaults before ParseOptions, because
// ParseOptions changes only the fields its options name and leaves every other field as
// SetDefaults set it.
OptionState Options;

namespace {

// Every usage row is padded out to this width. A row whose indent plus text is longer gets a
// negative padding count, which WriteRepeated treats as zero, so its right bar would shift.
constexpr int kFrameWidth = 67;  // characters between the two side bars
constexpr std::uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr std::uint8_t kHorizontal = 205, kVertical = 186;

// Indent is the number of spaces written after the left bar and before Text.
struct UsageRow {
  int Indent;
  std::string_view Text;
};

// Rows 2 to 23 of the usage screen.
constexpr UsageRow kUsageRows[] = {
    {21, "PLAINTXT"},
    {0, ""},
    {1, "This program takes any kind of input file and generates an"},
    {1, "output file which contains only printable ASCII text.  It also"},
    {1, "turns any single ^J chars into carriage return line feed pairs."},
    {1, "It also has a number of other options for processing text files."},
    {0, ""},
    {1, "The correct usage is:"},
    {8, "PLAINTXT sourcefile targetfile [options]"},
    {0, ""},
    {1, "...where options can be any of the following:"},
    {0, ""},
    {1, "-Lnnn   : giving the maximum line length you will accept."},
    {13, "(default is not to insert line breaks)"},
    {1, "-Mnnn   : indicating the number of spaces to be removed from"},
    {13, "the left margin of each line"},
    {1, "-B      : preserve page break chars (^L or ASCII 12)"},
    {1, "-S      : strip the high bit from any chars with ASCII >127"},
    {1, "-P      : output to the screen as well as a file"},
    {1, "-C      : output control characters like this: ^C = {003}"},
    {0, ""},
    {1, "Plain-text converter, Version 1.6"},
};

// Printed by AnswerInformationRequests for a lone --help or -h, with no frame, no key wait and no
// console screen.
constexpr std::string_view kHelpText =
    "Usage: plaintxt sourcefile targetfile [options]\n"
    "Copies any file into a text file of printable bytes (32-127, 160-255)\n"
    "with a CR LF pair for every line end.\n"
    "\n"
    "Options (the letter in either case, nnn decimal or $hex):\n"
    "  -Lnnn  break lines after nnn characters (nnn of 3 or more)\n"
    "  -Mnnn  drop nnn spaces from the left margin of each line\n"
    "  -B     keep page breaks (^L, byte 12)\n"
    "  -S     lower bytes above 127 by 127\n"
    "  -P     show the output on the screen as well\n"
    "  -C     write control bytes as codes, like {003}\n"
    "  -U     read the source as UTF-8: ASCII stays as it is; a character that\n"
    "         code page 437 holds from byte 160 on becomes that byte (a, i, o, u\n"
    "         with acute, n with tilde, 1/2, 1/4, box drawing, Greek letters);\n"
    "         any other becomes its ASCII transliteration (e with acute -> e,\n"
    "         em dash -> --, euro sign -> EUR) or ?; other spaces become a space,\n"
    "         the soft hyphen and zero-width characters nothing, a byte order\n"
    "         mark at the start is dropped; bytes that are not UTF-8 are\n"
    "         filtered as they are. With -S every character is transliterated.\n"
    "         -L, -M and -C count the bytes written.\n"
    "\n"
    "Without file names a usage screen is shown. Without a terminal plaintxt\n"
    "never waits and reads standard input only as a source named /dev/stdin; a\n"
    "source that is the terminal itself is typed line by line, ended by Ctrl-D.\n"
    "A failure is reported with the file and the reason on standard error.\n"
    "\n"
    "Exit codes: 0 done (or the usage screen), 1 a refused target name, 2-5,\n"
    "100, 101 a run-time error report, 128+n ended by signal n.\n"
    "\n"
    "Examples:\n"
    "  plaintxt dump.bin dump.txt -C -L80\n"
    "  plaintxt notes.md notes.txt -U -L72   (a UTF-8 file, lines of 72)\n";

// TEXTDOCS_VERSION is joined to the literals at compile time, so the text must be a string literal
// macro.
constexpr std::string_view kVersionText = "plaintxt " TEXTDOCS_VERSION "\n";

// A count of zero or less writes nothing.
void WriteRepeated(std::uint8_t c, int count) {
  for (int i = 0; i < count; ++i) WriteChar(c);
}

// A frame row is 69 characters wide: one corner, 67 fill bytes, then the other corner.
void WriteFrameRow(std::uint8_t left, std::uint8_t fill, std::uint8_t right) {
  WriteChar(left);
  WriteRepeated(fill, kFrameWidth);
  WriteChar(right);
  WriteLineEnd();
}

// The padding puts the right bar in the same column on every row. For example, {21, "PLAINTXT"}
// gets 67 - 21 - 8 = 38 trailing spaces.
void WriteTextRow(const UsageRow& row) {
  WriteChar(kVertical);
  WriteRepeated(' ', row.Indent);
  WriteText(row.Text);
  WriteRepeated(' ', kFrameWidth - row.Indent - static_cast<int>(row.Text.size()));
  WriteChar(kVertical);
  WriteLineEnd();
}

// Only ASCII a to z are raised; every other byte comes back unchanged, whatever the locale.
std::uint8_t UpperCaseLetter(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// The first character is never checked, so "/L80" works like "-L80". The letter is the second
// character and the number is the text from the third on.
void ApplyOption(std::string_view parameter) {
  const ShortString<80> option(parameter);
  // A lone character names no option; it is ignored like an unknown one.
  if (option.Length() < 2) return;
  const std::uint8_t letter = UpperCaseLetter(option.At(2));
  std::int16_t number = 0;
  // A number is parsed only when text follows the letter. If it fails to parse, the whole option
  // is dropped, so "-Lx" and even "-Bx" do nothing.
  if (option.Length() > 2) {
    const ParsedNumber parsed = ParseNumber(option.View().substr(2));
    if (!parsed.Ok) return;
    number = Low16Signed(parsed.Value);
  }
  switch (letter) {
    case 'L':
      // The length is stored as nnn - 1, and breaking is turned on only when that is above 1. For
      // example, -L80 stores 79 and breaks lines, while -L2 stores 1 and leaves breaking as it
      // was. BreakLines is never cleared here, so a later -L2 after -L80 keeps breaking on with a
      // length of 1.
      Options.MaxLineLength = static_cast<std::int16_t>(number - 1);
      if (Options.MaxLineLength > 1) Options.BreakLines = true;
      break;
    case 'M':
      // -M with no number sets the margin back to 0.
      Options.Margin = number;
      break;
    case 'B':
      // Adding byte 12 to the set makes the filter copy page breaks as they are.
      Options.PrintableSet.set(12);
      break;
    case 'S':
      Options.StripHigh = true;
      break;
    case 'P':
      Options.EchoToScreen = true;
      break;
    case 'C':
      Options.ShowCodes = true;
      break;
    case 'U':
      Options.DecodeUtf8 = true;
      break;
    // Unknown letters are ignored without any message.
    default:
      break;
  }
}

}  // namespace

// Bytes 0 to 31 and 128 to 159 are left out of the printable set. MaxLineLength is 80 here, but it
// matters only once an -L option turns BreakLines on.
void SetDefaults() {
  Options.PrintableSet.reset();
  for (int b = 32; b <= 127; ++b) Options.PrintableSet.set(static_cast<std::size_t>(b));
  for (int b = 160; b <= 255; ++b) Options.PrintableSet.set(static_cast<std::size_t>(b));
  Options.MaxLineLength = 80;
  Options.Margin = 0;
  Options.BreakLines = false;
  Options.StripHigh = false;
  Options.EchoToScreen = false;
  Options.ShowCodes = false;
  Options.DecodeUtf8 = false;
}

// Options apply left to right, so a later -L or -M replaces an earlier value, while flags only
// ever turn on.
void ParseOptions() {
  for (int n = 3; n <= ParamCount(); ++n) ApplyOption(ParamStr(n));
}

// The key wait keeps the frame in view, because main clears the window for the sign-off line right
// after this returns.
void ShowUsage() {
  ClearWindow();
  WriteFrameRow(kTopLeft, kHorizontal, kTopRight);
  for (const UsageRow& row : kUsageRows) WriteTextRow(row);
  WriteFrameRow(kBottomLeft, kHorizontal, kBottomRight);
  ReadKey();
}

void AnswerInformationRequests() {
  AnswerInformationRequest(kHelpText, kVersionText);
}

// The dash test comes first, so a name starting with "-" reports that problem even if it is also
// the source. An empty name passes the dash test, and an empty result means the name is accepted.
std::string_view TargetNameProblem() {
  if (!Options.TargetName.empty() && Options.TargetName[0] == '-') {
    return "a target name must not begin with \"-\"";
  }
  // Creating the target would empty the source before a byte of it is read.
  if (IsSameFile(Options.SourceName, Options.TargetName)) return "is the source file itself";
  return {};
}

// This repeats all the checks of TargetNameProblem. main calls both on a refused name, so
// IsSameFile runs twice there.
bool TargetNameAccepted() {
  return TargetNameProblem().empty();
}
