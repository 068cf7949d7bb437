// The file layer: plain POSIX descriptors underneath, every failure reported
// as one of the IoError numbers. Nothing here writes to the screen or stops
// the program; callers decide what a failure means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// A file name as the system takes it: a whole path of any length, never cut.
// Only what the screen shows of a name is cut; a name that the system
// refuses as too long fails like a path that cannot be found.
using PathName = std::string;

// A file being written anew. Written in place, it is the named file itself.
// As a replacement it is a new file in the folder of `Target`, which it
// replaces in one step only once it is complete: until then it has no name
// where the file system allows that (nothing is left behind, even when the
// program is killed), and otherwise a temporary name that an exit or a
// caught signal removes.
struct OutputFile {
  FileHandle Handle = kNoFile;
  PathName Target;         // the file to replace; empty when written in place
  PathName TemporaryName;  // the replacement's name while it has one
  // A closed replacement that is still without a name stays open here, so
  // that it is given its name only right before it is moved into place.
  FileHandle Unnamed = kNoFile;
  // Of a replacement: the bytes written, and how many of them the system
  // has been asked to start writing out.
  std::uint64_t Written = 0;
  std::uint64_t WriteOutStarted = 0;
};

// Opens an existing regular file for reading only. Anything else (a
// directory, a pipe, a device) fails with kIoAccessDenied, without waiting
// for a writer to come to a named pipe.
IoError OpenForReading(std::string_view name, FileHandle& handle);
// Opens an existing file for reading only, a pipe or a device included (a
// named pipe waits for its writer, as it does for any reader). A directory
// fails with kIoAccessDenied.
IoError OpenStreamForReading(std::string_view name, FileHandle& handle);
// Creates a file anew for writing, emptying an existing one.
IoError CreateFile(std::string_view name, FileHandle& handle);
// Starts the replacement of `target` beside it. It takes the permission
// bits of the file it replaces, and its owner and group where this process
// may set them; the replacement of no file gets 0666 less the umask.
IoError CreateReplacement(std::string_view target, OutputFile& file);
// A conversion's target: a regular file with a single link (a symbolic link
// followed to it) is replaced; anything else (no file yet, a pipe, a
// terminal, a device, a file of several links) and a target beside which no
// file can be made are written in place, emptied first. A target that this
// user may not write fails as creating it would.
IoError CreateOutputFile(std::string_view name, OutputFile& file);
// Closes a complete file; a replacement without a name keeps one more
// handle open for PutOutputFileInPlace.
IoError CloseOutputFile(OutputFile& file);
// Moves a closed replacement over its target in one step, giving it a name
// just before where it has none, so that a kill can hardly fall between
// the two; when that fails the replacement is removed and the target stays
// as it was.
IoError PutOutputFileInPlace(OutputFile& file);
// Closes and removes a replacement that will not be completed; the target
// stays as it was. A file written in place is only closed.
void DiscardOutputFile(OutputFile& file);
// Whether a file may be replaced by another moved over it: true when it does
// not exist or this user may write it. A rename needs only the directory's
// permission, so without this test it would replace a write-protected file.
bool MayReplaceFile(std::string_view name);
// Removes a file; a missing file is not an error.
void RemoveFile(std::string_view name);

// Reads up to `count` bytes; `got` tells how many arrived (0 at the end).
IoError ReadBytes(FileHandle handle, void* buffer, std::size_t count, std::size_t& got);
// Writes all `count` bytes, or fails with kIoWriteIncomplete (disk full) or another number.
IoError WriteBytes(FileHandle handle, const void* buffer, std::size_t count);
// Writes all `count` bytes to an output file as WriteBytes does. A
// replacement is written out to the disk before it is moved into place (the
// file system does so, so that a crash cannot leave an empty file in place
// of the old one); its data is sent on its way as it comes, in steps of a
// few MiB, so that the disk writes while the program works rather than all
// at the end.
IoError WriteOutputBytes(OutputFile& file, const void* buffer, std::size_t count);
// Reads `count` bytes from an absolute byte offset without moving the
// file's position; `got` is less only where the file ends (0 at or past it).
IoError ReadBytesAt(FileHandle handle, std::uint32_t offset, void* buffer, std::size_t count,
                    std::size_t& got);
IoError FileSize(FileHandle handle, std::uint64_t& size);
// The last-write time as a packed FAT date and time of the local time
// (date in the high 16 bits, time in the low 16 bits, seconds halved).
IoError LastWriteTime(FileHandle handle, std::uint32_t& packed);
// Last-write and status-change times at the file system's full resolution.
struct FileStamp {
  std::int64_t Seconds = 0;
  std::int64_t Nanoseconds = 0;
};
struct FileTimes {
  FileStamp LastWrite;
  FileStamp StatusChange;  // also set by a restore that gives back an older last-write time
};
IoError GetFileTimes(FileHandle handle, FileTimes& times);
bool StampNotEarlier(const FileStamp& a, const FileStamp& b);
// True when both handles are open on the same file.
bool IsSameOpenFile(FileHandle a, FileHandle b);
IoError CloseFile(FileHandle handle);

// True when both names lead to the same existing file (hard or symbolic links
// included). A closed standard descriptor is no file.
bool IsSameFile(std::string_view a, std::string_view b);

// Records that standard descriptor `fd` was closed at start and now holds
// /dev/null only to keep its number taken. A name that leads to it
// (/dev/stdin, /dev/stdout, /dev/fd/N, /proc/self/fd/N) then names no file:
// opening it fails as it would with the descriptor closed.
void NoteReservedDescriptor(int fd);
// The absolute form of a name, "." and ".." resolved textually (links are
// kept as named); an empty name gives the current directory with a trailing
// "/". Where the current directory cannot be named, the name stays as given.
PathName ExpandPath(std::string_view name);
