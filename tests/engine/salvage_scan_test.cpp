// The salvage scan, against files made with the zip fixture.
#include "engine/salvage_scan.h"
#include "engine/zip_records.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/error_text.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

using test::ZipBuilder;
using test::ZipEntryOptions;
using test::ZipMethod;

// Everything one `SalvageScan` call produces: its return value, the entries found, the recorded
// log lines with their colours, and the user notifications.
struct ScanResult {
  bool ok = false;
  std::vector<SalvagedEntry> entries;
  test::RecordingLog log;
  test::RecordingNotify notify;
};

// Fresh outputs on every call, so results never carry over between scans in one test.
ScanResult Scan(const std::filesystem::path& path, const StopQuery& stop = NeverStop()) {
  ScanResult r;
  r.ok = SalvageScan(path, r.entries, r.log, stop, r.notify);
  return r;
}

// Every call writes to the same "source.odb", so a loop can reuse one folder: each call replaces
// the previous bytes. A failed write is reported, but the scan still runs.
ScanResult ScanBytes(const test::TempDir& dir, const std::string& bytes,
                     const StopQuery& stop = NeverStop()) {
  const auto path = dir / "source.odb";
  EXPECT_TRUE(test::WriteFileBytes(path, bytes));
  return Scan(path, stop);
}

// A scan that runs to its end logs exactly these three lines, each ending in CRLF and coloured
// `kLogBlack`, even when nothing was found or a stop was asked for. The ASSERT leaves only this
// helper, not the calling test.
void ExpectThreeLines(const ScanResult& r, const std::filesystem::path& path) {
  ASSERT_EQ(r.log.lines.size(), 3u);
  EXPECT_EQ(r.log.lines[0].first, path.string() + " file is open....\r\n");
  EXPECT_EQ(r.log.lines[1].first, path.string() + " file is extracted....\r\n");
  EXPECT_EQ(r.log.lines[2].first, path.string() + " file is closed....\r\n");
  for (const auto& line : r.log.lines) EXPECT_EQ(line.second, kLogBlack);
}

// DOS dates hold year minus 1980 in bits 9–15, the month in bits 5–8 and the day in bits 0–4.
// Times hold the hour in bits 11–15, the minutes in bits 5–10 and the seconds halved in bits 0–4.
// The text is weekday, month name, two-digit day, then a 12-hour clock with AM/PM and a trailing
// space.
TEST(FormatDosDateTime, AfternoonOnTheTwelveHourClock) {
  // 14:05:00 on 4 March 2008.
  const std::uint16_t date = static_cast<std::uint16_t>(((2008 - 1980) << 9) | (3 << 5) | 4);
  const std::uint16_t time = static_cast<std::uint16_t>((14 << 11) | (5 << 5) | 0);
  EXPECT_EQ(FormatDosDateTime(date, time), "Tuesday, March 04, 2008 02:05:00 PM ");
}

// Hour 0 reads as 12 AM and hour 12 as 12 PM, and 29 February is accepted in a leap year.
TEST(FormatDosDateTime, MidnightNoonAndSeconds) {
  const std::uint16_t date = static_cast<std::uint16_t>(((2000 - 1980) << 9) | (1 << 5) | 1);
  EXPECT_EQ(FormatDosDateTime(date, 0), "Saturday, January 01, 2000 12:00:00 AM ");
  // The seconds field 29 is in two-second units, so it shows as 58 seconds.
  EXPECT_EQ(FormatDosDateTime(date, static_cast<std::uint16_t>((12 << 11) | (30 << 5) | 29)),
            "Saturday, January 01, 2000 12:30:58 PM ");
  const std::uint16_t leap = static_cast<std::uint16_t>(((2024 - 1980) << 9) | (2 << 5) | 29);
  // The shifts bind tighter than `|`, so this packs 23:59:00 without extra parentheses.
  EXPECT_EQ(FormatDosDateTime(leap, static_cast<std::uint16_t>(23 << 11 | 59 << 5)),
            "Thursday, February 29, 2024 11:59:00 PM ");
}

