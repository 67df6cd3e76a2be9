#include "engine/raw_inflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace keelmend {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // ISA-L takes 64-bit lengths; this keeps the loop honest on any platform.
  while (size > 0) {
    const std::size_t piece =
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max());
    crc = crc32_gzip_refl(crc, p, piece);
    p += piece;
    size -= piece;
  }
  return crc;
}

struct RawInflater::State {
  inflate_state isal;
};

RawInflater::RawInflater() : state_(std::make_unique<State>()) {
  isal_inflate_init(&state_->isal);
  state_->isal.crc_flag = ISAL_DEFLATE;  // raw stream; the caller keeps its own CRC
  state_->isal.hist_bits = 15;           // the standard 32 KiB window
}

RawInflater::~RawInflater() = default;

void RawInflater::SetInput(const unsigned char* data, std::size_t size) {
  state_->isal.next_in = const_cast<unsigned char*>(data);
  state_->isal.avail_in = static_cast<std::uint32_t>(size);
  given_ += size;
}

std::size_t RawInflater::InputLeft() const {
  // ISA-L reads ahead a few bytes into its bit buffer; once the stream has
  // ended, the whole bytes still in that buffer lie after the stream.
  const std::size_t buffered =
      ended_ ? static_cast<std::size_t>(state_->isal.read_in_length / 8) : 0;
  return state_->isal.avail_in + buffered;
}

RawInflater::Status RawInflater::Inflate(unsigned char* out, std::size_t capacity,
                                         std::size_t& produced) {
  produced = 0;
  if (ended_) return Status::kEnded;
  inflate_state& s = state_->isal;
  s.next_out = out;
  s.avail_out = static_cast<std::uint32_t>(
      std::min<std::size_t>(capacity, std::numeric_limits<std::uint32_t>::max()));
  const std::uint32_t room = s.avail_out;
  for (;;) {
    const std::uint32_t inBefore = s.avail_in;
    const std::uint32_t outBefore = s.avail_out;
    const int rc = isal_inflate(&s);
    produced = room - s.avail_out;
    if (rc < 0) break;
    if (s.block_state == ISAL_BLOCK_FINISH) {
      ended_ = true;
      produced_ += produced;
      return Status::kEnded;
    }
    if (s.avail_out == 0) {
      produced_ += produced;
      return Status::kOutputFull;
    }
    if (s.avail_in == 0) {
      produced_ += produced;
      return Status::kNeedsInput;
    }
    if (s.avail_in == inBefore && s.avail_out == outBefore) break;  // stuck
  }
  produced_ += produced;
  return Status::kCorrupt;
}

}  // namespace keelmend
