// Writing an entry's inflated bytes while the next ones are inflated.
//
// Inflating one deflate stream cannot be split, but taking the CRC-32 of what
// came out and writing it to the work file can run beside it. For a large
// entry a second thread does that: the inflating side fills one of a few
// buffers, hands it over and goes on with the next. A small entry is not
// worth a thread: then each buffer is checked and written at once, in the
// same calls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file_io.h"

namespace keelmend {

class WriteBehind {
 public:
  // Buffers of `bufferSize` bytes; a thread of its own when `threaded`.
  WriteBehind(platform::OutputFile& out, std::size_t bufferSize, bool threaded);
  // Waits until every buffer handed over is written.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The buffer to fill next (waits while every buffer is still being
  // written). Its size is bufferSize().
  unsigned char* Buffer();
  std::size_t bufferSize() const { return bufferSize_; }

  // Hands over the first `n` bytes of the buffer last returned. False once a
  // write has failed (the bytes are then not written).
  bool Submit(std::size_t n);

  // Waits for every write; the CRC-32 of all bytes written, and false with
  // the error when a write failed.
  bool Finish(std::uint32_t& crc, platform::ErrorCode& error);

 private:
  void Run();
  void WriteOne(const unsigned char* data, std::size_t n);

  platform::OutputFile& out_;
  std::size_t bufferSize_;
  std::vector<std::unique_ptr<unsigned char[]>> buffers_;
  std::vector<std::size_t> sizes_;
  std::uint64_t submitted_ = 0;  // buffers handed over
  std::uint64_t written_ = 0;    // buffers written (or passed over after a failure)
  bool closing_ = false;
  bool failed_ = false;
  platform::ErrorCode error_ = 0;
  std::uint32_t crc_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

}  // namespace keelmend
