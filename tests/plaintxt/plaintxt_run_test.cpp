// The real plaintxt program, headless: exit codes, target bytes, the screen
// on standard error and the run-time error reports.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "support/test_support.h"

namespace {

const std::string kSignOff = "PLAINTXT finished.\n";

RunResult Plaintxt(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return RunProgram(PlaintxtBinary(), args, options);
}

RunOptions InFolder(const std::string& folder) {
  RunOptions options;
  options.WorkDir = folder;
  return options;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// "║" + the text at its indent + spaces up to 67 + "║".
std::string FramedRow(int indent, const std::string& text) {
  return "║" + std::string(indent, ' ') + text + std::string(67 - indent - text.size(), ' ') + "║";
}

TEST(PlaintxtRun, ConvertsAndSignsOff) {
  TempDir dir;
  WriteFileBytes(dir / "in.dat", "AB\r\nC\tD\n E\x80\xe9");
  const RunResult run = Plaintxt({dir / "in.dat", dir / "out.txt", "-c", "-l20", "-m1"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "AB{013}\r\n{010}C{009}D{010}\r\nE{128}\xe9");
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, kSignOff);  // the screen at exit: the sign-off line alone
}

TEST(PlaintxtRun, FilterFromStandardInputToStandardOutput) {
  RunOptions options;
  options.Stdin = std::string(100000, 'x') + "\n\x01y\r";
  const RunResult run = Plaintxt({"/dev/stdin", "/dev/stdout"}, options);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Stdout == std::string(100000, 'x') + "\r\ny\r\n") << run.Stdout.size();
  EXPECT_EQ(run.Stderr, kSignOff);
}

// Standard input belongs to the calling script: the usage screen does not
// wait on it and a conversion of named files does not touch it.
TEST(PlaintxtRun, StandardInputIsLeftToTheCaller) {
  TempDir dir;
  WriteFileBytes(dir / "a.dat", "A\n");
  WriteFileBytes(dir / "list", "one\ntwo\nthree\n");
  RunOptions options = InFolder(dir.Path());
  options.Prefix = {"sh", "-c",
                    "while read name; do \"$0\" a.dat \"$name.txt\"; \"$0\"; done < list; ls"};
  const RunResult run = Plaintxt({}, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "a.dat\nlist\none.txt\nthree.txt\ntwo.txt\n");
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    EXPECT_EQ(ReadFileBytes(dir / name), "A\r\n") << name;
  }
}

TEST(PlaintxtRun, UsageScreenWithFewerThanTwoParameters) {
  const std::string top = "╔" + Repeat("═", 67) + "╗";
  const std::string bottom = "╚" + Repeat("═", 67) + "╝";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"only-one"}}) {
    const RunResult run = Plaintxt(args);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stdout, "");
    const std::vector<std::string> rows = Lines(run.Stderr);
    ASSERT_EQ(rows.size(), 25u) << run.Stderr;  // 24 rows of usage, then the sign-off screen
    EXPECT_EQ(rows[0], top);
    EXPECT_EQ(rows[1], FramedRow(21, "PLAINTXT"));
    EXPECT_EQ(rows[2], FramedRow(0, ""));
    EXPECT_EQ(rows[5],
              FramedRow(1, "turns any single ^J chars into carriage return line feed pairs."));
    EXPECT_EQ(rows[9], FramedRow(8, "PLAINTXT sourcefile targetfile [options]"));
    EXPECT_EQ(rows[14], FramedRow(13, "(default is not to insert line breaks)"));
    EXPECT_EQ(rows[20], FramedRow(1, "-C      : output control characters like this: ^C = {003}"));
    EXPECT_TRUE(std::regex_match(rows[22], std::regex("║ .*Version 1\\.6 *║"))) << rows[22];
    EXPECT_EQ(rows[23], bottom);
    for (int row = 2; row <= 22; ++row) {
      EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)].size(), FramedRow(0, "").size())
          << "row " << row;
    }
    EXPECT_EQ(rows[24] + "\n", kSignOff);
  }
}

TEST(PlaintxtRun, HelpAndVersionOnStandardOutput) {
  RunOptions noInput;
  noInput.StdinClosed = true;
  for (const std::string request : {"--help", "-h", "--version"}) {
    const RunResult run = Plaintxt({request}, noInput);
    EXPECT_EQ(run.ExitCode, 0) << request;
    EXPECT_NE(run.Stdout.find(request == "--version" ? "plaintxt 1.6" : "Usage: plaintxt"),
              std::string::npos)
        << request;
    EXPECT_EQ(run.Stderr, "") << request;  // no screen drawn
  }
}

