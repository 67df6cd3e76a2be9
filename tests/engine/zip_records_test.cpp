// engine/zip_records: the one declaration of the ZIP records. Known bytes
// pin the field offsets; round trips show that encoders and decoders agree
// on every record.
#include "engine/zip_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keelmend::zip {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies the string's bytes into a byte vector, embedded NULs included.
Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A local header as another writer lays it out, field by field.
TEST(ZipRecords, LocalHeaderFieldsSitAtTheirOffsets) {
  // Passing the length keeps the embedded zero bytes, which a C-string constructor would stop at.
  const Bytes raw =
      FromString(std::string("PK\x03\x04"
                             "\x14\x00"          // version needed 20
                             "\x08\x08"          // flags 0x0808
                             "\x08\x00"          // deflated
                             "\x21\x5A"          // time
                             "\x64\x38"          // date
                             "\x78\x56\x34\x12"  // CRC
                             "\x10\x00\x00\x00"  // compressed 16
                             "\x20\x00\x00\x01"  // uncompressed 0x01000020
                             "\x0B\x00"          // name length 11
                             "\x11\x00",         // extra length 17
                             LocalHeaderLayout::kSize));
  ASSERT_TRUE(HasSignature(raw.data(), kLocalHeaderSignature));
  const LocalHeader h = DecodeLocalHeader(raw.data());
  EXPECT_EQ(h.versionNeeded, 20);
  EXPECT_EQ(h.flags, 0x0808);
  EXPECT_EQ(h.method, kMethodDeflated);
  // Fields are little-endian, so the bytes 21 5A read as 0x5A21.
  EXPECT_EQ(h.dosTime, 0x5A21);
  EXPECT_EQ(h.dosDate, 0x3864);
  EXPECT_EQ(h.crc, 0x12345678u);
  EXPECT_EQ(h.compressedSize, 16u);
  EXPECT_EQ(h.uncompressedSize, 0x01000020u);
  EXPECT_EQ(h.nameLength, 11);
  EXPECT_EQ(h.extraLength, 17);
  Bytes again;
  AppendLocalHeader(again, h);
  // Encoding the decoded header must reproduce the exact input bytes, so encoder and decoder agree
  // on every offset.
  EXPECT_EQ(again, raw);
}

