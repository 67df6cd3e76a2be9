/*
 * Inflates the front part of a damaged raw-deflate entry into an output file, stopping before the
 * first run of zero bytes in its compressed data. AvailableInput bounds the compressed bytes by
 * the recorded size and the end of the file. TrustedInput reads that range once to find where the
 * zeros begin. CaptureInflatedPrefix then reads the trusted range a second time and feeds it
 * through zlib, writing each output chunk as it comes. The scan and the inflate share one input
 * buffer, so the scan must finish before inflating starts.
 */
#include "engine/stream_prefix.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace keelmend {
namespace {

constexpr std::size_t kInChunk = 64 * 1024;
constexpr std::size_t kOutChunk = 256 * 1024;

// How many bytes of compressed data at `offset` exist in the source: the
// entry's compressed size when known, never past the end of the file.
std::uint64_t AvailableInput(const platform::InputFile& source, const SalvagedEntry& entry) {
  // An offset at or past the end leaves no input, and the trusted length then becomes 0.
  if (entry.dataOffset >= source.Size()) return 0;
  const std::uint64_t inFile = source.Size() - entry.dataOffset;
  // A compressedSize of 0 is taken as unknown, so everything up to the end of the file counts. For
  // example, a recorded 10,000 bytes at offset 1,000 in a 5,000-byte file gives 4,000.
  return entry.compressedSize == 0 ? inFile : std::min<std::uint64_t>(entry.compressedSize, inFile);
}

// The number of compressed bytes before the first run of kZeroRunLength
// zero bytes (or `available` when there is none); -1 on a read error.
std::int64_t TrustedInput(const platform::InputFile& source, std::uint64_t offset,
                          std::uint64_t available, unsigned char* buffer) {
  std::uint64_t run = 0;
  for (std::uint64_t done = 0; done < available;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kInChunk, available - done));
    const std::int64_t got = source.ReadAt(offset + done, buffer, want);
    // A read of 0 bytes (the file ends early) ends the scan with what was seen so far; only a
    // negative read is an error.
    if (got <= 0) return got < 0 ? -1 : static_cast<std::int64_t>(done);
    for (std::int64_t i = 0; i < got; ++i) {
      run = buffer[i] == 0 ? run + 1 : 0;
      // The run counter carries across chunks. The result is where the run began: eight zeros
      // ending at index 20 of the first chunk give 0 + 21 - 8 = 13, the first zero byte.
      if (run == kZeroRunLength) return static_cast<std::int64_t>(done + i + 1 - run);
    }
    done += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(available);
}

}  // namespace

StreamPrefix CaptureInflatedPrefix(const platform::InputFile& source, const SalvagedEntry& entry,
                                   platform::OutputFile& out) {
  StreamPrefix result;
  if (entry.method != 8) {
    result.why = "it is not deflated";
    return result;
  }
  std::unique_ptr<unsigned char[]> in(new unsigned char[kInChunk]);
  std::unique_ptr<unsigned char[]> outBuf(new unsigned char[kOutChunk]);
  const std::int64_t trusted =
      TrustedInput(source, entry.dataOffset, AvailableInput(source, entry), in.get());
  if (trusted < 0) {
    result.why = "the source could not be read";
    return result;
  }
  z_stream zs{};
  // Negative window bits make zlib expect raw deflate data with no zlib header or trailer.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
    result.why = "the inflater could not be set up";
    return result;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(trusted);
  std::uint64_t fed = 0;
  int rc = Z_OK;
  bool outputFull = false;  // the last call filled the output: more may be pending
  while (rc == Z_OK || rc == Z_BUF_ERROR) {
    // New input is read only when the last chunk is used up and the last call left room in the
    // output. A full output buffer may mean zlib still holds output, so inflate runs again without
    // new input.
    if (zs.avail_in == 0 && !outputFull) {
      if (fed == total) break;  // every trusted byte inflated
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kInChunk, total - fed));
      const std::int64_t got = source.ReadAt(entry.dataOffset + fed, in.get(), want);
      if (got <= 0) {
        rc = Z_ERRNO;
        break;
      }
      fed += static_cast<std::uint64_t>(got);
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = outBuf.get();
    zs.avail_out = static_cast<uInt>(kOutChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t have = kOutChunk - zs.avail_out;
    outputFull = zs.avail_out == 0;
    if (have > 0 && !out.Write(outBuf.get(), have, nullptr)) {
      rc = Z_ERRNO;
      result.why = "the front part could not be written";
      break;
    }
    result.bytes += have;
    // Input is left but nothing was produced, so further calls would loop forever.
    if (rc == Z_BUF_ERROR && zs.avail_in != 0 && have == 0) break;  // no progress possible
  }
  inflateEnd(&zs);
  // Usable only when the trusted input ran out before the stream ended: Z_OK, or Z_BUF_ERROR with
  // every fed byte consumed. Z_STREAM_END falls to the else branch as untrusted.
  if (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_in == 0)) {
    result.usable = true;
  } else if (result.why.empty()) {
    result.why = rc == Z_STREAM_END ? "its stream ends but does not check out"
                                    : "its damage cannot be located in the compressed data";
  }
  return result;
}

}  // namespace keelmend
