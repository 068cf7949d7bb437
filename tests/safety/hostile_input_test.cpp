// Hostile bytes in a document, a file name, a typed answer or a make file
// never reach the terminal as control codes: both programs run on a
// pseudo-terminal of the test's own, every byte they write is recorded, and
// the recording may hold nothing but the console's own escape sequences,
// valid UTF-8 glyphs, the bell where a program rings it on purpose, and
// CR LF in the plain text written at exit. Where the hostile bytes are
// shown, they must appear as their code-page-437 glyphs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

// The glyphs a terminal must show for the bytes used below, written out
// here rather than taken from the program's own table.
const std::map<unsigned char, std::string>& HostileGlyphs() {
  // clang-format off
  static const std::map<unsigned char, std::string> glyphs = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0C, "♀"},
      {0x0D, "♪"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0x90, "É"},
      {0x9B, "¢"}, {0x9C, "£"}, {0x9D, "¥"}, {0xC2, "┬"}, {0xC3, "├"}, {0xE2, "Γ"},
      {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  // clang-format on
  return glyphs;
}

std::string GlyphsOf(std::string_view bytes) {
  std::string glyphs;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      glyphs += c;
      continue;
    }
    const auto found = HostileGlyphs().find(byte);
    if (found == HostileGlyphs().end()) {
      ADD_FAILURE() << "no glyph listed for byte " << int{byte};
      continue;
    }
    glyphs += found->second;
  }
  return glyphs;
}

// A name as the screen shows it: like GlyphsOf, except that a well-formed
// UTF-8 character takes one cell; the one used below (U+201B) has no
// code-page-437 glyph and shows as the placeholder "?".
std::string NameGlyphsOf(std::string_view bytes) {
  std::string shown;
  const std::string_view reversedQuote = "\xe2\x80\x9b";
  for (std::size_t at = bytes.find(reversedQuote); at != std::string_view::npos;
       at = bytes.find(reversedQuote)) {
    shown += GlyphsOf(bytes.substr(0, at)) + "?";
    bytes.remove_prefix(at + reversedQuote.size());
  }
  return shown + GlyphsOf(bytes);
}

// Escape sequences of every kind a terminal acts on, C1 controls, DEL,
// NUL, bytes that form no valid UTF-8, and the bell.
const std::string kHostileLine =
    "\x1b[2J\x1b]0;pwned\x07\x1b]52;c;QQ==\x07\x9b"
    "31m\x9d"
    "0;t\x9c\x00\x7f\xc3(\xe2\x80\xff\xfe\xc2\x9b\x0c line"s;

// Everything a run may put on the terminal, checked at once, and the
// terminal's modes put back at the end.
void ExpectOnlyConsoleOutput(const PtySession& session, const TerminalStream& stream, int bells) {
  EXPECT_TRUE(SameTerminalModes(session.ModesAtStart(), session.ModesNow()));
  for (const std::string& fault : stream.Faults) ADD_FAILURE() << fault;
  EXPECT_EQ(stream.Bells, bells);
  EXPECT_TRUE(stream.EnteredAlternateScreen);
  EXPECT_TRUE(stream.LeftAlternateScreen);
  EXPECT_TRUE(stream.CursorShownAtEnd);
}

// The first frame with a row that passes `test`, or nullptr.
using RowTest = bool (*)(const std::string& row, const std::string& text);
bool RowIs(const std::string& row, const std::string& text) {
  return row == text;
}
bool RowHolds(const std::string& row, const std::string& text) {
  return row.find(text) != std::string::npos;
}
const std::vector<std::string>* FrameWith(const TerminalStream& stream, const std::string& text,
                                          RowTest test) {
  for (const auto& frame : stream.Frames) {
    for (const std::string& row : frame) {
      if (test(row, text)) return &frame;
    }
  }
  return nullptr;
}

// The last few frames, for a failure message.
std::string LastFrames(const TerminalStream& stream) {
  std::string text;
  const std::size_t count = stream.Frames.size();
  for (std::size_t i = count > 3 ? count - 3 : 0; i < count; ++i) {
    for (const std::string& row : stream.Frames[i]) text += row + "\n";
    text += "----\n";
  }
  return text;
}