// Any field out of range gives empty text rather than a clamped or rolled-over date.
TEST(FormatDosDateTime, InvalidValuesGiveEmptyText) {
  const std::uint16_t good = static_cast<std::uint16_t>((28 << 9) | (3 << 5) | 4);
  EXPECT_EQ(FormatDosDateTime(0, 0), "");  // month 0, day 0
  EXPECT_EQ(FormatDosDateTime(static_cast<std::uint16_t>((28 << 9) | (13 << 5) | 1), 0), "");
  EXPECT_EQ(FormatDosDateTime(static_cast<std::uint16_t>((28 << 9) | (3 << 5) | 0), 0), "");
  // Year field 23 is 2003, not a leap year, so 29 February is refused.
  EXPECT_EQ(FormatDosDateTime(static_cast<std::uint16_t>((23 << 9) | (2 << 5) | 29), 0),
            "");  // 2003
  EXPECT_EQ(FormatDosDateTime(good, static_cast<std::uint16_t>(24 << 11)), "");
  EXPECT_EQ(FormatDosDateTime(good, static_cast<std::uint16_t>(60 << 5)), "");
  EXPECT_EQ(FormatDosDateTime(good, 30), "");  // 60 seconds
  // With every bit set, the month is 15, the day 31, the hour 31 and the minutes 63.
  EXPECT_EQ(FormatDosDateTime(0xFFFF, 0xFFFF), "");
}

// An empty file is a success with nothing to list and nothing to notify.
TEST(SalvageScan, ZeroByteFile) {
  test::TempDir dir;
  const auto r = ScanBytes(dir, "");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.entries.empty());
  EXPECT_TRUE(r.notify.messages.empty());
  ExpectThreeLines(r, dir / "source.odb");
}

// When the open fails, the scan logs no lines at all, not even "open". It sends exactly one
// notification, the platform's own text for the error.
TEST(SalvageScan, MissingFileNotifiesSystemTextAndFails) {
  test::TempDir dir;
  const auto r = Scan(dir / "missing.odb");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.log.lines.empty());
  ASSERT_EQ(r.notify.messages.size(), 1u);
  EXPECT_EQ(r.notify.messages[0], platform::ErrorText(ENOENT));
}

// A folder path fails with one notification; its wording is not checked.
TEST(SalvageScan, FolderIsNotAFile) {
  test::TempDir dir;
  const auto r = Scan(dir.path());
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.notify.messages.size(), 1u);
}

// While another `InputFile` holds the file open this way, the scan fails with one notification.
// The same scan succeeds once the holder closes it.
TEST(SalvageScan, ExclusiveOpenRefusesSecondScanner) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("a.txt", "hello");
  ASSERT_TRUE(zip.WriteTo(dir / "x.odb"));
  platform::InputFile holder;
  ASSERT_TRUE(holder.Open(dir / "x.odb", nullptr, true));
  const auto r = Scan(dir / "x.odb");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.notify.messages.size(), 1u);
  holder.Close();
  EXPECT_TRUE(Scan(dir / "x.odb").ok);
}

// The central directory is written too, yet only the two local headers are listed. Each field must
// match what the builder reports it wrote.
TEST(SalvageScan, StoredAndDeflatedEntriesWithFields) {
  test::TempDir dir;
  ZipBuilder zip;
  const auto mime = zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  const std::string text = test::TextBytes(5000);
  ZipEntryOptions o;
  // A 9-byte extra field: a two-byte id, a length of 5, then five data bytes. It pushes the
  // deflated entry's data offset past both the name and this field.
  o.extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
  const auto content = zip.Add("content.xml", text, o);
  zip.FinishCentralDirectory();
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_TRUE(r.ok);
  ExpectThreeLines(r, dir / "source.odb");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "mimetype");
  EXPECT_EQ(r.entries[0].compressedSize, mime.compressedSize);
  EXPECT_EQ(r.entries[0].uncompressedSize, mime.uncompressedSize);
  EXPECT_EQ(r.entries[0].dataOffset, mime.dataOffset);
  EXPECT_EQ(r.entries[0].localHeaderOffset, 0u);
  EXPECT_EQ(r.entries[0].method, 0);
  EXPECT_EQ(r.entries[0].crc32, mime.crc);
  EXPECT_TRUE(r.entries[0].crcKnown);
  // The fixture's default stamp decodes to the same 14:05:00 on 4 March 2008 as the first date
  // test.
  EXPECT_EQ(r.entries[0].ModifiedText(), "Tuesday, March 04, 2008 02:05:00 PM ");
  EXPECT_EQ(r.entries[1].name, "content.xml");
  EXPECT_EQ(r.entries[1].method, 8);
  EXPECT_EQ(r.entries[1].compressedSize, content.compressedSize);
  EXPECT_EQ(r.entries[1].uncompressedSize, 5000u);
  EXPECT_EQ(r.entries[1].dataOffset, content.dataOffset);  // after name and extra field
  EXPECT_EQ(r.entries[1].localHeaderOffset, content.headerOffset);
  EXPECT_FALSE(r.entries[1].sizesFromDescriptor);
}

