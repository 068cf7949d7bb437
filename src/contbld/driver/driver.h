// contbld's top: the four file names of a run, the make file, and the main sequence.
#pragma once

#include <string_view>

#include "platform/files.h"
#include "platform/text_file.h"
#include "textutil/short_string.h"

// The names are whole paths: nothing here cuts them.
struct DriverState {
  PathName DocumentName;
  PathName ContentsName;
  PathName IndexName;
  PathName MakeFileName;
  TextFileReader MakeFile;
};
extern DriverState Driver;

// Turns `name` into its full path and returns that path with the extension
// (from the first dot of the last part on) replaced by `extension`.
PathName ChangeExtension(PathName& name, const ShortString<40>& extension);
bool FileExists(std::string_view name);
void ResolveFileNames();
bool OpenMakeFile();
void RunMakeFile();
// The whole run; returns the exit code of a complete run (alerts end the program themselves).
int RunContbld();