TEST(HostileInput, PlaintxtEchoShowsOnlyGlyphs) {
  TempDir dir;
  std::string source;
  // Long enough that the echo is drawn while the conversion runs.
  for (int line = 0; line < 300000; ++line) source += kHostileLine + "\r\n";
  WriteFileBytes(dir / "hostile.dat", source);
  PtyOptions options;
  options.WorkDir = dir.Path();
  PtySession session({PlaintxtBinary(), "hostile.dat", "out.txt", "-P", "-B"}, options);
  ASSERT_TRUE(session.WaitForExit(30000));
  EXPECT_EQ(session.ExitCode(), 0);

  const TerminalStream stream = ReadTerminalStream(session.Recorded());
  ExpectOnlyConsoleOutput(session, stream, 0);
  // Bytes outside the printable set are not echoed; DEL, the high bytes and
  // the page break (kept by -B) are, each as its glyph.
  const std::string echoed = "[2J]0;pwned]52;c;QQ==31m0;t⌂├(Γ\u00A0■┬♀ line";
  EXPECT_NE(FrameWith(stream, echoed, RowIs), nullptr) << LastFrames(stream);
  EXPECT_NE(stream.FinalText.find("PLAINTXT finished."), std::string::npos) << stream.FinalText;
}

struct NamePair {
  const char* What;
  std::string Source;
  std::string Target;
};

// Names with escape sequences, C1 controls and stray high bytes; and names
// with the bytes a console write would otherwise act on (bell, backspace,
// line feed, carriage return).
const NamePair kHostileNames[] = {
    {"escape sequences",
     "in\x1b[2J\x1b]52;c;QQ==\x1b\\\x9b"
     "31m\x9d"
     "0;t\x9c\x7f\xc3(\xff.dat",
     "out\x1bP1$q\x1b\\\x90x\x9c\xe2\x80\x9b.txt"},
    {"cursor controls",
     "bell\x07"
     "bs\x08"
     "lf\x0a"
     "cr\x0d.dat",
     "t\x07\x08\x0a\x0d.txt"},
};

TEST(HostileInput, PlaintxtProgressScreenShowsNamesAsGlyphs) {
  for (const NamePair& names : kHostileNames) {
    SCOPED_TRACE(names.What);
    TempDir dir;
    // Long enough that the progress screen is drawn; the run is ended once it is.
    WriteFileBytes(dir / names.Source, kHostileLine);
    ASSERT_EQ(truncate((dir / names.Source).c_str(), 1LL << 30), 0);
    PtyOptions options;
    options.WorkDir = dir.Path();
    PtySession session({PlaintxtBinary(), names.Source, names.Target}, options);
    const bool drawn = WaitUntilShown(session, "Bytes processed = ");
    session.Signal(SIGTERM);
    ASSERT_TRUE(session.WaitForExit(10000));
    const TerminalStream stream = ReadTerminalStream(session.Recorded());
    ASSERT_TRUE(drawn) << LastFrames(stream);

    const std::vector<std::string>& frame = *FrameWith(stream, "Bytes processed = ", RowHolds);
    EXPECT_EQ(frame[4], "Processing input file: " + NameGlyphsOf(names.Source));
    EXPECT_EQ(frame[5], "    ...to output file: " + NameGlyphsOf(names.Target));
    ExpectOnlyConsoleOutput(session, stream, 0);
  }
}

TEST(HostileInput, PlaintxtNameErrorRingsTheBellOnce) {
  PtySession session({PlaintxtBinary(), "in\x1b]0;t\x07.dat", "-\x1b]0;t\x07\x9b\x07"});
  ASSERT_TRUE(session.WaitForExit(10000));
  EXPECT_EQ(session.ExitCode(), 1);
  const TerminalStream stream = ReadTerminalStream(session.Recorded());
  ExpectOnlyConsoleOutput(session, stream, 1);
  EXPECT_NE(FrameWith(stream, "Error in output file name!", RowIs), nullptr) << LastFrames(stream);
}