TEST(SalvageScan, HeaderAtOffsetZeroFound) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("a.txt", "abc");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].localHeaderOffset, 0u);
}

// Windows are read at 0, then at 4, then one byte further each time. A header starting at 1, 2 or
// 3 is therefore never examined, yet the scan still succeeds.
TEST(SalvageScan, HeaderAtOffsetsOneToThreeNeverFound) {
  for (int offset = 1; offset <= 3; ++offset) {
    test::TempDir dir;
    ZipBuilder zip;
    zip.AppendRaw(std::string(static_cast<std::size_t>(offset), 'x'));
    zip.AddStored("a.txt", "abc");
    const auto r = ScanBytes(dir, zip.Bytes());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.entries.empty()) << "offset " << offset;
  }
}

TEST(SalvageScan, HeaderAtOffsetFourAndBeyondFound) {
  // 4099 puts the header well past any small alignment, with many non-signature windows before it.
  for (int offset : {4, 5, 6, 7, 8, 100, 4099}) {
    test::TempDir dir;
    ZipBuilder zip;
    zip.AppendRaw(std::string(static_cast<std::size_t>(offset), 'x'));
    zip.AddStored("a.txt", "abc");
    const auto r = ScanBytes(dir, zip.Bytes());
    ASSERT_EQ(r.entries.size(), 1u) << "offset " << offset;
    EXPECT_EQ(r.entries[0].localHeaderOffset, static_cast<std::uint64_t>(offset));
  }
}

// The starts run from 4 bytes before up to the 1 MiB edge itself, and one sits 3 bytes before 2
// MiB. The second header lies right after the first one's data, so it is found by the skip, not by
// the search.
TEST(SalvageScan, HeadersAcrossTheReadBufferBoundary) {
  // Headers straddling and touching the 1 MiB block edges must all be found.
  for (std::size_t start :
       {std::size_t{1} << 20, (std::size_t{1} << 20) - 1, (std::size_t{1} << 20) - 2,
        (std::size_t{1} << 20) - 3, (std::size_t{1} << 20) - 4, (std::size_t{2} << 20) - 3}) {
    test::TempDir dir;
    ZipBuilder zip;
    zip.AppendRaw(std::string(start, 'P'));  // many 'P' candidates, none a header
    zip.AddStored("edge.txt", "edge");
    zip.AddStored("next.txt", "next");
    const auto r = ScanBytes(dir, zip.Bytes());
    ASSERT_EQ(r.entries.size(), 2u) << "start " << start;
    EXPECT_EQ(r.entries[0].localHeaderOffset, start);
    EXPECT_EQ(r.entries[0].name, "edge.txt");
    EXPECT_EQ(r.entries[1].name, "next.txt");
  }
}

// The search passes over bytes without "PK" many windows at a time and
// tests each window where "PK" appears: a header is found at every position
// against those steps, whatever bytes come before it.
TEST(SalvageScan, HeaderFoundAtEveryPositionWhateverBytesPrecedeIt) {
  // The fills imitate parts of signatures: a lone 'P', "PK", three of the four local-header
  // signature bytes, the reversed pair, and the descriptor signature.
  const std::string fills[] = {
      "x", "P", "PK", std::string("PK\x03", 3), "KP", std::string("PK\x07\x08", 4)};
  for (const std::string& fill : fills) {
    // Offsets 4 through 135, so the header's start takes every position relative to the search's
    // steps.
    for (std::size_t offset = 4; offset < 4 + 2 * 64 + 4; ++offset) {
      std::string lead(offset, ' ');
      // The fill repeats cyclically, so each offset cuts it at a different point just before the
      // header. For example, the 3-byte fill at offset 5 leaves "PK\x03PK" in front.
      for (std::size_t i = 0; i < offset; ++i) lead[i] = fill[i % fill.size()];
      test::TempDir dir;
      ZipBuilder zip;
      zip.AppendRaw(lead);
      zip.AddStored("a.txt", "abc");
      const auto r = ScanBytes(dir, zip.Bytes());
      ASSERT_EQ(r.entries.size(), 1u)
          << "offset " << offset << " after " << fill.size() << "-byte fill";
      EXPECT_EQ(r.entries[0].localHeaderOffset, offset) << "after " << fill.size() << "-byte fill";
    }
  }
}

// Duplicate names are not merged: both are listed in file order, told apart here by their sizes, 5
// and 300.
TEST(SalvageScan, TwoHeadersOfTheSameNameBothListedInOrder) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("same.txt", "first");
  zip.AddDeflated("same.txt", test::TextBytes(300));
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].uncompressedSize, 5u);
  EXPECT_EQ(r.entries[1].uncompressedSize, 300u);
}

