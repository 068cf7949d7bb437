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
// Creates a new, empty, uniquely named file in the directory of `beside`
// (named after it), for a build that is moved over `beside` once complete.
// It is registered at once as the temporary file that an exit or a signal
// removes; ForgetTemporaryFile ends that once it has been moved or removed.
IoError CreateTemporaryBeside(std::string_view beside, FileHandle& handle, std::string& tempName);
// Whether a file may be replaced by another moved over it: true when it does
// not exist or this user may write it. A rename needs only the directory's
// permission, so without this test it would replace a write-protected file.
bool MayReplaceFile(std::string_view name);
// Moves `from` over `to` in one step.
IoError RenameFile(std::string_view from, std::string_view to);
// Removes a file; a missing file is not an error.
void RemoveFile(std::string_view name);

// Reads up to `count` bytes; `got` tells how many arrived (0 at the end).
IoError ReadBytes(FileHandle handle, void* buffer, std::size_t count, std::size_t& got);
// Writes all `count` bytes, or fails with kIoWriteIncomplete (disk full) or another number.
IoError WriteBytes(FileHandle handle, const void* buffer, std::size_t count);
// Reads `count` bytes from an absolute byte offset without moving the
// file's position; `got` is less only where the file ends (0 at or past it).
IoError ReadBytesAt(FileHandle handle, std::uint32_t offset, void* buffer, std::size_t count,
                    std::size_t& got);
IoError FileSize(FileHandle handle, std::uint64_t& size);
// The last-write time as a packed FAT date and time of the local time
// (date in the high 16 bits, time in the low 16 bits, seconds halved).
IoError LastWriteTime(FileHandle handle, std::uint32_t& packed);
IoError CloseFile(FileHandle handle);

// True when both names lead to the same existing file (hard or symbolic links included).
bool IsSameFile(std::string_view a, std::string_view b);
// The absolute form of a name, "." and ".." resolved textually (links are
// kept as named); an empty name gives the current directory with a trailing "/".
std::string ExpandPath(std::string_view name);
