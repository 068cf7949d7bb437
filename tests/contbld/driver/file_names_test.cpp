// The names of a run: the document found as named or with an extension, the
// companions derived from the name as given, and the make file chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "contbld/driver/driver.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "support/test_support.h"

namespace {

// Runs each test inside a fresh folder, with a command line of its own.
class FileNameTest : public ::testing::Test {
 protected:
  // Moves into the fixture's own folder and records its physical path. It also empties the four
  // names held in the shared Driver state, so a name left there by an earlier test cannot pass for
  // one that ResolveFileNames produced.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // The physical path: the one the program sees through getcwd.
    here_ = std::filesystem::current_path().string();
    Driver.DocumentName.clear();
    Driver.ContentsName.clear();
    Driver.IndexName.clear();
    Driver.MakeFileName.clear();
  }
  // Returns to the folder saved in SetUp, so each test starts and ends in the same place.
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Files to create; a name ending in "/" is made a directory.
  static void MakeFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const std::filesystem::path path(name);
      // Parents come first, so "sub/Guide.txt" gets its "sub" folder.
      if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
      // For "REPORT/" the parent path is already "REPORT" itself, so the folder exists by now;
      // create_directories on an existing directory adds nothing.
      if (name.back() == '/') {
        std::filesystem::create_directories(path);
      } else {
        // Every plain file holds one CRLF line, so it is never empty.
        WriteFileBytes(name, "text\r\n");
      }
    }
  }

  // The program name "contbld" goes first, as in a real argv, and a nullptr closes the array.
  // arguments_ is filled completely before any pointer is taken, because growing it later would
  // leave argv_ pointing at freed storage.
  void SetParameters(const std::vector<std::string>& parameters) {
    arguments_ = {"contbld"};
    arguments_.insert(arguments_.end(), parameters.begin(), parameters.end());
    argv_.clear();
    for (std::string& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    SetCommandLine(static_cast<int>(arguments_.size()), argv_.data());
  }

  // With here_ "/tmp/x", Full("plain") gives "/tmp/x/plain".
  std::string Full(const std::string& name) const { return here_ + "/" + name; }

  // Folder that SetUp moves into; saved_ is where TearDown returns to.
  TempDir dir_;
  std::filesystem::path saved_;
  std::string here_;
  // Storage behind the char* array given to SetCommandLine; both are members so the pointers
  // outlive SetParameters.
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

TEST_F(FileNameTest, DocumentSearchAndCompanionNames) {
  struct Case {
    std::vector<std::string> files;
    std::string name;      // parameter 1
    std::string document;  // found, relative to the folder
    std::string stem;      // companions: stem + ".ARD", ".ARI", ".MAK"
  };
  const std::vector<Case> cases = {
      {{"REPORT.TXT"}, "REPORT", "REPORT.TXT", "REPORT"},
      {{"REPORT.DOC", "REPORT.TXT"}, "REPORT", "REPORT.DOC", "REPORT"},
      {{"REPORT", "REPORT.DOC", "REPORT.TXT"}, "REPORT", "REPORT", "REPORT"},
      {{"REPORT.TXT"}, "REPORT.ABC", "REPORT.TXT", "REPORT"},
      {{"REPORT.TXT", "REPORT.txt"}, "REPORT", "REPORT.TXT", "REPORT"},
      {{"REPORT.doc", "REPORT.txt"}, "REPORT", "REPORT.doc", "REPORT"},
      {{"REPORT.txt"}, "REPORT", "REPORT.txt", "REPORT"},
      {{"notes.txt"}, "notes", "notes.txt", "notes"},
      // A directory of the name counts as absent.
      {{"REPORT/", "REPORT.TXT"}, "REPORT", "REPORT.TXT", "REPORT"},
      // Relative names become full paths, found as named or not.
      {{"sub/Guide.txt"}, "sub/../sub/./Guide.txt", "sub/Guide.txt", "sub/Guide"},
      {{"sub/Guide.txt"}, "./sub/Guide", "sub/Guide.txt", "sub/Guide"},
      // The base name runs to the first dot of the last component.
      {{"v1.2/archive.tar.gz"}, "v1.2/archive.tar.gz", "v1.2/archive.tar.gz", "v1.2/archive"},
  };
  // Each case gets a fresh folder, so one case's files cannot be found by the next.
  for (const Case& c : cases) {
    TempDir caseDir;
    std::filesystem::current_path(caseDir.Path());
    const std::string here = std::filesystem::current_path().string();
    MakeFiles(c.files);
    SetParameters({c.name});
    ResolveFileNames();
    // The companions come from the name as given, not from the document found. For example,
    // "./sub/Guide" finds sub/Guide.txt and yields here/sub/Guide.ARD.
    const std::string stem = here + "/" + c.stem;
    EXPECT_EQ(Driver.DocumentName, here + "/" + c.document) << c.name;
    EXPECT_EQ(Driver.ContentsName, stem + ".ARD") << c.name;
    EXPECT_EQ(Driver.IndexName, stem + ".ARI") << c.name;
    EXPECT_EQ(Driver.MakeFileName, stem + ".MAK") << c.name;
  }
  // Back in the fixture's folder, as SetUp left it.
  std::filesystem::current_path(dir_.Path());
}

TEST_F(FileNameTest, AbsoluteNameIsKeptAsGiven) {
  MakeFiles({"Report.Text"});
  SetParameters({Full("Report.Text")});
  ResolveFileNames();
  EXPECT_EQ(Driver.DocumentName, Full("Report.Text"));
  // The base runs to the first dot, so "Report.Text" becomes "Report.ARD".
  EXPECT_EQ(Driver.ContentsName, Full("Report.ARD"));
}

TEST_F(FileNameTest, ChangeExtensionExpandsTheNameAndReplacesTheExtension) {
  struct Case {
    std::string name, extension, expanded, changed;
  };
  const std::vector<Case> cases = {
      {"/data/REPORT.TXT", ".ARD", "/data/REPORT.TXT", "/data/REPORT.ARD"},
      {"/data/Mixed.Case.txt", ".ARI", "/data/Mixed.Case.txt", "/data/Mixed.ARI"},
      {"/data/v1.2/notes", ".MAK", "/data/v1.2/notes", "/data/v1.2/notes.MAK"},
      {"/data/./a/../REPORT", ".DOC", "/data/REPORT", "/data/REPORT.DOC"},
      {"/data/.profile", ".ARD", "/data/.profile", "/data/.ARD"},
      {"plain", ".TXT", Full("plain"), Full("plain.TXT")},
      {"", ".TXT", here_ + "/", here_ + "/.TXT"},
  };
  // ChangeExtension rewrites its argument as the full, normalised path and returns a copy with the
  // new extension. For example, "/data/./a/../REPORT" becomes "/data/REPORT", and the copy is
  // "/data/REPORT.DOC".
  for (const Case& c : cases) {
    PathName name = c.name;
    const PathName changed = ChangeExtension(name, ShortString<40>(c.extension));
    EXPECT_EQ(name, c.expanded) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
  }
  // Names are whole paths, however long: nothing is cut.
  const std::string folder =
      "/" + std::string(70, 'd') + "/\xe9t\xc3\xa9/" + std::string(3000, 'e');
  // The path is already absolute and normalised, so expansion must leave it byte for byte the
  // same, even with a component of 3,000 characters.
  PathName longName = folder + "/" + std::string(200, 'f') + ".txt";
  const std::string expanded = longName;
  EXPECT_EQ(ChangeExtension(longName, ".ARD"), folder + "/" + std::string(200, 'f') + ".ARD");
  EXPECT_EQ(longName, expanded);
}

TEST_F(FileNameTest, FileExistsTakesFilesOnly) {
  MakeFiles({"file.txt", "folder/"});
  // A read-only file still counts. A directory, a missing name and an empty name do not.
  ASSERT_EQ(chmod("file.txt", 0444), 0);
  EXPECT_TRUE(FileExists("file.txt"));
  EXPECT_FALSE(FileExists("folder"));
  EXPECT_FALSE(FileExists("missing.txt"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FileNameTest, MakeFileChoice) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> parameters;
    std::string makeFile;  // "" when none can be opened; relative names are full paths
    bool givenAsIs;        // the second parameter is used exactly as given
  };
  const std::vector<Case> cases = {
      {{"REPORT.TXT", "REPORT.MAK"}, {"REPORT"}, "REPORT.MAK", false},
      {{"REPORT.TXT", "REPORT.MAK", "other.mak"}, {"REPORT", "other.mak"}, "other.mak", true},
      {{"REPORT.TXT", "REPORT.MAK", "sub/other.mak"},
       {"REPORT", "sub/../sub/other.mak"},
       "sub/../sub/other.mak",
       true},
      {{"REPORT.TXT", "REPORT.MAK"}, {"REPORT", "other.mak"}, "REPORT.MAK", false},
      {{"REPORT.TXT", "REPORT.MAK", "folder.mak/"}, {"REPORT", "folder.mak"}, "REPORT.MAK", false},
      {{"REPORT.TXT", "REPORT.mak"}, {"REPORT"}, "REPORT.mak", false},
      {{"REPORT.TXT", "REPORT.MAK", "REPORT.mak"}, {"REPORT"}, "REPORT.MAK", false},
      {{"REPORT.TXT"}, {"REPORT", "other.mak"}, "", false},
      {{"REPORT.TXT", "REPORT.MAK", "x.mak"}, {"REPORT", "x.mak", "ignored"}, "x.mak", true},
  };
  // The second parameter wins only when it names an openable file; otherwise the derived name is
  // used. "other.mak" with no such file falls back to REPORT.MAK, and a folder named "folder.mak"
  // does too.
  for (const Case& c : cases) {
    TempDir caseDir;
    std::filesystem::current_path(caseDir.Path());
    const std::string here = std::filesystem::current_path().string();
    MakeFiles(c.files);
    SetParameters(c.parameters);
    ResolveFileNames();
    const bool opened = OpenMakeFile();
    const std::string label = c.parameters.size() > 1 ? c.parameters[1] : c.parameters[0];
    EXPECT_EQ(opened, !c.makeFile.empty()) << label;
    if (opened) {
      // A second parameter that was used is compared exactly as typed, "sub/../sub/other.mak"
      // included; a derived name is a full path.
      const std::string expected = c.givenAsIs ? c.makeFile : here + "/" + c.makeFile;
      EXPECT_EQ(Driver.MakeFileName, expected) << label;
      // The reader is closed before the next case, and the close must succeed.
      EXPECT_EQ(CloseTextReader(Driver.MakeFile), kIoOk);
    }
  }
  std::filesystem::current_path(dir_.Path());
}

}  // namespace