// Each '/' in a stored name becomes '\\'.
TEST(SalvageScan, SlashesBecomeBackslashes) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("Thumbnails/thumbnail.png", "png");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "Thumbnails\\thumbnail.png");
}

// Only slashes change: other bytes, valid UTF-8 or not, are copied unchanged. A 2000-byte name is
// kept whole.
TEST(SalvageScan, NameBytesKeptRawAndLongNamesKept) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("caf\xC3\xA9/\xE9.txt", "x");
  const std::string longName(2000, 'n');
  zip.AddStored(longName, "y");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "caf\xC3\xA9\\\xE9.txt");
  EXPECT_EQ(r.entries[1].name, longName);
}

// A name stops at its first NUL: "ab\0cd" is listed as "ab".
TEST(SalvageScan, NameEndsAtNulByte) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored(std::string("ab\0cd", 5), "x");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "ab");
}

// An entry whose name is empty is not listed, but the scan still jumps over its 3-byte-plus-header
// data using the stated size. This is why the complete header hidden inside it is never reached.
TEST(SalvageScan, EmptyNameDroppedAndItsDataSkipped) {
  test::TempDir dir;
  ZipBuilder zip;
  // The empty-named entry's data holds a complete header that must not be seen.
  const std::string hidden = test::LocalHeader("hidden.txt", 0, 0, 3, 3) + "abc";
  zip.AddStored("", hidden);
  zip.AddStored("after.txt", "after");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "after.txt");
}

// The scan resumes after the outer entry's data, so a header stored as data is not listed.
TEST(SalvageScan, HeaderInsideSkippedDataIsNeverSeen) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("outer.bin", test::LocalHeader("inner.txt", 0, 0, 2, 2) + "hi");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "outer.bin");
}

// Both sizes are zero, so the header is dropped and the jump over its data moves by zero. The
// search then goes on right after its name and finds the header placed there.
TEST(SalvageScan, StoredHeaderWithZeroSizesIsDroppedAndScanGoesThroughItsData) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AppendRaw(test::LocalHeader("folder/", 0, 0, 0, 0));
  zip.AddStored("inside.txt", "found");  // lies where the dropped header's data would be
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "inside.txt");
}

// The header leaves the sizes to a descriptor. `sizesMeasured` shows they came from following the
// compressed stream to its end; `sizesFromDescriptor` shows the descriptor after it agreed. The
// 5-byte extra field must still be counted in `dataOffset`, and the scan must resume after the
// descriptor to reach "next.txt".
TEST(SalvageScan, DescriptorRecoveryGivesSizesAndResumesAfterData) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  o.extra = "EXTRA";
  const std::string text = test::TextBytes(20000, 7);
  const auto e = zip.Add("database/script", text, o);
  zip.AddStored("next.txt", "next");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].compressedSize, e.compressedSize);
  EXPECT_EQ(r.entries[0].uncompressedSize, 20000u);
  EXPECT_EQ(r.entries[0].dataOffset, e.dataOffset);
  EXPECT_EQ(r.entries[0].crc32, e.crc);
  EXPECT_TRUE(r.entries[0].crcKnown);
  EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
  EXPECT_TRUE(r.entries[0].sizesMeasured);
  EXPECT_EQ(r.entries[1].name, "next.txt");
}

// A descriptor written without its optional signature still confirms the measured sizes.
TEST(SalvageScan, DescriptorWithoutSignatureConfirmsToo) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  o.descriptorSignature = false;
  const auto e = zip.Add("a.xml", test::TextBytes(4000, 3), o);
  zip.AddStored("b.txt", "b");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].compressedSize, e.compressedSize);
  EXPECT_EQ(r.entries[0].crc32, e.crc);
  EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
}

TEST(SalvageScan, DescriptorSignatureInsideCompressedDataDoesNotCutTheEntry) {
  // Level 0 keeps the content's bytes verbatim in the deflate stream, so the
  // compressed data holds "PK\7\8" followed by plausible-looking sizes.
  std::string content = "head ";
  content += std::string("PK\x07\x08", 4);
  zip::AppendLe32(content, 0x12345678);
  zip::AppendLe32(content, 10);
  zip::AppendLe32(content, 10);
  content += test::TextBytes(3000, 9);
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  o.level = 0;
  const auto e = zip.Add("database/data", content, o);
  // This guards that the look-alike really appears in the compressed bytes; otherwise the test
  // would prove nothing.
  ASSERT_NE(e.data.find(std::string("PK\x07\x08", 4)), std::string::npos);
  zip.AddStored("next.txt", "next");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].compressedSize, e.compressedSize);
  EXPECT_EQ(r.entries[0].uncompressedSize, content.size());
  EXPECT_EQ(r.entries[0].crc32, e.crc);
  EXPECT_EQ(r.entries[1].name, "next.txt");
}

