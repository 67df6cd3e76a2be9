#include "engine/raw_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace keelmend {
namespace {

std::vector<unsigned char> Bytes(std::size_t size, unsigned seed) {
  std::vector<unsigned char> data(size);
  unsigned state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Half text-like runs, half noise: both literal and match paths.
    data[i] = (i / 64) % 2 ? static_cast<unsigned char>("abcabcabd"[i % 9])
                           : static_cast<unsigned char>(state >> 16);
  }
  return data;
}

std::vector<unsigned char> RawDeflate(const std::vector<unsigned char>& plain, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&zs, plain.size()) + 16);
  zs.next_in = const_cast<unsigned char*>(plain.data());
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Inflated {
  RawInflater::Status last = RawInflater::Status::kNeedsInput;
  std::vector<unsigned char> out;
  std::uint64_t consumed = 0;
  std::size_t inputLeft = 0;
};

// Feeds `packed` in pieces of `inChunk` bytes and drains into pieces of
// `outChunk` bytes, the way the scan and the extraction do.
Inflated InflateAll(const std::vector<unsigned char>& packed, std::size_t inChunk,
                    std::size_t outChunk) {
  Inflated r;
  RawInflater inflater;
  std::vector<unsigned char> out(outChunk);
  std::size_t fed = 0;
  for (;;) {
    if (inflater.InputLeft() == 0 && r.last != RawInflater::Status::kOutputFull) {
      if (fed == packed.size()) break;
      const std::size_t n = std::min(inChunk, packed.size() - fed);
      inflater.SetInput(packed.data() + fed, n);
      fed += n;
    }
    std::size_t have = 0;
    r.last = inflater.Inflate(out.data(), out.size(), have);
    r.out.insert(r.out.end(), out.begin(), out.begin() + static_cast<long>(have));
    if (r.last == RawInflater::Status::kEnded || r.last == RawInflater::Status::kCorrupt) break;
  }
  r.consumed = inflater.Consumed();
  r.inputLeft = inflater.InputLeft();
  EXPECT_EQ(inflater.Produced(), r.out.size());
  return r;
}

TEST(RawInflate, GivesBackTheBytesAndTheExactStreamLength) {
  struct Case {
    std::size_t size;
    int level;
    std::size_t inChunk;
    std::size_t outChunk;
  };
  const Case cases[] = {
      {0, 8, 1, 16},
      {1, 8, 7, 1},
      {100, 0, 3, 64},
      {70000, 8, 1, 4096},
      {70000, 1, 4096, 333},
      {3000000, 8, 256 * 1024, 1 << 20},
      {3000000, 6, 1 << 20, 4096},
  };
  // Bytes after the stream (a data descriptor, the next header) must not be
  // counted as part of it, however the input was cut into pieces.
  const std::string after = "PK\x07\x08 and the next header";
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " in " + std::to_string(c.inChunk) + " out " +
                 std::to_string(c.outChunk));
    const auto plain = Bytes(c.size, 7);
    auto packed = RawDeflate(plain, c.level);
    const std::size_t streamLength = packed.size();
    packed.insert(packed.end(), after.begin(), after.end());
    const Inflated r = InflateAll(packed, c.inChunk, c.outChunk);
    EXPECT_EQ(r.last, RawInflater::Status::kEnded);
    EXPECT_EQ(r.out, plain);
    EXPECT_EQ(r.consumed, streamLength);
  }
}

TEST(RawInflate, CorruptAndCutStreamsAreToldApart) {
  const auto plain = Bytes(200000, 3);
  const auto packed = RawDeflate(plain, 8);

  // Block type 3 does not exist.
  const std::vector<unsigned char> invalid = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(InflateAll(invalid, 8, 64).last, RawInflater::Status::kCorrupt);

  // A stream cut short wants more input and never claims to have ended.
  const std::vector<unsigned char> cut(packed.begin(), packed.begin() + packed.size() / 2);
  const Inflated r = InflateAll(cut, 4096, 4096);
  EXPECT_EQ(r.last, RawInflater::Status::kNeedsInput);
  EXPECT_LT(r.out.size(), plain.size());
  EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), plain.begin()));

  // A distance reaching before the start of the output.
  const std::vector<unsigned char> farBack = {0x63, 0x00, 0x42, 0x00,
                                              0x00};  // literal, then a match
  EXPECT_NE(InflateAll(farBack, 8, 64).last, RawInflater::Status::kEnded);
}

TEST(RawInflate, Crc32IsTheZipCrc) {
  const auto data = Bytes(1 << 20, 11);
  for (std::size_t offset : {0u, 1u, 3u, 17u}) {
    for (std::size_t size : {0u, 1u, 15u, 64u, 1000u, 1u << 19}) {
      const std::uint32_t expected =
          static_cast<std::uint32_t>(crc32(0, data.data() + offset, static_cast<uInt>(size)));
      EXPECT_EQ(Crc32(0, data.data() + offset, size), expected) << offset << " " << size;
      // Continued in two pieces.
      const std::size_t half = size / 2;
      EXPECT_EQ(
          Crc32(Crc32(0, data.data() + offset, half), data.data() + offset + half, size - half),
          expected);
    }
  }
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace
}  // namespace keelmend