TEST(PlaintxtRun, TargetNameErrors) {
  TempDir dir;
  WriteFileBytes(dir / "src", "keep\n");
  ASSERT_EQ(symlink("src", (dir / "link").c_str()), 0);
  ASSERT_EQ(link((dir / "src").c_str(), (dir / "hard").c_str()), 0);
  const std::string kMinus = "a target name must not begin with \"-\"";
  const std::string kItself = "is the source file itself";
  struct Refused {
    std::vector<std::string> Args;
    std::string Reason;
  };
  const std::vector<Refused> refused = {
      {{"src", "-b"}, "-b: " + kMinus},      {{"src", "-"}, "-: " + kMinus},
      {{"src", "src"}, "src: " + kItself},   {{"src", "./src", "-L10"}, "./src: " + kItself},
      {{"src", "link"}, "link: " + kItself}, {{"link", "src"}, "src: " + kItself},
      {{"src", "hard"}, "hard: " + kItself},
  };
  for (const Refused& c : refused) {
    const RunResult run = Plaintxt(c.Args, InFolder(dir.Path()));
    EXPECT_EQ(run.ExitCode, 1) << c.Args[0] << " " << c.Args[1];
    // The message is cleared away for the sign-off at once: headless it is
    // not written as a screen, but repeated after it with the reason.
    EXPECT_EQ(run.Stderr, std::string(kSignOff) + "plaintxt: Error in output file name!\n" +
                              "plaintxt: " + c.Reason + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "src"), "keep\n");
  }
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"hard", "link", "src"}));

  // Only the target is tested for a leading minus: a source may be named -a.
  WriteFileBytes(dir / "-a", "x\ny");
  const RunResult run = Plaintxt({"-a", "b"}, InFolder(dir.Path()));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "b"), "x\r\ny");
}

// Names reach the file system whole: a name whose first 80 characters name
// another file is not taken for it.
TEST(PlaintxtRun, NamesAreNeverCut) {
  TempDir dir;
  const std::string name80 = std::string(76, 'n') + ".dat";
  WriteFileBytes(dir / name80, "z\n");
  const RunResult missing = Plaintxt({name80 + "-more", "out"}, InFolder(dir.Path()));
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_FALSE(PathExists(dir / "out"));
  const RunResult run = Plaintxt({name80, name80 + "-converted.txt"}, InFolder(dir.Path()));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / (name80 + "-converted.txt")), "z\r\n");
  EXPECT_EQ(ReadFileBytes(dir / name80), "z\n");
}

TEST(PlaintxtRun, OddNamesAndOptionsRunToTheEnd) {
  TempDir dir;
  const std::string name = "a b \xe9\x01.dat";
  WriteFileBytes(dir / name, "  text\r\n");
  const RunResult run = Plaintxt({name, "out put", "-", "", "-Z9", "-M$", "-M1", "-L+", "\x01\xff"},
                                 InFolder(dir.Path()));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out put"), " text\r\n");
  EXPECT_EQ(ReadFileBytes(dir / name), "  text\r\n");
}

struct FailureCase {
  const char* What;
  std::vector<std::string> Args;
  int Number;
  std::string Reason;  // the line after the report: "plaintxt: NAME: reason"
  bool Unprivileged = false;
};

TEST(PlaintxtRun, FileFailuresEndWithTheRuntimeErrorReport) {
  TempDir dir;
  WriteFileBytes(dir / "src", std::string(200000, 'q'));
  mkdir((dir / "folder").c_str(), 0755);
  mkdir((dir / "locked").c_str(), 0555);
  const bool root = geteuid() == 0;
  const std::vector<FailureCase> cases = {
      {"missing source", {dir / "none", dir / "out"}, 2, dir / "none: No such file or directory"},
      {"missing directory",
       {dir / "src", dir / "no-dir/out"},
       3,
       dir / "no-dir/out: No such file or directory"},
      {"missing source directory",
       {dir / "no-dir/src", dir / "out"},
       3,
       dir / "no-dir/src: No such file or directory"},
      {"source is a directory", {dir / "folder", dir / "out"}, 5, dir / "folder: Is a directory"},
      {"target is a directory", {dir / "src", dir / "folder"}, 5, dir / "folder: Is a directory"},
      {"full disk", {dir / "src", "/dev/full"}, 101, "/dev/full: No space left on device"},
      {"read-only target directory",
       {dir / "src", dir / "locked/out"},
       5,
       dir / "locked/out: Permission denied",
       true},
  };
  for (const FailureCase& c : cases) {
    // Root writes anywhere: it runs the case as nobody. Any other user
    // cannot write into a read-only folder, even their own.
    RunOptions options;
    if (c.Unprivileged && root) options.Prefix = AsUnprivilegedUser();
    const RunResult run = Plaintxt(c.Args, options);
    EXPECT_EQ(run.ExitCode, c.Number) << c.What;
    // The report on a line of its own, at the end of the last screen; the
    // reason after it.
    char expected[64];
    std::snprintf(expected, sizeof expected, "(^|\n)Runtime error %03d at 0071:[0-9A-F]{4}\\.\n",
                  c.Number);
    EXPECT_TRUE(std::regex_search(run.Stderr, std::regex(expected)))
        << c.What << ": " << run.Stderr;
    EXPECT_TRUE(run.Stderr.ends_with(".\nplaintxt: " + c.Reason + "\n"))
        << c.What << ": " << run.Stderr;
    EXPECT_EQ(run.Stderr.find(kSignOff), std::string::npos) << c.What;
  }
  EXPECT_TRUE(ReadFileBytes(dir / "src") == std::string(200000, 'q'));
  EXPECT_FALSE(PathExists(dir / "locked/out"));
}

