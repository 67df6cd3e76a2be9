// Raw deflate streams (RFC 1951, no zlib or gzip wrapper) inflated piece by
// piece, and the ZIP CRC-32 (reflected polynomial 0xEDB88320).
//
// Both run on ISA-L's vectorised code: measured on this kind of machine it
// inflates about twice as fast as zlib and computes the CRC about five times
// as fast, with the same results. Deflating stays with zlib (its level 8 is
// what the writer promises).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace keelmend {

// Continues `crc` (0 for the CRC of nothing) over `size` bytes at `data`.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// One raw deflate stream being inflated. Give input with SetInput whenever
// InputLeft() is 0, and call Inflate until it says the stream ended or is
// corrupt. Holds about 40 KiB of state; no other allocation.
class RawInflater {
 public:
  enum class Status {
    kNeedsInput,  // every byte given was used; the stream goes on
    kOutputFull,  // `out` is full; more output may be pending
    kEnded,       // the stream's final block is complete
    kCorrupt,     // the bytes are not a valid deflate stream
  };

  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  void SetInput(const unsigned char* data, std::size_t size);
  // Input given but not used. Once the stream ended, the bytes after its end.
  std::size_t InputLeft() const;

  // Inflates into `out` (up to `capacity` bytes); `produced` gets how many.
  Status Inflate(unsigned char* out, std::size_t capacity, std::size_t& produced);

  // Compressed bytes the stream took so far; exact once it ended.
  std::uint64_t Consumed() const { return given_ - InputLeft(); }
  // Bytes produced so far.
  std::uint64_t Produced() const { return produced_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t given_ = 0;
  std::uint64_t produced_ = 0;
  bool ended_ = false;
};

}  // namespace keelmend
