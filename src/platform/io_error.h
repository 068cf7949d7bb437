// Failure numbers of the file layer. They are also the numbers of the
// run-time error report and its exit code.
#pragma once

enum IoError : int {
  kIoOk = 0,
  kIoFileNotFound = 2,
  kIoPathNotFound = 3,  // a directory of the path is missing or is not a directory
  kIoTooManyOpenFiles = 4,
  kIoAccessDenied = 5,   // permission, read-only file system, a directory where a file is needed
  kIoReadPastEnd = 100,  // a read that ended early
  kIoWriteIncomplete = 101,  // a write that was not completed, disk full included
};