TEST(PlaintxtRun, ReadOnlySourceIsConverted) {
  SKIP_UNLESS_ROOT("to run plaintxt as the user nobody");
  TempDir dir;
  WriteFileBytes(dir / "ro.dat", "read\ronly");
  chmod((dir / "ro.dat").c_str(), 0444);
  RunOptions options;
  options.Prefix = AsUnprivilegedUser();
  const RunResult run = Plaintxt({dir / "ro.dat", dir / "out.txt"}, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "read\r\nonly");
}

// ---- -U on a real document ----

std::string MultilingualDocument() {
  return ReadFileBytes(std::string(EXAMPLES_DIR) + "/multilingual.txt");
}

// The base letters of the accented Latin letters of the sample document.
const std::map<std::string, std::string> kBaseLetters = {
    {"À", "A"}, {"Á", "A"},  {"Ä", "A"}, {"Æ", "AE"}, {"Ç", "C"},  {"Ê", "E"}, {"Í", "I"},
    {"Ó", "O"}, {"Ö", "O"},  {"Ú", "U"}, {"Ü", "U"},  {"ß", "ss"}, {"à", "a"}, {"á", "a"},
    {"ä", "a"}, {"ç", "c"},  {"è", "e"}, {"é", "e"},  {"ê", "e"},  {"ë", "e"}, {"ï", "i"},
    {"ñ", "n"}, {"ó", "o"},  {"ô", "o"}, {"ö", "o"},  {"ù", "u"},  {"ú", "u"}, {"ü", "u"},
    {"ą", "a"}, {"Ć", "C"},  {"ć", "c"}, {"ę", "e"},  {"Ł", "L"},  {"ł", "l"}, {"Ń", "N"},
    {"ń", "n"}, {"œ", "oe"}, {"Ś", "S"}, {"ś", "s"},  {"Ź", "Z"},  {"ź", "z"}, {"Ż", "Z"},
    {"ż", "z"}};

// What a Latin letter must become: its byte where code page 437 holds it
// from 160 on, else its base letter. Empty for a character that is not a
// Latin letter.
std::string ExpectedLatinLetter(const std::string& character, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    return std::isalpha(static_cast<unsigned char>(codePoint)) ? character : "";
  }
  const int code = Cp437FromCodePoint(codePoint);
  const auto base = kBaseLetters.find(character);
  if (base == kBaseLetters.end()) {
    // Every letter of the Latin blocks must be in the table above.
    EXPECT_FALSE(codePoint >= 0xC0 && codePoint <= 0x24F && codePoint != 0xD7 && codePoint != 0xF7)
        << "no base letter for " << character;
    return "";
  }
  return code >= 160 ? std::string(1, static_cast<char>(code)) : base->second;
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Every run of Latin letters of each source line, as ExpectedLatinLetter
// makes it, stands in the target line, in the same order.
void ExpectLatinLettersKept(const std::string& source, const std::string& target) {
  const std::vector<std::string> sourceLines = SplitLines(source, "\n");
  const std::vector<std::string> targetLines = SplitLines(target, "\r\n");
  ASSERT_EQ(sourceLines.size(), targetLines.size());
  for (std::size_t n = 0; n < sourceLines.size(); ++n) {
    const std::string& line = sourceLines[n];
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < line.size();) {
      std::uint32_t codePoint = 0;
      const int length = DecodeUtf8(std::string_view(line).substr(i), codePoint);
      ASSERT_GT(length, 0) << "line " << n + 1 << " is not UTF-8";
      const std::string character = line.substr(i, static_cast<std::size_t>(length));
      const std::string letter = ExpectedLatinLetter(character, codePoint);
      if (letter.empty() && !words.back().empty()) words.emplace_back();
      words.back() += letter;
      i += static_cast<std::size_t>(length);
    }
    std::size_t from = 0;
    for (const std::string& word : words) {
      const std::size_t at = targetLines[n].find(word, from);
      ASSERT_NE(at, std::string::npos) << "line " << n + 1 << ": \"" << word << "\" after byte "
                                       << from << " of \"" << targetLines[n] << "\"";
      from = at + word.size();
    }
  }
}

