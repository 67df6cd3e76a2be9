// Writing a file so that it is either complete or not changed at all: the
// new content goes into a temporary file in the same folder, which is then
// renamed onto the target. A reader never sees half a file, and a failed
// write (disk full, a folder of that name) leaves the old file as it was.
// Every file the repair writes into a work folder goes this way.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/error_text.h"
#include "platform/file_io.h"

namespace keelmend::platform {

// The step of a replacement that failed.
enum class ReplaceStep {
  kNone,     // the target holds the new content
  kCreate,   // no temporary file could be created beside the target
  kContent,  // the writer of the content gave up
  kClose,    // closing the temporary file reported a delayed write error
  kRename,   // the temporary file could not be renamed onto the target
};

struct ReplaceResult {
  ReplaceStep failedAt = ReplaceStep::kNone;
  ErrorCode error = 0;  // the platform's code for kCreate, kClose and kRename
  bool Ok() const { return failedAt == ReplaceStep::kNone; }
};

// Replaces `target` with what `writeContent` writes into the open temporary
// file; it returns false to give up. On any failure the temporary file is
// removed and `target` is left as it was. A symbolic link named `target` is
// replaced itself, never followed; a folder of that name makes the rename
// fail.
ReplaceResult ReplaceFile(const std::filesystem::path& target,
                          const std::function<bool(OutputFile&)>& writeContent);

// The same with `bytes` as the whole new content. False on failure, with the
// platform's error code in `error` (may be null).
bool ReplaceFileContent(const std::filesystem::path& target, std::string_view bytes,
                        ErrorCode* error);

}  // namespace keelmend::platform
