// The result of an engine operation: one small set of codes with a text for
// each, so that a caller can tell every failure apart without reading a
// message or guessing from the input. Functions that can only succeed or
// fail in one way still return bool; those that fail in more than one way
// return a Status.
#pragma once

#include <cstdint>

namespace keelmend {

enum class Status : std::uint8_t {
  kOk = 0,
  kStopped,           // the user asked to stop
  kSourceUnreadable,  // a source file cannot be opened, examined or read
  kWriteFailed,       // a write failed (disk full, size limit reached, compressor failure)
  kBadArguments,      // no archive to write to, or an entry name that is empty or holds a NUL byte
  kNameTooLong,       // an entry name longer than an archive can hold
  kTooManyEntries,    // the archive holds the most entries it can already
  kAlreadyClosed,     // the archive was closed already
  kWrongHandleKind,   // the handle is not an archive being written
  kFolderMissing,     // the folder to pack does not exist
  kCreateFailed,      // the new archive's file cannot be created
  kReplaceFailed,     // the finished archive cannot take the place of the target
  kSystemRefused,     // the system refused what a step needs (memory, a file system call)
};

// An English description of `status`, for log lines and diagnostics.
const char* StatusText(Status status);

}  // namespace keelmend
