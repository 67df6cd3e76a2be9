/*
 * Tests how the damaged embedded database backup in a package is repaired. Each run writes the
 * package to a temporary folder, runs the salvage scan and then the extraction into a work folder,
 * and only then calls RecoverFirebirdBackup, which needs both the scanned entries and the
 * extraction report. Original() reads the fixture package once and inflates its intact backup, so
 * a repaired backup can be compared byte for byte with the original's front part. ScanBytes
 * rescans a written backup from memory to check that it now reads to its end.
 */
#include "engine/firebird_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/entry_extraction.h"
#include "engine/salvage_scan.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;

// A real database made by LibreOffice 7.4: table T with 300 rows.
const fs::path kFixture = fs::path(KEELMEND_SOURCE_DIR) / "tests/data/odb/firebird_300.odb";

// What one repair run leaves: the recovery result and its own log, the backup file as read back
// from the work folder, and a listing of that folder taken after the recovery.
struct Repaired {
  FirebirdRecovery recovery;
  std::string fbk;  // the written database/firebird.fbk ("" when none)
  test::RecordingLog log;
  std::vector<std::string> files;
};

// The scan and extraction write to scanLog, not r.log, so the line and colour counts the tests
// check come from the recovery alone.
Repaired Repair(const test::TempDir& dir, const std::string& odb) {
  test::WriteFileBytes(dir / "in.odb", odb);
  std::vector<SalvagedEntry> entries;
  test::RecordingLog scanLog;
  test::RecordingNotify notify;
  NeverStop neverStop;
  NullProgress progress;
  EXPECT_TRUE(SalvageScan(dir / "in.odb", entries, scanLog, neverStop, notify));
  const ExtractionReport report =
      ExtractEntries(entries, dir / "work", dir / "in.odb", progress, notify, scanLog);
  Repaired r;
  r.recovery = RecoverFirebirdBackup(dir / "in.odb", entries, report, dir / "work", r.log);
  // Read after the recovery, so this holds the repaired backup when one was written, or the file
  // the extraction left.
  r.fbk = test::ReadFileBytes(dir / "work/database/firebird.fbk");
  r.files = test::ListFiles(dir / "work");
  return r;
}

// Where the backup's compressed bytes lie inside the package, so damage can be aimed into them,
// and those bytes inflated.
struct Fixture {
  std::string odb;
  std::size_t dataOffset = 0, compressedSize = 0;
  std::string fbk;  // the intact backup
};

const Fixture& Original() {
  // Built on the first call and shared by every test; the temporary folder is removed when the
  // lambda returns, and only bytes and offsets are kept.
  static const Fixture f = [] {
    Fixture x;
    x.odb = test::ReadFileBytes(kFixture);
    test::TempDir dir;
    test::WriteFileBytes(dir / "o.odb", x.odb);
    std::vector<SalvagedEntry> entries;
    test::RecordingLog log;
    test::RecordingNotify notify;
    NeverStop neverStop;
    SalvageScan(dir / "o.odb", entries, log, neverStop, notify);
    for (const SalvagedEntry& e : entries) {
      // Only the entry with this exact stored name is used; if none matches, fbk stays empty and
      // the tests' ASSERT_FALSE(o.fbk.empty()) stops them.
      if (e.name != "database\\firebird.fbk") continue;
      x.dataOffset = e.dataOffset;
      x.compressedSize = e.compressedSize;
      x.fbk = test::RawInflate(x.odb.substr(e.dataOffset, e.compressedSize));
    }
    return x;
  }();
  return f;
}

BackupPrefix ScanBytes(const std::string& bytes) {
  // Reports 0 at or past the end and never copies more than the bytes left, so the scan sees a
  // plain end of data.
  const BackupReadFunction read = [&bytes](std::uint64_t offset, void* buffer, std::size_t size) {
    if (offset >= bytes.size()) return std::int64_t{0};
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
  };
  return ScanBackupPrefix(read, bytes.size());
}

