/*
 * Checks the saved record of verified entries: entries and source details must survive a save and
 * a load, lookups must match whole names, and the later of two adds under one name must win. A
 * missing, truncated or padded record file must load as nothing. A file or source counts as
 * unchanged only while both its size and its modification time still match. Each test works in its
 * own temporary directory.
 */
#include "engine/verified_entries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/file_info.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;

// Only dataOffset varies between calls. The other fields get fixed values that differ from each
// other, so a field written to or read from another field's place breaks the comparisons.
VerifiedEntry Entry(std::uint64_t offset) {
  VerifiedEntry e;
  e.dataOffset = offset;
  e.compressedSize = 10;
  e.uncompressedSize = 20;
  e.crc = 0x12345678;
  e.packedCrc = 0x9ABCDEF0;
  e.method = 8;
  e.fileSize = 20;
  e.fileModifiedNs = -5;  // before 1970 is a time too
  return e;
}

TEST(VerifiedEntries, ARecordReadsBackAndALaterEntryOfOneNameWins) {
  test::TempDir dir("keelmend-verified");
  VerifiedEntries v;
  v.sourcePath = (dir.path() / "sales.odb").string();
  v.sourceSize = 1234;
  // All nine sub-second digits are nonzero, so a load that kept only seconds or microseconds would
  // fail.
  v.sourceModifiedNs = 1700000000123456789;
  v.Add("database/data", Entry(100));
  v.Add("content.xml", Entry(50));
  VerifiedEntry big = Entry(300);  // sizes and offsets past 4 GiB
  big.dataOffset = 0x2'0000'0123ull;
  big.compressedSize = 0x1'2345'6789ull;
  big.uncompressedSize = 0x3'0000'0001ull;
  big.fileSize = big.uncompressedSize;
  // This second Add of "database/data" replaces the first, so Find below must return big's values,
  // not those of Entry(100).
  v.Add("database/data", big);
  v.Add("Pictures/\xC3\xA4.png", Entry(7));
  // The record's path appends ".verified" to the whole file name rather than replacing its
  // extension.
  const fs::path path = VerifiedEntriesPath(dir.path() / "sales.odb0");
  EXPECT_EQ(path.filename(), "sales.odb0.verified");
  ASSERT_TRUE(v.Save(path));

  const auto loaded = VerifiedEntries::Load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->sourcePath, v.sourcePath);
  EXPECT_EQ(loaded->sourceSize, 1234u);
  EXPECT_EQ(loaded->sourceModifiedNs, 1700000000123456789);
  // The same checks run on the in-memory set and on the loaded copy, so lookup and persistence are
  // tested alike.
  for (const VerifiedEntries* r : {static_cast<const VerifiedEntries*>(&v), &*loaded}) {
    ASSERT_NE(r->Find("database/data"), nullptr);
    EXPECT_EQ(r->Find("database/data")->dataOffset, 0x2'0000'0123ull);
    EXPECT_EQ(r->Find("database/data")->compressedSize, 0x1'2345'6789ull);
    EXPECT_EQ(r->Find("database/data")->uncompressedSize, 0x3'0000'0001ull);
    EXPECT_EQ(r->Find("database/data")->fileSize, 0x3'0000'0001ull);
    ASSERT_NE(r->Find("Pictures/\xC3\xA4.png"), nullptr);
    EXPECT_EQ(r->Find("content.xml")->fileModifiedNs, -5);
    // "content" is a prefix of a stored name, and Find matches whole names only.
    EXPECT_EQ(r->Find("content"), nullptr);
    EXPECT_EQ(r->Find("mimetype"), nullptr);
  }
}

TEST(VerifiedEntries, DamagedOrMissingRecordsAreNoRecords) {
  test::TempDir dir("keelmend-verified");
  VerifiedEntries v;
  v.sourcePath = "/x/sales.odb";
  v.Add("content.xml", Entry(1));
  const fs::path path = dir.path() / "r.verified";
  ASSERT_TRUE(v.Save(path));
  const std::string whole = test::ReadFileBytes(path);
  EXPECT_FALSE(VerifiedEntries::Load(dir.path() / "missing.verified"));
  // Cuts at 0 bytes, 5 bytes, half and one byte short must each fail to load rather than give a
  // partial record.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    ASSERT_TRUE(test::WriteFileBytes(path, whole.substr(0, cut)));
    EXPECT_FALSE(VerifiedEntries::Load(path)) << "cut at " << cut;
  }
  // A single byte after the last entry also makes the load fail.
  ASSERT_TRUE(test::WriteFileBytes(path, whole + "x"));
  EXPECT_FALSE(VerifiedEntries::Load(path)) << "bytes after the last entry";
}

TEST(VerifiedEntries, AFileOrSourceCountsAsUnchangedOnlyWithItsSizeAndTime) {
  test::TempDir dir("keelmend-verified");
  const fs::path file = dir.path() / "data";
  ASSERT_TRUE(test::WriteFileBytes(file, "twenty bytes of data"));
  const auto info = platform::ReadFileInfo(file);
  ASSERT_TRUE(info);
  VerifiedEntry e = Entry(0);
  e.fileSize = info->size;
  e.fileModifiedNs = info->modifiedNanoseconds;
  EXPECT_TRUE(VerifiedEntries::FileUnchanged(file, e));

  VerifiedEntries v;
  v.sourcePath = file.string();
  v.sourceSize = info->size;
  v.sourceModifiedNs = info->modifiedNanoseconds;
  EXPECT_TRUE(v.SourceUnchanged());

  // The size stays at 20 bytes, so only the 1000 ns move of the time can make the checks report a
  // change.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::nanoseconds(1000));
  EXPECT_FALSE(VerifiedEntries::FileUnchanged(file, e)) << "a time that moved by a microsecond";
  EXPECT_FALSE(v.SourceUnchanged());
  // A file that does not exist never counts as unchanged.
  EXPECT_FALSE(VerifiedEntries::FileUnchanged(dir.path() / "gone", e));
}

}  // namespace
}  // namespace keelmend