// Level 0 keeps the fake header verbatim inside the entry's compressed data.
TEST(SalvageScan, LocalHeaderSignatureInsideCompressedDataOfDescriptorEntry) {
  // A "PK\3\4" in the compressed bytes must not end the measured entry either.
  std::string content = test::LocalHeader("fake.txt", 0, 0, 4, 4) + "fake" + test::TextBytes(500);
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  o.level = 0;
  const auto e = zip.Add("real.bin", content, o);
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "real.bin");
  EXPECT_EQ(r.entries[0].compressedSize, e.compressedSize);
}

TEST(SalvageScan, BrokenStreamFallsBackToForwardSearchForDescriptor) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  // Every byte is 0xFF, so inflating fails at once and no sizes can be measured.
  o.rawData = std::string(40, '\xFF');  // block type 3: not a deflate stream
  zip.Add("broken.xml", "whatever", o);
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  // The descriptor's values (as the fixture wrote them) are taken.
  EXPECT_EQ(r.entries[0].compressedSize, 40u);
  EXPECT_EQ(r.entries[0].uncompressedSize, 8u);
  EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
  EXPECT_FALSE(r.entries[0].sizesMeasured);
}

// The header asks for a descriptor over an unreadable stream, but another header comes before any
// descriptor. The unsized entry is dropped, and the search still finds the stored entry behind it.
TEST(SalvageScan, BrokenStreamFollowedByHeaderBeforeDescriptorIsDropped) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AppendRaw(test::LocalHeader("lost.xml", 8, 0, 0, 0, 0x0008));
  zip.AppendRaw(std::string(30, '\xFF'));
  zip.AddStored("kept.txt", "kept");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "kept.txt");
}

// The CRC is computed from the inflated bytes, since the header's CRC field is 0.
TEST(SalvageScan, EndedStreamWithoutDescriptorKeepsMeasuredSizes) {
  // The stream's own end delimits the entry even without a descriptor.
  test::TempDir dir;
  ZipBuilder zip;
  const std::string text = test::TextBytes(1000, 5);
  const std::string deflated = test::RawDeflate(text);
  zip.AppendRaw(test::LocalHeader("no-descriptor.xml", 8, 0, 0, 0, 0x0008));
  zip.AppendRaw(deflated);
  zip.AddStored("next.txt", "next");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].compressedSize, deflated.size());
  EXPECT_EQ(r.entries[0].uncompressedSize, 1000u);
  EXPECT_EQ(r.entries[0].crc32, test::Crc32(text));
  EXPECT_FALSE(r.entries[0].sizesFromDescriptor);
}

// The junk is 21 bytes, so the descriptor's compressed size is the deflated length plus 21. That
// total is what the entry takes, not the shorter length where the stream stopped.
TEST(SalvageScan, StreamEndingWhereNoRecordFollowsIsNotBelieved) {
  // A wiped block can make a deflate stream decode to an end marker in the
  // middle of nowhere; the descriptor further on delimits the entry, whose
  // data then fails its check instead of passing garbage as whole.
  test::TempDir dir;
  ZipBuilder zip;
  const std::string text = test::TextBytes(1000, 5);
  const std::string deflated = test::RawDeflate(text);
  const std::string junk = "junk after the stream";
  zip.AppendRaw(test::LocalHeader("ends-early.xml", 8, 0, 0, 0, 0x0008));
  zip.AppendRaw(deflated + junk);
  std::string descriptor("PK\x07\x08", 4);
  zip::AppendLe32(descriptor, test::Crc32(text));
  zip::AppendLe32(descriptor, static_cast<std::uint32_t>(deflated.size() + junk.size()));
  zip::AppendLe32(descriptor, 1000);
  zip.AppendRaw(descriptor);
  zip.AddStored("next.txt", "next");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_FALSE(r.entries[0].sizesMeasured);
  EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
  EXPECT_EQ(r.entries[0].compressedSize, deflated.size() + junk.size());
  EXPECT_EQ(r.entries[1].name, "next.txt");
}

