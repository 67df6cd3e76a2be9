/*
 * Writes a file all or nothing. ReplaceFile creates a temporary file beside the target, lets the
 * caller's writer fill it, closes it and renames it onto the target, and ReplaceResult records the
 * first step that failed. On failure the temporary file is removed, unless the writer gave up and
 * keepGivenUp, when given, returns true for it. ReplaceFileContent wraps this for a byte string.
 */
#include "platform/file_replace.h"

#include "platform/temp_paths.h"

namespace keelmend::platform {

ReplaceResult ReplaceFile(const std::filesystem::path& target,
                          const std::function<bool(OutputFile&)>& writeContent,
                          const KeepGivenUp& keepGivenUp) {
  ReplaceResult result;
  OutputFile out;
  std::filesystem::path temp;
  if (!CreateTempFileNextTo(target, out, temp, &result.error)) {
    result.failedAt = ReplaceStep::kCreate;
    return result;
  }
  const bool written = writeContent(out);
  // The file is closed even after the writer gave up, which releases the descriptor. For kContent
  // the close's error is then cleared, because the writer is what failed.
  const bool closed = out.Close(&result.error);
  if (!written) {
    result.failedAt = ReplaceStep::kContent;
    result.error = 0;
  } else if (!closed) {
    result.failedAt = ReplaceStep::kClose;
  } else if (!RenameReplacing(temp, target, &result.error)) {
    result.failedAt = ReplaceStep::kRename;
  }
  const bool kept = result.failedAt == ReplaceStep::kContent && keepGivenUp && keepGivenUp(temp);
  if (!result.Ok() && !kept) RemoveFile(temp, nullptr);
  return result;
}

bool ReplaceFileContent(const std::filesystem::path& target, std::string_view bytes,
                        ErrorCode* error) {
  ErrorCode writeError = 0;
  const ReplaceResult result = ReplaceFile(
      target, [&](OutputFile& out) { return out.Write(bytes.data(), bytes.size(), &writeError); });
  if (error != nullptr)
    *error = result.failedAt == ReplaceStep::kContent ? writeError : result.error;
  return result.Ok();
}

}  // namespace keelmend::platform
