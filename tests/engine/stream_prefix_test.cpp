/*
 * Checks the recovery of a readable front part from a damaged deflated entry. Each test builds a
 * one-entry archive with the zip fixture, then may cut or overwrite the built bytes. `Capture`
 * then fills a `SalvagedEntry` from what the builder reported, opens the archive and a "front"
 * output file, and runs `CaptureInflatedPrefix`. It reads back what was written, so each test can
 * compare the returned `StreamPrefix` with the bytes that actually reached disk.
 */
#include "engine/stream_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/salvage_scan.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

// The front part captured from `bytes` (an archive whose one entry was built
// as `info`), or nothing usable.
struct Captured {
  StreamPrefix prefix;
  std::string bytes;
};

// Only the name, method, data offset and both sizes are copied into the entry; the CRC is left
// unset. The output is closed before it is read back, so the returned bytes are everything the
// capture wrote.
Captured Capture(const test::TempDir& dir, const std::string& archive,
                 const test::ZipEntryInfo& info) {
  test::WriteFileBytes(dir / "a.odb", archive);
  SalvagedEntry entry;
  entry.name = info.name;
  entry.method = info.method;
  entry.dataOffset = info.dataOffset;
  entry.compressedSize = info.compressedSize;
  entry.uncompressedSize = info.uncompressedSize;
  platform::InputFile in;
  platform::OutputFile out;
  EXPECT_TRUE(in.Open(dir / "a.odb", nullptr));
  EXPECT_TRUE(out.Create(dir / "front", nullptr));
  Captured c;
  c.prefix = CaptureInflatedPrefix(in, entry, out);
  out.Close(nullptr);
  c.bytes = test::ReadFileBytes(dir / "front");
  return c;
}

// Cut and zeroed compressed data give a front part of the entry's own bytes;
// the zeros and everything after them are never inflated.
TEST(StreamPrefix, CutOrZeroedDataGivesTheEntrysOwnFrontPart) {
  const std::string content = test::TextBytes(400000, 7);
  struct Case {
    const char* what;
    bool cut;   // truncate the file there (else: 64 zero bytes there)
    double at;  // share of the compressed data
  };
  for (const Case c :
       {Case{"cut at a third", true, 0.33}, Case{"cut near the end", true, 0.97},
        Case{"zeros at a quarter", false, 0.25}, Case{"zeros at two thirds", false, 0.66}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::ZipBuilder zip;
    const test::ZipEntryInfo info = zip.AddDeflated("database/firebird.fbk", content);
    std::string bytes = zip.Bytes();
    // The damage point is a share of the compressed data measured from its start. For example,
    // 0.25 of a 10000-byte stream lands 2500 bytes past `dataOffset`.
    const std::size_t at = info.dataOffset + static_cast<std::size_t>(info.compressedSize * c.at);
    if (c.cut)
      test::Truncate(bytes, at);
    else
      test::Overwrite(bytes, at, std::string(64, '\0'));
    const Captured got = Capture(dir, bytes, info);
    ASSERT_TRUE(got.prefix.usable) << got.prefix.why;
    // The reported count must equal the written file. It must hold more than half the bytes before
    // the damage share but fewer than the whole content, and it must match the content's own front
    // byte for byte.
    EXPECT_EQ(got.prefix.bytes, got.bytes.size());
    EXPECT_GT(got.bytes.size(), content.size() * c.at / 2);
    EXPECT_LT(got.bytes.size(), content.size());
    EXPECT_EQ(content.compare(0, got.bytes.size(), got.bytes), 0);
  }
}

TEST(StreamPrefix, NothingIsTrustedWhenTheDamageCannotBeLocated) {
  const std::string content = test::TextBytes(100000, 3);
  test::TempDir dir;
  {
    SCOPED_TRACE("the whole stream is there: damage lies elsewhere in it");
    test::ZipBuilder zip;
    const test::ZipEntryInfo info = zip.AddDeflated("f", content);
    const Captured got = Capture(dir, zip.Bytes(), info);
    EXPECT_FALSE(got.prefix.usable);
    EXPECT_FALSE(got.prefix.why.empty());
  }
  {
    SCOPED_TRACE("stored data");
    test::ZipBuilder zip;
    const test::ZipEntryInfo info = zip.AddStored("f", content);
    std::string bytes = zip.Bytes();
    test::Truncate(bytes, info.dataOffset + 5000);
    const Captured got = Capture(dir, bytes, info);
    EXPECT_FALSE(got.prefix.usable);
    // Stored entries give no front part: not a single byte is written.
    EXPECT_TRUE(got.bytes.empty());
  }
  {
    SCOPED_TRACE("an invalid block type right at the start");
    test::ZipBuilder zip;
    test::ZipEntryOptions o;
    // A first byte of 0x07 sets the final-block bit and block type 3, so the stream is invalid
    // from its very first block.
    o.rawData = std::string("\x07\xff\xff\xff", 4) + test::RandomBytes(2000, 5);
    const test::ZipEntryInfo info = zip.Add("f", content, o);
    const Captured got = Capture(dir, zip.Bytes(), info);
    EXPECT_FALSE(got.prefix.usable);
  }
}

}  // namespace
}  // namespace keelmend