// A document whose lines hold hostile bytes, with a make file whose marker
// text and title prefix hold them too.
void WriteHostileDocument(const TempDir& dir, const std::string& baseName) {
  std::string document;
  document += "1. INTRODUCTION \x1b]0;t\x07\r\n";
  for (int line = 0; line < 20; ++line) {
    document += kHostileLine + "\r\n";
    document += "\x1b[31mMARK\x1b[0m\x9b\r\n";
    document += "HEADING \x9d\x07\x00\x7fZZZ\r\n"s;
  }
  document += "2. END\r\nlast\r\nlast\r\n";
  WriteFileBytes(dir / (baseName + ".TXT"), document);
  WriteFileBytes(dir / (baseName + ".MAK"),
                 "C\r\nM \x1b[31mMARK/1/\x1b]0;t\x07\x9b\x1b[2J\r\nN\r\nU\r\n");
}

TEST(HostileInput, ContbldWaitBoxShowsTheDocumentNameAsGlyphs) {
  // No dot in the names: the companion files take the base name up to it.
  // The summary after the screen shows what is no printable character as
  // \xNN: no control code reaches the terminal that way either.
  struct DocumentName {
    const char* What;
    std::string BaseName;
    std::string InSummary;
  };
  const DocumentName kDocumentNames[] = {
      {"escape sequences", "d\x1b]0;t\x1b\\\x9b\x9d\x7f\xc3(\xff",
       "d\\x1B]0;t\\x1B\\\\x9B\\x9D\\x7F\\xC3(\\xFF"},
      {"cursor controls",
       "b\x07s\x08l\x0a"
       "c\x0d",
       "b\\x07s\\x08l\\x0Ac\\x0D"},
  };
  for (const auto& [what, baseName, inSummary] : kDocumentNames) {
    SCOPED_TRACE(what);
    TempDir dir;
    WriteHostileDocument(dir, baseName);
    PtyOptions options;
    options.WorkDir = dir.Path();
    PtySession session({ContbldBinary(), baseName + ".TXT"}, options);
    ASSERT_TRUE(session.WaitForExit(10000));
    EXPECT_EQ(session.ExitCode(), 0);

    const TerminalStream stream = ReadTerminalStream(session.Recorded());
    ExpectOnlyConsoleOutput(session, stream, 0);
    // The box message is cut to 75 characters, one cell each.
    const std::string message =
        ("Please wait... indexing " + dir.Path() + "/" + baseName + ".TXT").substr(0, 75);
    EXPECT_NE(FrameWith(stream, GlyphsOf(message), RowHolds), nullptr) << LastFrames(stream);
    EXPECT_TRUE(PathExists(dir / (baseName + ".ARD")));
    EXPECT_NE(stream.FinalText.find("contbld: " + dir.Path() + "/" + inSummary + ".TXT: "),
              std::string::npos)
        << stream.FinalText;
  }
}

// The printable ASCII characters of `typed`, in order: all an echo of it
// may show (everything else is dropped or is a glyph typed as UTF-8).
bool IsEchoOf(const std::string& echo, const std::string& typed) {
  std::size_t next = 0;
  for (const char c : echo) {
    next = typed.find(c, next);
    if (next == std::string::npos || static_cast<unsigned char>(c) < 32 ||
        static_cast<unsigned char>(c) >= 127) {
      return false;
    }
    ++next;
  }
  return true;
}

const std::string kPromptLabel = "Name of file to read: ";

// The answer in the prompt row of the last frame that shows the prompt.
std::string PromptAnswer(const TerminalStream& stream) {
  std::string answer;
  for (const auto& frame : stream.Frames) {
    for (const std::string& row : frame) {
      const std::size_t label = row.find(kPromptLabel);
      if (label == std::string::npos) continue;
      answer = row.substr(label + kPromptLabel.size());
      answer = answer.substr(0, answer.rfind(" │"));
      while (!answer.empty() && answer.back() == ' ') answer.pop_back();
    }
  }
  return answer;
}