TEST(ZipRecords, EveryRecordRoundTripsAtItsFixedSize) {
  CentralHeader c;
  c.versionMadeBy = 0x0B17;
  c.flags = kFlagUtf8Name | kFlagMaxCompression;
  c.method = kMethodDeflated;
  c.dosTime = 0x1234;
  c.dosDate = 0x5678;
  c.crc = 0xCAFEBABE;
  // The ZIP64 marker value passes through as an ordinary number, because encoding does not
  // interpret it.
  c.compressedSize = 0xFFFFFFFF;
  c.uncompressedSize = 7;
  c.nameLength = 3;
  c.extraLength = 9;
  c.commentLength = 2;
  c.diskNumberStart = 1;
  c.internalAttributes = 1;
  c.externalAttributes = 0x81A40020;
  c.localHeaderOffset = 0x7FFFFFFE;
  Bytes central;
  AppendCentralHeader(central, c);
  ASSERT_EQ(central.size(), CentralHeaderLayout::kSize);
  EXPECT_TRUE(HasSignature(central.data(), kCentralHeaderSignature));
  const CentralHeader c2 = DecodeCentralHeader(central.data());
  EXPECT_EQ(c2.versionMadeBy, c.versionMadeBy);
  EXPECT_EQ(c2.flags, c.flags);
  EXPECT_EQ(c2.crc, c.crc);
  EXPECT_EQ(c2.compressedSize, c.compressedSize);
  EXPECT_EQ(c2.commentLength, c.commentLength);
  EXPECT_EQ(c2.externalAttributes, c.externalAttributes);
  EXPECT_EQ(c2.localHeaderOffset, c.localHeaderOffset);

  // The field order follows from the expected bytes below. It is: the two disk numbers, entries on
  // this disk, entries in total, directory size, directory offset, then comment length.
  const EndRecord e{0, 0, 65535, 65535, 0x1000, 0x7FFF0000, 0};
  Bytes end;
  AppendEndRecord(end, e);
  ASSERT_EQ(end.size(), EndRecordLayout::kSize);
  // In the expected bytes, each 65535 is FF FF, 0x1000 is 00 10 00 00, and 0x7FFF0000 is 00 00 FF
  // 7F.
  EXPECT_EQ(end, FromString(std::string(
                     "PK\x05\x06\0\0\0\0\xFF\xFF\xFF\xFF\0\x10\0\0\0\0\xFF\x7F\0\0", 22)));
  EXPECT_EQ(DecodeEndRecord(end.data()).centralOffset, 0x7FFF0000u);

  Zip64EndRecord z;
  z.entriesOnDisk = z.entriesTotal = 70000;
  z.centralSize = 0x1'0000'0000ull;
  z.centralOffset = 0x2'0000'0010ull;
  Bytes zip64;
  AppendZip64EndRecord(zip64, z);
  ASSERT_EQ(zip64.size(), Zip64EndRecordLayout::kSize);
  const Zip64EndRecord z2 = DecodeZip64EndRecord(zip64.data());
  // The test never sets recordSize, yet it reads back as 44.
  EXPECT_EQ(z2.recordSize, 44u);
  EXPECT_EQ(z2.entriesTotal, 70000u);
  EXPECT_EQ(z2.centralSize, z.centralSize);
  EXPECT_EQ(z2.centralOffset, z.centralOffset);

  Bytes locator;
  // The middle value is the ZIP64 end record's offset: 0x2'0000'0010 + 0x1'0000'0000 =
  // 0x3'0000'0010.
  AppendZip64Locator(locator, {0, 0x2'0000'0010ull + 0x1'0000'0000ull, 1});
  ASSERT_EQ(locator.size(), Zip64LocatorLayout::kSize);
  EXPECT_TRUE(HasSignature(locator.data(), kZip64LocatorSignature));
  EXPECT_EQ(DecodeZip64Locator(locator.data()).endRecordOffset, 0x3'0000'0010ull);
}

TEST(ZipRecords, DataDescriptorWithAndWithoutSignature) {
  std::string signed32, bare;
  // The signed form begins with the descriptor signature, and the bare form is the same three
  // fields without it.
  AppendDataDescriptor(signed32, 0xDEADBEEF, 100, 250);
  AppendDataDescriptor(bare, 0xDEADBEEF, 100, 250, /*withSignature=*/false);
  ASSERT_EQ(signed32.size(), DataDescriptorLayout::kSize);
  ASSERT_EQ(bare.size(), DataDescriptorLayout::kUnsignedSize);
  const auto* s = reinterpret_cast<const unsigned char*>(signed32.data());
  EXPECT_TRUE(HasSignature(s, kDataDescriptorSignature));
  const DataDescriptor a = DecodeDataDescriptor(s);
  const DataDescriptor b =
      DecodeUnsignedDataDescriptor(reinterpret_cast<const unsigned char*>(bare.data()));
  // Both forms must decode to the same CRC and sizes.
  for (const DataDescriptor& d : {a, b}) {
    EXPECT_EQ(d.crc, 0xDEADBEEFu);
    EXPECT_EQ(d.compressedSize, 100u);
    EXPECT_EQ(d.uncompressedSize, 250u);
  }
  // ZIP64 sizes: 8 bytes each after the CRC.
  std::string wide;
  // Hand-built 64-bit form: signature, CRC, then each size in 8 bytes, 4 + 4 + 8 + 8 = 24 bytes.
  AppendLe32(wide, kDataDescriptorSignature);
  AppendLe32(wide, 1);
  AppendLe64(wide, 0x1'0000'0001ull);
  AppendLe64(wide, 0x2'0000'0002ull);
  ASSERT_EQ(wide.size(), DataDescriptorLayout::kSize64);
  const DataDescriptor w =
      DecodeDataDescriptor64(reinterpret_cast<const unsigned char*>(wide.data()));
  EXPECT_EQ(w.compressedSize, 0x1'0000'0001ull);
  EXPECT_EQ(w.uncompressedSize, 0x2'0000'0002ull);
}