// The look-alike sits 7 bytes into the data but claims 3 compressed bytes, so it cannot end the
// entry. The real descriptor further on matches the full content length.
TEST(SalvageScan, StoredEntryWithDescriptorIsDelimitedByMatchingDescriptor) {
  std::string content = "stored ";
  content += std::string("PK\x07\x08", 4);  // a descriptor look-alike with wrong sizes
  zip::AppendLe32(content, 0);
  zip::AppendLe32(content, 3);
  zip::AppendLe32(content, 3);
  content += test::TextBytes(400);
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.method = ZipMethod::kStored;
  o.dataDescriptor = true;
  const auto e = zip.Add("mimetype", content, o);
  zip.AddStored("next.txt", "next");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].compressedSize, content.size());
  EXPECT_EQ(r.entries[0].uncompressedSize, content.size());
  EXPECT_EQ(r.entries[0].crc32, e.crc);
  EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
  EXPECT_EQ(r.entries[1].name, "next.txt");
}

// A streaming writer that allows for ZIP64 (Python's zipfile, Java) puts
// 0xFFFFFFFF in the local sizes, a ZIP64 block of zeros in the extra field,
// and a descriptor with 8-byte sizes after the data. Read with 4-byte sizes,
// that descriptor's sizes do not match and a stored entry is lost.
TEST(SalvageScan, StreamedZip64EntriesEndAtTheirEightByteDescriptor) {
  const std::string text = test::TextBytes(3000, 21);
  // The same framing is tried for a stored entry and a deflated one.
  const struct {
    const char* label;
    std::uint16_t method;
    std::string data;
  } cases[] = {
      {"stored", zip::kMethodStored, text},
      {"deflated", zip::kMethodDeflated, test::RawDeflate(text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string zeros;
    // The extra field's sizes are zeros and it carries no offset value.
    zip::AppendZip64Extra(zeros, std::uint64_t{0}, std::uint64_t{0}, std::nullopt);
    // Both 32-bit local sizes carry the ZIP64 marker and the data-descriptor flag is set, as a
    // streaming writer emits them.
    std::string bytes = test::LocalHeader("database/data", c.method, 0, zip::kZip64Marker32,
                                          zip::kZip64Marker32, zip::kFlagDataDescriptor, zeros);
    // The data begins right after the fixed header, the name and the ZIP64 extra field.
    const std::uint64_t dataOffset = bytes.size();
    bytes += c.data;
    // The descriptor carries a signature, the CRC and two 8-byte sizes.
    zip::AppendLe32(bytes, zip::kDataDescriptorSignature);
    zip::AppendLe32(bytes, test::Crc32(text));
    zip::AppendLe64(bytes, c.data.size());
    zip::AppendLe64(bytes, text.size());
    ZipBuilder next;
    next.AddStored("next.txt", "next");
    // The second archive's bytes follow the descriptor directly; the scan finds its header by
    // searching, not by its recorded offsets.
    bytes += next.Bytes();
    test::TempDir dir;
    const auto r = ScanBytes(dir, bytes);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_TRUE(r.entries[0].zip64);
    EXPECT_EQ(r.entries[0].dataOffset, dataOffset);
    EXPECT_EQ(r.entries[0].compressedSize, c.data.size());
    EXPECT_EQ(r.entries[0].uncompressedSize, text.size());
    EXPECT_EQ(r.entries[0].crc32, test::Crc32(text));
    EXPECT_TRUE(r.entries[0].crcKnown);
    EXPECT_TRUE(r.entries[0].sizesFromDescriptor);
    EXPECT_EQ(r.entries[1].name, "next.txt");
  }
}

// ZIP64 sizes are carried whole: a header claiming more than 4 GiB keeps
// every bit of its claim (cut to 32 bits it would look like the real size),
// and the scan's jump over such data ends at the end of the file.
TEST(SalvageScan, Zip64SizesAboveFourGigabytesAreCarriedWhole) {
  constexpr std::uint64_t kFourGiB = 1ull << 32;
  const std::string text = test::TextBytes(2000, 22);
  const std::string deflated = test::RawDeflate(text);
  const struct {
    const char* label;
    std::uint64_t compressed, uncompressed;
    std::size_t listed;  // entries found
  } cases[] = {
      {"uncompressed size 4 GiB too large", deflated.size(), text.size() + kFourGiB, 2},
      {"compressed size 4 GiB too large", deflated.size() + kFourGiB, text.size(), 1},
      {"sizes near 2^64", ~std::uint64_t{0} - 10, ~std::uint64_t{0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string wide;
    // The header's real sizes live only in this ZIP64 extra field; no data-descriptor flag is set.
    zip::AppendZip64Extra(wide, c.uncompressed, c.compressed, std::nullopt);
    std::string bytes = test::LocalHeader("content.xml", zip::kMethodDeflated, test::Crc32(text),
                                          zip::kZip64Marker32, zip::kZip64Marker32, 0, wide);
    bytes += deflated;
    ZipBuilder next;
    next.AddStored("next.txt", "next");
    bytes += next.Bytes();
    test::TempDir dir;
    const auto r = ScanBytes(dir, bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.entries.size(), c.listed);
    // The full 64-bit claims are reported even when they reach past the end of the file.
    EXPECT_EQ(r.entries[0].compressedSize, c.compressed);
    EXPECT_EQ(r.entries[0].uncompressedSize, c.uncompressed);
    if (c.listed == 2) {
      EXPECT_EQ(r.entries[1].name, "next.txt");
    }
  }
}

// The descriptor flag is set, but the header also states the real sizes. The scan must still read
// the CRC from the descriptor and mark it known.
TEST(SalvageScan, BitThreeWithHeaderSizesTakesCrcFromDescriptor) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  const std::string text = test::TextBytes(700);
  const std::string deflated = test::RawDeflate(text);
  o.compressedField = static_cast<std::uint32_t>(deflated.size());
  o.uncompressedField = 700;
  const auto e = zip.Add("sized.xml", text, o);
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].crc32, e.crc);
  EXPECT_TRUE(r.entries[0].crcKnown);
}

// A stored size of 1,000,000 with only 5 bytes behind it is still listed with its claimed size.
// The scan then ends normally with its three log lines.
TEST(SalvageScan, SizePastEndOfFileIsListedAndScanEnds) {
  test::TempDir dir;
  std::string bytes = test::LocalHeader("big.bin", 0, 0, 1000000, 1000000) + "short";
  const auto r = ScanBytes(dir, bytes);
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].compressedSize, 1000000u);
  ExpectThreeLines(r, dir / "source.odb");
}

