/*
 * Maps each Status code to a fixed English sentence for logs and diagnostics; every text is a
 * string literal, so the returned pointer stays valid for the whole run and the caller never frees
 * it.
 */
#include "engine/status.h"

namespace keelmend {

const char* StatusText(Status status) {
  switch (status) {
    case Status::kOk: return "success";
    case Status::kStopped: return "stopped on request";
    case Status::kSourceUnreadable: return "a file could not be read";
    case Status::kWriteFailed: return "writing failed (disk full, or a size limit was reached)";
    case Status::kBadArguments: return "an entry name could not be stored";
    case Status::kNameTooLong: return "the name is longer than 259 bytes";
    case Status::kTooManyEntries: return "the archive holds 65,535 entries already";
    case Status::kAlreadyClosed: return "the archive is closed already";
    case Status::kWrongHandleKind: return "the handle is not an archive being written";
    case Status::kFolderMissing: return "the folder to pack does not exist";
    case Status::kCreateFailed: return "the archive cannot be created";
    case Status::kReplaceFailed: return "the archive cannot replace its target";
    case Status::kSystemRefused: return "the system refused memory or a file operation";
  }
  // A value outside the listed codes, such as one cast from a stray integer, falls out of the
  // switch and gets this text instead of no return.
  return "unknown result";
}

}  // namespace keelmend