TEST(ZipRecords, FindExtraBlockWalksTheBlocksAndStopsAtABrokenOne) {
  Bytes timestamp;
  // A block is a 2-byte id, a 2-byte data length, then that many data bytes; here there are 5.
  AppendLe16(timestamp, kExtendedTimestampId);
  AppendLe16(timestamp, 5);
  timestamp.insert(timestamp.end(), {7, 1, 2, 3, 4});
  Bytes zip64;
  // A single 64-bit value makes a ZIP64 block with 8 data bytes.
  AppendZip64Extra(zip64, 0x1'0000'0000ull, std::nullopt, std::nullopt);
  Bytes both = timestamp;
  both.insert(both.end(), zip64.begin(), zip64.end());
  Bytes cut = both;
  cut.pop_back();  // the ZIP64 block claims one byte more than is there

  const struct {
    const char* what;
    Bytes extra;
    std::uint16_t id;
    std::optional<std::size_t> size;  // of the block's data; nullopt: not found
  } cases[] = {
      {"second block", both, kZip64ExtraId, 8},
      {"first block", both, kExtendedTimestampId, 5},
      {"absent id", timestamp, kZip64ExtraId, std::nullopt},
      {"block running past the end", cut, kZip64ExtraId, std::nullopt},
      {"empty field", {}, kZip64ExtraId, std::nullopt},
      {"three stray bytes", {1, 0, 0}, kZip64ExtraId, std::nullopt},
  };
  // A block whose declared length runs past the end counts as not found, even when its id matches.
  // Fewer than 4 bytes cannot hold a block header at all.
  for (const auto& c : cases) {
    const auto block = FindExtraBlock(c.extra, c.id);
    ASSERT_EQ(block.has_value(), c.size.has_value()) << c.what;
    if (block) {
      EXPECT_EQ(block->size(), *c.size) << c.what;
    }
  }
}

// Only the saturated fields of the header are in the block, in a fixed order.
TEST(ZipRecords, Zip64ExtraFillsOnlyTheSaturatedFields) {
  // Two fields hold the marker, so the block must supply exactly those two values, uncompressed
  // size first and offset second. compressedSize stays the header's own value.
  CentralHeader h;
  h.uncompressedSize = kZip64Marker32;
  h.compressedSize = 500;
  h.localHeaderOffset = kZip64Marker32;
  Bytes block;
  // Only the values given are written, here two of them, so the block has 16 data bytes.
  AppendZip64Extra(block, 0x5'0000'0000ull, std::nullopt, 0x1'2345'6789ull);
  const auto data = FindExtraBlock(block, kZip64ExtraId);
  ASSERT_TRUE(data);
  Zip64Extra values;
  ASSERT_TRUE(ApplyZip64Extra(*data, h, values));
  EXPECT_EQ(values.uncompressedSize, 0x5'0000'0000ull);
  // 500 is not saturated, so it is taken from the header unchanged.
  EXPECT_EQ(values.compressedSize, 500u);
  EXPECT_EQ(values.localHeaderOffset, 0x1'2345'6789ull);

  h.diskNumberStart = kZip64Marker16;  // a fourth value the block does not hold
  // A saturated disk number asks for 4 more bytes than the 16 present, so the block is judged too
  // short.
  EXPECT_FALSE(ApplyZip64Extra(*data, h, values));
  h.diskNumberStart = 0;
  h.compressedSize = kZip64Marker32;  // a third 8-byte value: too short as well
  // With compressedSize saturated as well, three 8-byte values need 24 bytes, but only 16 are
  // present.
  EXPECT_FALSE(ApplyZip64Extra(*data, h, values));
}

}  // namespace
}  // namespace keelmend::zip
