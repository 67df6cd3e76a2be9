#include "engine/write_behind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/raw_inflate.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

// Hands `bytes` to a writer in buffers of `fill` bytes at most.
bool WriteThrough(WriteBehind& writer, const std::string& bytes, std::size_t fill) {
  for (std::size_t at = 0; at < bytes.size(); at += fill) {
    const std::size_t n = std::min(fill, bytes.size() - at);
    std::memcpy(writer.Buffer(), bytes.data() + at, n);
    if (!writer.Submit(n)) return false;
  }
  return true;
}

// With a thread of its own or without, the file holds every byte in order
// and the CRC is that of all of them, also when the buffers are handed over
// faster than they are written and some are only partly filled.
TEST(WriteBehind, EveryByteArrivesInOrderWithItsCrc) {
  struct Case {
    const char* name;
    bool threaded;
    std::size_t bufferSize, fill, total;
  } cases[] = {
      {"inline", false, 4096, 4096, 100000},
      {"threaded, full buffers", true, 4096, 4096, 1000000},
      {"threaded, partly filled buffers", true, 4096, 1000, 300001},
      {"threaded, nothing written", true, 4096, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("keelmend-write-behind");
    const std::string bytes = test::RandomBytes(c.total, 7);
    platform::OutputFile out;
    ASSERT_TRUE(out.Create(dir.path() / "entry", nullptr));
    std::uint32_t crc = 1;
    platform::ErrorCode error = 0;
    {
      WriteBehind writer(out, c.bufferSize, c.threaded);
      EXPECT_TRUE(WriteThrough(writer, bytes, c.fill));
      EXPECT_TRUE(writer.Finish(crc, error));
    }
    ASSERT_TRUE(out.Close(nullptr));
    EXPECT_EQ(crc, Crc32(0, bytes.data(), bytes.size()));
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "entry"), bytes);
  }
}

// A full disk: the failure and its error come back, inline or threaded.
TEST(WriteBehind, AWriteFailureIsReportedWithItsError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    platform::OutputFile out;
    ASSERT_TRUE(out.Create("/dev/full", nullptr));
    WriteBehind writer(out, 4096, threaded);
    WriteThrough(writer, test::RandomBytes(50000, 3), 4096);
    std::uint32_t crc = 0;
    platform::ErrorCode error = 0;
    EXPECT_FALSE(writer.Finish(crc, error));
    EXPECT_NE(error, 0);
  }
}

}  // namespace
}  // namespace keelmend