// The target as the reader shows it: each byte as its code-page-437 glyph.
std::string AsGlyphs(const std::string& target) {
  std::string text;
  for (const std::string& line : SplitLines(target, "\r\n")) {
    for (const char c : line) text += Cp437Glyph(static_cast<std::uint8_t>(c));
    text += "\n";
  }
  return text;
}

TEST(PlaintxtRun, Utf8DocumentKeepsEveryLatinLetter) {
  TempDir dir;
  const std::string source = MultilingualDocument();
  WriteFileBytes(dir / "in.txt", source);
  const RunResult run = Plaintxt({dir / "in.txt", dir / "out.txt", "-U"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  const std::string target = ReadFileBytes(dir / "out.txt");

  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto b = static_cast<unsigned char>(target[i]);
    const bool lineEnd = target.compare(i, 2, "\r\n") == 0;
    EXPECT_TRUE((b >= 32 && b <= 127) || b >= 160 || lineEnd) << "byte " << int{b} << " at " << i;
    if (lineEnd) ++i;
  }
  ExpectLatinLettersKept(source, target);

  // Code page 437 shows the box drawing, the shades, the mathematics and
  // the Spanish punctuation as they were.
  const std::string shown = AsGlyphs(target);
  for (const char* line : {"┌──────────┬────────┐\n", "│ Croissant│ 1,80   │\n",
                           "░▒▓█ shades ▓▒░\n", "Math: α ≤ π, σ² ≈ 2, Ω ≥ Σ, √x ± 1°, ∞\n",
                           "Español: ¿Dónde está el niño? ¡Que año tan pequeño!"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\nin:\n" << shown;
  }
  EXPECT_NE(shown.find("\"double\", 'single', en - dash, em -- dash, ellipsis..., bullet o point,\n"
                       "softhyphen, zerowidth, narrow no-break 1 000, thin space 2 000, "
                       "no-break 3\u00a0000.\n"),  // the no-break space is kept
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Emoji: ? ?? ? ?? ??\nCJK: ????, ????????, ??? ???.\n"), std::string::npos)
      << shown;

  // -S: ASCII alone, every letter as its base letter.
  const RunResult strip = Plaintxt({dir / "in.txt", dir / "ascii.txt", "-U", "-S"});
  ASSERT_EQ(strip.ExitCode, 0) << strip.Stderr;
  const std::string ascii = ReadFileBytes(dir / "ascii.txt");
  for (const char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 128);
  EXPECT_NE(ascii.find("Deutsch: Grosse, Strasse, ubermassig schon -- ,,Gansefusschen\" und "
                       ",halbe'.\r\n"),
            std::string::npos)
      << ascii;
}

// The user's locale changes nothing: in the C locale iconv alone would turn
// every accented letter into "?".
TEST(PlaintxtRun, Utf8SameBytesInAnyLocaleAndThroughAPipe) {
  TempDir dir;
  WriteFileBytes(dir / "in.txt", MultilingualDocument());
  ASSERT_EQ(Plaintxt({dir / "in.txt", dir / "want.txt", "-U"}).ExitCode, 0);
  const std::string want = ReadFileBytes(dir / "want.txt");
  for (const std::vector<std::string>& env : std::vector<std::vector<std::string>>{
           {"LC_ALL=C"}, {"LC_ALL=POSIX", "LANG=C"}, {"LC_ALL=", "LC_CTYPE=C", "LANG=C.UTF-8"}}) {
    RunOptions options;
    options.Env = env;
    ASSERT_EQ(Plaintxt({dir / "in.txt", dir / "out.txt", "-U"}, options).ExitCode, 0);
    EXPECT_TRUE(ReadFileBytes(dir / "out.txt") == want) << env[0];
  }
  RunOptions piped;
  piped.Stdin = MultilingualDocument();
  const RunResult run = Plaintxt({"/dev/stdin", "/dev/stdout", "-u"}, piped);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Stdout == want);
}

TEST(PlaintxtRun, HelpDescribesUtf8WithAnExample) {
  const RunResult run = Plaintxt({"--help"});
  EXPECT_NE(run.Stdout.find("\n  -U     read the source as UTF-8"), std::string::npos)
      << run.Stdout;
  EXPECT_NE(run.Stdout.find("\n  plaintxt notes.md notes.txt -U -L72"), std::string::npos)
      << run.Stdout;
}

}  // namespace