TEST(SalvageScan, HeaderCutShortAtEndOfFile) {
  test::TempDir dir;
  std::string bytes = test::LocalHeader("name.txt", 0, 0, 5, 5);
  // Cuts after the signature alone, partway into the fixed part, one byte short of the 30-byte
  // fixed part, and one name byte into the 8-byte name. None may fail the scan or list more than
  // one entry.
  for (std::size_t cut : {4u, 10u, 29u, 31u}) {
    const auto r = ScanBytes(dir, bytes.substr(0, cut));
    EXPECT_TRUE(r.ok);
    EXPECT_LE(r.entries.size(), 1u);
  }
}

// Random bytes may by chance form extra headers, so only the first and last names and a lower
// bound on the count are fixed.
TEST(SalvageScan, GarbageBetweenEntries) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("a.txt", "aaa");
  zip.AppendRaw(test::RandomBytes(5000, 11));
  zip.AddDeflated("b.txt", test::TextBytes(2000));
  zip.AppendRaw("PKPKPK\x03PK\x07");
  zip.AddStored("c.txt", "ccc");
  const auto r = ScanBytes(dir, zip.Bytes());
  ASSERT_GE(r.entries.size(), 3u);
  EXPECT_EQ(r.entries.front().name, "a.txt");
  EXPECT_EQ(r.entries.back().name, "c.txt");
}

// A stop request ends the scan as a success. It keeps the entries already found and still logs all
// three lines.
TEST(SalvageScan, StopRequestKeepsWhatWasFoundAndReturnsTrue) {
  test::TempDir dir;
  ZipBuilder zip;
  for (int i = 0; i < 5; ++i) zip.AddStored("f" + std::to_string(i), "data");
  ASSERT_TRUE(zip.WriteTo(dir / "s.odb"));
  {
    test::StopAfter stop(0);
    const auto r = Scan(dir / "s.odb", stop);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.entries.empty());
    ExpectThreeLines(r, dir / "s.odb");
  }
  {
    test::StopAfter stop(3);
    const auto r = Scan(dir / "s.odb", stop);
    EXPECT_TRUE(r.ok);
    EXPECT_GE(r.entries.size(), 1u);
    EXPECT_LT(r.entries.size(), 5u);
    ExpectThreeLines(r, dir / "s.odb");
  }
  {
    const auto r = Scan(dir / "s.odb");
    EXPECT_EQ(r.entries.size(), 5u);
  }
}

