// Chunked raw deflate: whatever the chunking and the number of threads, the
// output is one raw deflate stream that inflates back to the input, with the
// input's CRC-32.
#include "engine/parallel_deflate.h"

#include <gtest/gtest.h>

#include "support/zip_fixture.h"
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <vector>

namespace keelmend {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kChunk = 32768;  // the smallest chunk, to cross many borders cheaply

// Input that serves bytes from a vector it refers to, so the vector must outlive it. Once the
// offset has reached failAfter, every Read returns nullopt. A read that starts below that point
// still completes in full, and at the end of the data Read returns 0.
class VectorInput final : public DeflateInput {
 public:
  explicit VectorInput(const Bytes& data, std::size_t failAfter = SIZE_MAX)
      : data_(data), failAfter_(failAfter) {}
  std::optional<std::size_t> Read(std::span<unsigned char> buffer) override {
    if (offset_ >= failAfter_) return std::nullopt;
    const std::size_t n = std::min(buffer.size(), data_.size() - offset_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer.begin());
    offset_ += n;
    return n;
  }
  std::size_t Offset() const { return offset_; }

 private:
  const Bytes& data_;
  std::size_t offset_ = 0;
  std::size_t failAfter_;
};

// Collects writes in memory; a write that would take the total past capacity returns false and
// adds nothing.
class VectorOutput final : public DeflateOutput {
 public:
  explicit VectorOutput(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  bool Write(std::span<const unsigned char> bytes) override {
    if (bytes_.size() + bytes.size() > capacity_) return false;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t capacity_;
};

// Returns nullopt when the fixture's inflater fails, otherwise the inflated bytes.
std::optional<Bytes> RawInflate(const Bytes& stream) {
  const auto text = test::InflateWhole(
      std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

// The reference compressor: one deflate call at level 8, with windowBits -15 for a raw stream with
// no header or trailer, and memLevel 8. The buffer is deflateBound plus slack, so Z_FINISH
// completes in one call.
Bytes SingleCallDeflate(const Bytes& data) {
  z_stream zs{};
  deflateInit2(&zs, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Text with repeats that reach across chunk borders.
Bytes Text(std::size_t size) {
  // A fixed seed gives every thread count the same input. Three thousand possible words repeat at
  // short distances, so matches reach across chunk borders.
  std::mt19937 random(5);
  Bytes out;
  while (out.size() < size) {
    const std::string word = "record" + std::to_string(random() % 3000) + ";";
    out.insert(out.end(), word.begin(), word.end());
  }
  // Cuts the last word so the size is exact.
  out.resize(size);
  return out;
}

std::uint32_t Crc(const Bytes& data) {
  // crc32 started from 0 gives the standard CRC-32 of the whole buffer.
  return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

TEST(ParallelDeflateTest, RoundTripsAtEveryChunkBorderWithAnyThreadCount) {
  // The sizes are empty, one byte, one short of a chunk, exactly one, one over, two chunks, three
  // and a half, and nine chunks.
  const std::size_t sizes[] = {0,          1,          kChunk - 1,     kChunk,
                               kChunk + 1, 2 * kChunk, 7 * kChunk / 2, 9 * kChunk};
  for (std::size_t size : sizes) {
    const Bytes input = Text(size);
    std::optional<Bytes> firstStream;
    for (unsigned threads : {1u, 2u, 3u}) {
      VectorInput in(input);
      VectorOutput out;
      // The options are level, threads and chunk size in that order; level 42 is the one rejected
      // further down.
      const DeflateOutcome outcome = DeflateRawStream(in, out, {8, threads, kChunk});
      ASSERT_EQ(outcome.status, DeflateStatus::kOk) << size << " bytes, " << threads << " threads";
      EXPECT_EQ(outcome.bytesIn, size);
      EXPECT_EQ(outcome.bytesOut, out.bytes().size());
      EXPECT_EQ(outcome.crc, Crc(input)) << size;
      const auto inflated = RawInflate(out.bytes());
      ASSERT_TRUE(inflated.has_value()) << size << " bytes, " << threads << " threads";
      EXPECT_EQ(*inflated, input) << size << " bytes, " << threads << " threads";
      if (!firstStream) firstStream = out.bytes();
      // All three thread counts must give the same stream, byte for byte.
      EXPECT_EQ(out.bytes(), *firstStream) << "the stream depends on the thread count, " << size;
    }
  }
}

// A chunk four times the largest input puts the whole input in one chunk. The output must then
// match the single-call reference byte for byte, the empty input included.
TEST(ParallelDeflateTest, OneChunkGivesWhatASingleDeflateCallGives) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kChunk}) {
    const Bytes input = Text(size);
    VectorInput in(input);
    VectorOutput out;
    ASSERT_EQ(DeflateRawStream(in, out, {8, 2, 4 * kChunk}).status, DeflateStatus::kOk);
    EXPECT_EQ(out.bytes(), SingleCallDeflate(input)) << size;
  }
}

// Sixteen chunks must stay below the single-stream size plus 2% (single / 50). That fails if each
// chunk starts without the data before it as history.
TEST(ParallelDeflateTest, DictionaryKeepsCompressionCloseToOneStream) {
  const Bytes input = Text(16 * kChunk);
  VectorInput in(input);
  VectorOutput out;
  ASSERT_EQ(DeflateRawStream(in, out, {8, 2, kChunk}).status, DeflateStatus::kOk);
  const std::size_t single = SingleCallDeflate(input).size();
  EXPECT_LT(out.bytes().size(), single + single / 50) << "chunks compress as if without history";
}

// Notes, at every write, how far the input has been read by then.
class ReadAheadProbe final : public DeflateOutput {
 public:
  // Keeps a reference to the input so each write can note its offset.
  explicit ReadAheadProbe(const VectorInput& input) : input_(input) {}
  bool Write(std::span<const unsigned char>) override {
    offsetAtWrite.push_back(input_.Offset());
    return true;
  }
  std::vector<std::size_t> offsetAtWrite;

 private:
  const VectorInput& input_;
};

// However long the input, only a few chunks are held at any time: the
// reading stays at most two chunks per thread ahead of the writing.
TEST(ParallelDeflateTest, ReadsOnlyAFewChunksAheadOfTheOutput) {
  constexpr std::size_t kChunks = 40;
  const Bytes input = Text(kChunks * kChunk);
  for (unsigned threads : {1u, 2u, 3u}) {
    VectorInput in(input);
    ReadAheadProbe out(in);
    ASSERT_EQ(DeflateRawStream(in, out, {8, threads, kChunk}).status, DeflateStatus::kOk);
    // Forty chunks give forty data writes plus a closing empty one.
    ASSERT_EQ(out.offsetAtWrite.size(), kChunks + 1)
        << "one write per chunk and the empty last one";
    for (std::size_t k = 0; k < out.offsetAtWrite.size(); ++k) {
      // With 2 threads, write 0 may come after at most 1 + 4 = 5 chunks have been read, that is
      // 163840 bytes.
      EXPECT_LE(out.offsetAtWrite[k], (k + 1 + 2 * threads) * kChunk)
          << "write " << k << " with " << threads << " threads";
    }
  }
}

TEST(ParallelDeflateTest, ReportsReadAndWriteFailures) {
  const Bytes input = Text(5 * kChunk);
  {
    // Reading fails once two of the five chunks are read.
    VectorInput in(input, 2 * kChunk);
    VectorOutput out;
    EXPECT_EQ(DeflateRawStream(in, out, {8, 2, kChunk}).status, DeflateStatus::kReadFailed);
  }
  {
    VectorInput in(input);
    // Five chunks of text compress to far more than 100 bytes, so a write must overflow.
    VectorOutput out(100);
    EXPECT_EQ(DeflateRawStream(in, out, {8, 2, kChunk}).status, DeflateStatus::kWriteFailed);
  }
  {
    VectorInput in(input);
    VectorOutput out;
    // Level 42 lies outside zlib's levels 0 to 9.
    EXPECT_EQ(DeflateRawStream(in, out, {42, 2, kChunk}).status, DeflateStatus::kCompressorFailed);
  }
}

}  // namespace
}  // namespace keelmend
