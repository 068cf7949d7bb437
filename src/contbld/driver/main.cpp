/*
 * Starts contbld. The command line is recorded first, and the help and version texts are then
 * offered to AnswerInformationRequest before the console and popups are started, so an information
 * request is handled before any screen setup. RunContbld's result becomes the exit code through
 * ExitProgram.
 */
#include <string_view>

#include "contbld/driver/driver.h"
#include "platform/process.h"
#include "screen/console.h"
#include "screen/popup.h"
#include "version.h"

namespace {

// The version macro is joined to the surrounding literals by string-literal concatenation, giving
// one constant line ending in a newline.
constexpr std::string_view kVersionText = "contbld " TEXTDOCS_VERSION "\n";
constexpr std::string_view kHelpText =
    "Usage: contbld [DOCUMENT [MAKEFILE]]\n"
    "Builds the line index (.ARI) and the contents file (.ARD) of a plain-text\n"
    "document, following the commands of its make file (.MAK).\n"
    "\n"
    "DOCUMENT is looked for as named, then with .DOC, .TXT, .doc and .txt; without\n"
    "it contbld asks for the name. MAKEFILE, when it names an existing file, is\n"
    "used instead of the document's .MAK (or .mak) file.\n"
    "\n"
    "Make-file commands, one a line: C clear, M or T marker/offset/prefix,\n"
    "N numbered headings, A lettered headings, U capitalised headings.\n"
    "Only CR ends a line, in the document and in the make file: CR LF works,\n"
    "LF alone does not (plaintxt FILE NEW converts a file to CR LF).\n"
    "\n"
    "After the run a summary goes to standard error: the document's lines and\n"
    "whether the index was rebuilt, the contents file's entries and words, and\n"
    "what may have cost entries; an alert or a run-time error is repeated there\n"
    "with the file and the reason. Without a terminal contbld never waits and\n"
    "reads no keys; standard input is read only for a missing DOCUMENT, one line.\n"
    "\n"
    "Exit codes: 0 complete run, 1 an alert ended the run, 2-5, 100, 101 a\n"
    "run-time error report, 128+n ended by signal n (130 Ctrl-C, 143 SIGTERM).\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  AnswerInformationRequest(kHelpText, kVersionText);
  StartConsole();
  StartPopups();
  // RunContbld returns 0 only after a complete run; a failure it tests for leaves through
  // ExitProgram(1) inside RunContbld, so it never reaches this call.
  ExitProgram(RunContbld());
}