// One MiB of random bytes makes the size recovery read several chunks and ask about stopping
// again. A stop there drops the entry being measured instead of listing it with partial sizes.
TEST(SalvageScan, StopDuringSizeRecoveryDropsTheEntry) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.dataDescriptor = true;
  zip.Add("big.xml", test::RandomBytes(1 << 20), o);  // several input chunks
  test::StopAfter stop(2);  // the loop's question and the recovery's first
  const auto r = ScanBytes(dir, zip.Bytes(), stop);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.entries.empty());
  ExpectThreeLines(r, dir / "source.odb");
}

// The scan's positions worked out one window at a time, for headers that
// need no size recovery: the reference the buffered scan must agree with.
std::vector<std::uint64_t> ReferenceScan(const std::string& b) {
  // It models only headers whose sizes are taken from the header; entries that need recovery are
  // not modelled.
  std::vector<std::uint64_t> found;
  const std::uint64_t L = b.size();
  std::uint64_t p = 0;
  // Bytes past the end read as zeros, so a header cut short is seen with zero-padded fields.
  auto rd = [&](std::uint64_t at, std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n && at + i < L; ++i) out[i] = b[at + i];
    return out;
  };
  auto le = [](const std::string& s, std::size_t at, int n) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return n == 2 ? zip::ReadLe16(p) : zip::ReadLe32(p);
  };
  // An empty file has no window at all.
  if (L == 0) return found;
  do {
    // Each window after the second begins 3 bytes back from where the last read or skip stopped.
    // The windows therefore overlap, and after a skip the last three skipped bytes begin the next
    // window. Since the position is at most 4 for the second window, that window sits at 4, never
    // at 1–3.
    if (p > 4) p -= 3;
    const std::uint64_t w = p;
    const std::string sig = rd(p, 4);
    p = std::min<std::uint64_t>(p + 4, std::max<std::uint64_t>(L, p));
    if (w + 4 <= L && sig == std::string("PK\x03\x04", 4)) {
      // Offsets within `h` are the header's offsets minus the 4 signature bytes. The compressed
      // size is at 14, the uncompressed size at 18, the name length at 22 and the extra length at
      // 24.
      const std::string h = rd(w + 4, 26);
      p = std::min<std::uint64_t>(w + 30, L);
      const std::uint32_t cs = le(h, 14, 4), us = le(h, 18, 4);
      const std::uint32_t n = le(h, 22, 2), m = le(h, 24, 2);
      std::string name = rd(p, n);
      p = std::min<std::uint64_t>(p + n, L);
      name = name.substr(0, name.find('\0'));
      // A header is listed only with a nonzero size and a non-empty name, whatever its method.
      if ((cs || us) && !name.empty()) found.push_back(w);
      // The extra field and the data are skipped even for a header that is not listed. The
      // position may pass the end of the file, which ends the loop.
      p += m;
      p += cs;
    }
  } while (p < L);
  return found;
}

// Each round mixes up to eight parts: stored and deflated entries, random garbage, and prefixes of
// "PK\x03\x04PK" from 0 to 6 bytes.
TEST(SalvageScan, AgreesWithByteByByteReferenceOnRandomFiles) {
  std::mt19937 rng(1234);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    ZipBuilder zip;
    const int parts = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < parts; ++k) {
      switch (rng() % 4) {
        case 0:
          zip.AddStored("s" + std::to_string(k), test::RandomBytes(rng() % 300, rng()));
          break;
        case 1:
          zip.AddDeflated("d" + std::to_string(k), test::TextBytes(rng() % 3000, rng()));
          break;
        case 2: zip.AppendRaw(test::RandomBytes(rng() % 50, rng())); break;
        default: zip.AppendRaw(std::string("PK\x03\x04PK", 6).substr(0, rng() % 7)); break;
      }
    }
    std::string bytes = zip.Bytes();
    // Random damage: overwrite a few bytes (method-8 zero-size headers may
    // appear by chance; skip such rounds since they take the recovery path).
    for (int d = 0; d < 3 && !bytes.empty(); ++d)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    const auto expected = ReferenceScan(bytes);
    test::TempDir dir;
    const auto r = ScanBytes(dir, bytes);
    bool recovery = false;
    // Rounds where any entry used size recovery are skipped, because the reference does not model
    // that path.
    for (const auto& e : r.entries) recovery |= e.sizesMeasured || e.sizesFromDescriptor;
    if (recovery) continue;
    std::vector<std::uint64_t> got;
    for (const auto& e : r.entries) got.push_back(e.localHeaderOffset);
    EXPECT_EQ(got, expected) << "round " << round;
    ++compared;
  }
  // At least 40 of the 60 rounds must actually be compared, so skipped rounds cannot empty the
  // test.
  EXPECT_GE(compared, 40);
}

}  // namespace
}  // namespace keelmend