// Cut or zeroed inside the backup: the written backup is the original's own
// front part closed after a whole row, it reads to its end, and the log
// gives the rows it holds.
TEST(FirebirdRecovery, DamagedBackupIsClosedAfterItsLastWholeRow) {
  const Fixture& o = Original();
  ASSERT_FALSE(o.fbk.empty());
  struct Case {
    const char* what;
    bool cut;
    double at;  // share of the compressed backup
  };
  for (const Case c : {Case{"cut at 25 %", true, 0.25}, Case{"cut at 60 %", true, 0.60},
                       Case{"cut at 95 %", true, 0.95}, Case{"zeros at 30 %", false, 0.30},
                       Case{"zeros at 80 %", false, 0.80}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::string odb = o.odb;
    // A share of the compressed size past the start of the data: with 10000 compressed bytes, 0.25
    // puts the damage 2500 bytes in.
    const std::size_t at = o.dataOffset + static_cast<std::size_t>(o.compressedSize * c.at);
    if (c.cut)
      test::Truncate(odb, at);
    else
      test::Overwrite(odb, at, std::string(64, '\0'));
    const Repaired r = Repair(dir, odb);
    ASSERT_TRUE(r.recovery.attempted);
    ASSERT_TRUE(r.recovery.written) << r.log.Text();
    const std::string closing = BackupClosingRecords(r.recovery.backup);
    EXPECT_EQ(closing, "\x09\x0a");
    ASSERT_GT(r.fbk.size(), closing.size());
    const std::size_t kept = r.fbk.size() - closing.size();
    // The kept part must match the intact backup exactly; the recovery only cuts and appends, it
    // never rewrites rows.
    EXPECT_EQ(r.fbk.compare(0, kept, o.fbk, 0, kept), 0);
    EXPECT_EQ(r.fbk.substr(kept), closing);

    const BackupPrefix again = ScanBytes(r.fbk);
    EXPECT_TRUE(again.complete);
    ASSERT_EQ(again.reached.size(), 1u);
    const std::uint64_t rows = again.reached[0].rows;
    EXPECT_GT(rows, 0u);
    // Every case must keep some rows of T and lose some of its 300.
    EXPECT_LT(rows, 300u);
    EXPECT_NE(r.log.Text().find(" database/firebird.fbk: table T came back with its first " +
                                std::to_string(rows) + " rows....\r\n"),
              std::string::npos)
        << r.log.Text();
    EXPECT_EQ(r.log.Count(kLogBlack), 2u);  // the backup was closed; the rows that came back
    EXPECT_EQ(r.log.Count(kLogRed), 2u);    // the rows lost; the later definitions lost
    // Four notes, one for each coloured log line counted above.
    EXPECT_EQ(r.recovery.notes.size(), 4u);
    // No temporary file stays behind.
    EXPECT_EQ(std::count_if(r.files.begin(), r.files.end(),
                            [](const std::string& f) { return f.rfind("database/", 0) == 0; }),
              1);
  }
}

TEST(FirebirdRecovery, NothingIsWrittenWithoutWholeDefinitions) {
  const Fixture& o = Original();
  test::TempDir dir;
  std::string odb = o.odb;
  // 40 bytes into the compressed data, too few to give whole definitions, so nothing may be
  // written.
  test::Truncate(odb, o.dataOffset + 40);  // a few bytes of the backup's header
  const Repaired r = Repair(dir, odb);
  EXPECT_TRUE(r.recovery.attempted);
  EXPECT_FALSE(r.recovery.written);
  EXPECT_TRUE(r.fbk.empty());
  ASSERT_EQ(r.log.lines.size(), 1u);
  EXPECT_EQ(r.log.lines[0].second, kLogRed);
  EXPECT_EQ(r.log.lines[0].first.rfind(" database/firebird.fbk: nothing of the database", 0), 0u)
      << r.log.lines[0].first;
  EXPECT_EQ(std::count_if(r.files.begin(), r.files.end(),
                          [](const std::string& f) { return f.rfind("database/", 0) == 0; }),
            0);
}

TEST(FirebirdRecovery, IntactBackupIsLeftAsExtracted) {
  const Fixture& o = Original();
  test::TempDir dir;
  const Repaired r = Repair(dir, o.odb);
  // An intact backup needs no recovery: no attempt, no log line, and the extracted bytes stay as
  // they were.
  EXPECT_FALSE(r.recovery.attempted);
  EXPECT_TRUE(r.log.lines.empty());
  EXPECT_EQ(r.fbk, o.fbk);
}

}  // namespace
}  // namespace keelmend
