/*
 * Writes buffers that a producer fills, either at once or on a writer thread, and keeps a running
 * CRC-32 of what it writes. The buffers form a ring indexed by the submitted and written counters
 * modulo the buffer count. Buffer waits for a free slot, and Submit records the size and wakes the
 * writer. Finish, which the destructor also calls, signals closing and joins the thread.
 */
#include "engine/write_behind.h"

#include "engine/raw_inflate.h"

namespace keelmend {

namespace {
constexpr std::size_t kThreadedBuffers = 3;
}

WriteBehind::WriteBehind(platform::OutputFile& out, std::size_t bufferSize, bool threaded)
    : out_(out), bufferSize_(bufferSize) {
  const std::size_t count = threaded ? kThreadedBuffers : 1;
  for (std::size_t i = 0; i < count; ++i)
    buffers_.push_back(std::unique_ptr<unsigned char[]>(new unsigned char[bufferSize]));
  sizes_.assign(count, 0);
  if (threaded) writer_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
  std::uint32_t crc = 0;
  platform::ErrorCode error = 0;
  Finish(crc, error);
}

unsigned char* WriteBehind::Buffer() {
  std::unique_lock lock(mutex_);
  // A slot is free while fewer buffers are in flight than exist: with 3 buffers, 5 submitted and 2
  // written, the producer waits until one more is written.
  changed_.wait(lock, [this] { return submitted_ - written_ < buffers_.size(); });
  return buffers_[submitted_ % buffers_.size()].get();
}

bool WriteBehind::Submit(std::size_t n) {
  if (!writer_.joinable()) {
    // Unthreaded there is one buffer, written in this call, so both counters advance together and
    // Buffer never waits.
    WriteOne(buffers_[0].get(), n);
    ++submitted_;
    ++written_;
    return !failed_;
  }
  std::lock_guard lock(mutex_);
  sizes_[submitted_ % buffers_.size()] = n;
  ++submitted_;
  changed_.notify_all();
  return !failed_;
}

void WriteBehind::WriteOne(const unsigned char* data, std::size_t n) {
  if (failed_) return;
  // Buffers are written strictly in submission order by one thread or caller, so the CRC matches
  // the file's byte order.
  crc_ = Crc32(crc_, data, n);
  platform::ErrorCode error = 0;
  if (!out_.Write(data, n, &error)) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    error_ = error;
  }
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return written_ < submitted_ || closing_; });
    // On closing it returns only once the written counter has caught up, so every submitted buffer
    // is written before the join completes.
    if (written_ == submitted_) return;  // closing, and everything written
    const std::size_t index = written_ % buffers_.size();
    const std::size_t n = sizes_[index];
    // The lock is released during the write so the producer can fill and submit other buffers
    // meanwhile.
    lock.unlock();
    WriteOne(buffers_[index].get(), n);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

bool WriteBehind::Finish(std::uint32_t& crc, platform::ErrorCode& error) {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    writer_.join();
  }
  crc = crc_;
  error = error_;
  return !failed_;
}

}  // namespace keelmend
