// contbld's top: the four file names of a run, the make file, and the main sequence.
#pragma once

#include "platform/text_file.h"
#include "textutil/short_string.h"

struct DriverState {
  ShortString<80> DocumentName;
  ShortString<80> ContentsName;
  ShortString<80> IndexName;
  ShortString<80> MakeFileName;
  TextFileReader MakeFile;
};
extern DriverState Driver;

ShortString<80> ChangeExtension(ShortString<80>& name, const ShortString<40>& extension);
bool FileExists(const ShortString<80>& name);
void ResolveFileNames();
bool OpenMakeFile();
void RunMakeFile();
// The whole run; returns the exit code of a complete run (alerts end the program themselves).
int RunContbld();
