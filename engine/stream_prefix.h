// The trustworthy front part of a damaged deflated entry.
//
// When an entry's compressed data is cut short, everything it inflates to
// is the entry's own data. When a block of it was overwritten with zeros,
// the data before the first run of zero bytes is still the entry's own; what
// inflates from the zeros onwards may be garbage before the inflater notices.
// So the compressed data is read only up to the first run of
// kZeroRunLength zero bytes (a length deflate output practically never
// holds; when it does, only some of the front part is lost) and up to the
// end of the source file. The front part is usable when that inflates
// without an error and without reaching the stream's end; a stream that
// ends there, or an inflate error, means damage that cannot be located, and
// nothing is trusted.
#pragma once

#include <cstdint>
#include <string>

#include "engine/salvage_scan.h"
#include "platform/file_io.h"

namespace keelmend {

inline constexpr std::uint64_t kZeroRunLength = 8;

struct StreamPrefix {
  bool usable = false;      // `bytes` bytes of the entry's own data were written
  std::uint64_t bytes = 0;  // bytes written to the output
  std::string why;          // when not usable: what was found, in English
};

// Inflates the trustworthy front part of `entry` (method 8) from `source`
// into `out`. Never throws; a write error makes the result unusable.
StreamPrefix CaptureInflatedPrefix(const platform::InputFile& source, const SalvagedEntry& entry,
                                   platform::OutputFile& out);

}  // namespace keelmend
