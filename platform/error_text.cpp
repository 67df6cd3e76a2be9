/*
 * Turns platform error codes into one-line message text, answering this codebase's own not-a-file
 * code before asking the system.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace keelmend::platform {

ErrorCode LastErrorCode() { return errno; }

std::string ErrorText(ErrorCode code) {
  if (code == kErrorNotAFile) return "Not a regular file";
  // std::strerror may share one buffer between threads; copy under a lock.
  static std::mutex mutex;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const char* message = std::strerror(code);
    text = message ? message : "";
  }
  // Trailing line breaks and spaces are trimmed; if nothing is left, the text falls back to
  // "Unknown error" and the number.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

}  // namespace keelmend::platform