TEST(HostileInput, ContbldPromptDropsTypedControlsAndTheAlertRingsOnce) {
  TempDir dir;
  PtyOptions options;
  options.WorkDir = dir.Path();
  PtySession session({ContbldBinary()}, options);
  ASSERT_TRUE(WaitUntilShown(session, kPromptLabel));
  // OSC, CSI, DCS, C1 controls (raw and as UTF-8), NUL, the bell, and bytes
  // that are no UTF-8 at all.
  const std::string typed =
      "\x1b]0;t\x07\x1b]52;c;QQ\x07\x9b"
      "1m\x9d\xc2\x9b\x1b[31m\x00\x1bPq\x1b\\\xff\xc3("s;
  session.Type(typed);
  session.Type("\x1b");  // Esc on its own
  ASSERT_TRUE(session.WaitFor([](const std::string& recorded) {
    return PromptAnswer(ReadTerminalStream(recorded)).find("Pq") != std::string::npos;
  }));
  const std::string answer = PromptAnswer(ReadTerminalStream(session.Recorded()));
  EXPECT_TRUE(IsEchoOf(answer, typed)) << answer;

  session.Type("\r");
  ASSERT_TRUE(WaitUntilShown(session, "Could not find text file!"));
  session.Type("x");
  ASSERT_TRUE(session.WaitForExit(10000));
  EXPECT_EQ(session.ExitCode(), 1);
  ExpectOnlyConsoleOutput(session, ReadTerminalStream(session.Recorded()), 1);
}

// The name reaches the file system as typed, in UTF-8; the screen shows each
// character in one cell, as its code-page-437 glyph.
TEST(HostileInput, ContbldPromptTakesTypedCharactersIntoTheName) {
  // A short folder, so that the whole message fits the box and the box's
  // width shows how the name was measured.
  TempDir dir("/tmp");
  const std::string baseName = "\xc2\xa2\xe2\x8c\x82\xc3\xa9";  // ¢ ⌂ é
  WriteHostileDocument(dir, baseName);
  PtyOptions options;
  options.WorkDir = dir.Path();
  PtySession session({ContbldBinary()}, options);
  ASSERT_TRUE(WaitUntilShown(session, kPromptLabel));
  session.Type("\xc2\xa2\xe2\x8c\x82\xc3\xa9.TXT");
  ASSERT_TRUE(session.WaitFor([](const std::string& recorded) {
    return PromptAnswer(ReadTerminalStream(recorded)) == "¢⌂é.TXT";
  }));
  session.Type("\r");
  ASSERT_TRUE(session.WaitForExit(10000));
  EXPECT_EQ(session.ExitCode(), 0);

  const TerminalStream stream = ReadTerminalStream(session.Recorded());
  ExpectOnlyConsoleOutput(session, stream, 0);
  const std::string message = "Please wait... indexing " + dir.Path() + "/" + baseName + ".TXT";
  ASSERT_LT(message.size(), 75U);
  EXPECT_NE(FrameWith(stream, message, RowHolds), nullptr) << LastFrames(stream);
  // The box is as wide as the cells the message takes, not its bytes: the
  // two spare columns, the blank inside the frame and one more where the
  // centring rounds make three or four blanks, not one more for each byte.
  std::string after;
  for (const auto& frame : stream.Frames) {
    for (const std::string& row : frame) {
      const std::size_t at = row.find(message);
      if (at != std::string::npos) after = row.substr(at + message.size());
    }
  }
  EXPECT_TRUE(after == "   │" || after == "    │") << "[" << after << "]";
  EXPECT_TRUE(PathExists(dir / (baseName + ".ARD")));
  // The summary names the files as they are called, after the screen.
  EXPECT_NE(stream.FinalText.find("contbld: " + dir.Path() + "/" + baseName + ".ARD: "),
            std::string::npos)
      << stream.FinalText;
}

}  // namespace
