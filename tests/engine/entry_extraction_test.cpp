// Extraction of salvaged entries into a work folder.
#include "engine/entry_extraction.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>

#include "engine/descriptor_template.h"
#include "engine/salvage_scan.h"
#include "platform/error_text.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

using test::ZipBuilder;
using test::ZipEntryOptions;
using test::ZipMethod;

// Collects one run's results, the scanned entries, the report and the recorders for log lines,
// notifications and progress calls, so each test can check them afterwards.
struct Extraction {
  std::vector<SalvagedEntry> entries;
  ExtractionReport report;
  test::RecordingLog log;
  test::RecordingNotify notify;
  test::RecordingProgress progress;
};

// Writes `zip` as source.odb in `dir`, scans it and extracts into dir/work.
Extraction ScanAndExtract(const test::TempDir& dir, const std::string& bytes) {
  Extraction run;
  const auto source = dir / "source.odb";
  EXPECT_TRUE(test::WriteFileBytes(source, bytes));
  test::RecordingLog scanLog;
  test::RecordingNotify scanNotify;
  // The scan gets its own log and notifier, so run.log and run.notify record only what extraction
  // itself reports; the scan must succeed before extraction runs.
  EXPECT_TRUE(SalvageScan(source, run.entries, scanLog, NeverStop(), scanNotify));
  // Extraction writes into the work folder, so it is created first.
  std::filesystem::create_directories(dir / "work");
  run.report = ExtractEntries(run.entries, dir / "work", source, run.progress, run.notify, run.log);
  return run;
}

// Files in the work folder, the template left out.
std::vector<std::string> EntryFiles(const test::TempDir& dir) {
  auto files = test::ListFiles(dir / "work");
  // The erase-remove pair drops every content.xml, so a salvaged content.xml is left out of the
  // list too, not only the template.
  files.erase(std::remove(files.begin(), files.end(), "content.xml"), files.end());
  return files;
}

// No temporary file of ours anywhere below `folder`.
bool NoTempFiles(const std::filesystem::path& folder) {
  for (const auto& f : test::ListFiles(folder)) {
    // Any listed path containing ".~km" counts as a temporary file left behind, in subfolders as
    // well, since ListFiles gives paths such as "a/b.txt".
    if (f.find(".~km") != std::string::npos) return false;
  }
  return true;
}

// With no entries the progress starts with 0 and ends at position 0, the template is the only
// file, and nothing is logged or notified.
TEST(ExtractEntries, EmptyListWritesOnlyTheTemplate) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "work");
  Extraction run;
  run.report =
      ExtractEntries({}, dir / "work", dir / "none.odb", run.progress, run.notify, run.log);
  EXPECT_EQ(test::ListFiles(dir / "work"), std::vector<std::string>{"content.xml"});
  EXPECT_TRUE(run.report.templateWritten);
  EXPECT_EQ(run.progress.starts, std::vector<std::uint32_t>{0});
  ASSERT_FALSE(run.progress.positions.empty());
  EXPECT_EQ(run.progress.positions.back(), 0u);
  EXPECT_TRUE(run.log.lines.empty());
  EXPECT_TRUE(run.notify.messages.empty());
}

// Covers a stored entry, a deflated one, one whose sizes come in a data descriptor after its data,
// and a 70000-byte stored binary, all written with no log line or notification.
TEST(ExtractEntries, StoredCopiedAndDeflatedInflated) {
  test::TempDir dir;
  ZipBuilder zip;
  const std::string mime = "application/vnd.oasis.opendocument.base";
  const std::string xml = test::TextBytes(50000, 2);
  const std::string bin = test::RandomBytes(70000, 3);
  zip.AddStored("mimetype", mime);
  zip.AddDeflated("content.xml", xml);
  ZipEntryOptions dd;
  dd.dataDescriptor = true;
  zip.Add("database/script", xml.substr(0, 1234), dd);
  zip.AddStored("Pictures/p.bin", bin);
  zip.FinishCentralDirectory();
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  ASSERT_EQ(run.entries.size(), 4u);
  EXPECT_EQ(run.report.written, 4u);
  EXPECT_EQ(run.report.damaged, 0u);
  EXPECT_EQ(run.report.skipped, 0u);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "mimetype"), mime);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "content.xml"), xml);  // 50000 bytes: kept
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "database" / "script"), xml.substr(0, 1234));
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "Pictures" / "p.bin"), bin);
  // The flag follows what was actually done: false for the stored mimetype, true for the deflated
  // content.xml.
  EXPECT_FALSE(run.report.entries[0].inflated);
  EXPECT_TRUE(run.report.entries[1].inflated);
  EXPECT_TRUE(run.log.lines.empty());
  EXPECT_TRUE(run.notify.messages.empty());
  EXPECT_TRUE(NoTempFiles(dir.path()));
  // Progress: Start(4), the index of each entry done, then 4.
  EXPECT_EQ(run.progress.starts, std::vector<std::uint32_t>{4});
  EXPECT_EQ(run.progress.positions, (std::vector<std::uint32_t>{0, 0, 1, 2, 3, 4}));
}

// While a large entry is unpacked the position moves from the step before
// it towards its own step, by the share of its bytes read; the whole steps
// stay as they were and small entries tell nothing in between.
TEST(ExtractEntries, LargeEntriesMoveThePositionWithinTheirStep) {
  // Each case gives a label, whether the big entry is deflated, its size in bytes and whether
  // partial progress is expected.
  struct Case {
    const char* what;
    bool deflated;
    std::size_t size;
    bool moves;
  };
  // 6u << 20 is 6291456 bytes; 900u << 10 is 921600 bytes, below 1048576, and that entry reports
  // no partial progress.
  const Case cases[] = {
      {"stored, 6 MiB", false, 6u << 20, true},
      {"deflated, 6 MiB of incompressible bytes", true, 6u << 20, true},
      {"stored, below 1 MiB", false, 900u << 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    ZipBuilder zip;
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
    zip.AddStored("content.xml", test::TextBytes(3000));
    const std::string big = test::RandomBytes(c.size, 9);
    // Level 1 on random bytes barely shrinks them, so the compressed stream read from the source
    // is still about 6 MiB.
    if (c.deflated)
      zip.AddDeflated("database/data", big, 1);
    else
      zip.AddStored("database/data", big);
    const Extraction run = ScanAndExtract(dir, zip.Bytes());
    ASSERT_EQ(run.report.written, 3u);
    // Whole-step positions are the same in every case, whether or not partials come in between.
    EXPECT_EQ(run.progress.positions, (std::vector<std::uint32_t>{0, 0, 1, 2, 3}));
    if (!c.moves) {
      EXPECT_TRUE(run.progress.partials.empty());
      continue;
    }
    // All within the third entry's step, from 1 towards 2, rising.
    ASSERT_GE(run.progress.partials.size(), 4u);
    // Partials start above 1.0, the step before the third entry, and each one must rise strictly
    // and never pass 2.0.
    double last = 1.0;
    for (const auto& p : run.progress.partials) {
      EXPECT_EQ(p.after, 1u);
      EXPECT_GT(p.position, last);
      EXPECT_LE(p.position, 2.0);
      last = p.position;
    }
    // The last partial above 1.9 shows the reports run close to the end of the entry, not just its
    // start.
    EXPECT_GT(last, 1.9);
  }
}

TEST(ExtractEntries, SmallAndIncompressibleDeflatedEntriesAreExtracted) {
  // Compressed data longer than the uncompressed data: the inflater gets all
  // of it, not a limit taken from the uncompressed size.
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddDeflated("one.txt", "x");
  zip.AddDeflated("empty-ish.txt", "ab");
  const std::string random = test::RandomBytes(5000, 4);
  // Level 9 on 5000 random bytes still grows them, and the assert makes sure that holds before
  // extracting.
  const auto e = zip.AddDeflated("random.bin", random, 9);
  ASSERT_GT(e.compressedSize, e.uncompressedSize);
  ZipEntryOptions stored0;
  // Level 0 gives deflate output larger than its 100 input bytes, a second case of compressed data
  // exceeding the uncompressed size.
  stored0.level = 0;
  const auto s0 = zip.Add("level0.bin", random.substr(0, 100), stored0);
  ASSERT_GT(s0.compressedSize, s0.uncompressedSize);
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 4u);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "one.txt"), "x");
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "empty-ish.txt"), "ab");
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "random.bin"), random);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "level0.bin"), random.substr(0, 100));
}

// Content whose raw deflate output has exactly its own length.
std::string ContentDeflatingToSameSize() {
  // Tries seeds 1 to 49 and runs of 0 to 399 'a' bytes after 150 random bytes, until the raw
  // deflate length equals the content length; it returns empty if none is found, which the caller
  // asserts against.
  for (std::uint32_t seed = 1; seed < 50; ++seed) {
    for (std::size_t run = 0; run < 400; ++run) {
      std::string content = test::RandomBytes(150, seed) + std::string(run, 'a');
      if (test::RawDeflate(content).size() == content.size()) return content;
    }
  }
  return {};
}

// Equal sizes alone do not force a copy: a real deflate stream with matching sizes is still
// inflated and its output kept.
TEST(ExtractEntries, DeflatedEntryWithEqualSizesIsInflatedAndChecked) {
  const std::string content = ContentDeflatingToSameSize();
  ASSERT_FALSE(content.empty());
  test::TempDir dir;
  ZipBuilder zip;
  const auto e = zip.AddDeflated("same-size.bin", content);
  ASSERT_EQ(e.compressedSize, e.uncompressedSize);
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  ASSERT_EQ(run.report.written, 1u);
  EXPECT_TRUE(run.report.entries[0].inflated);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "same-size.bin"), content);
}

// With method field 8 over plain stored bytes and equal sizes, the bytes are copied as they stand
// and the entry is not marked inflated.
TEST(ExtractEntries, StoredDataLabelledDeflatedWithEqualSizesFallsBackToCopy) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  o.method = ZipMethod::kStored;
  o.methodField = 8;  // the header lies about the method
  const std::string text = "plain text that is not a deflate stream at all, honestly";
  zip.Add("label.txt", text, o);
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  ASSERT_EQ(run.report.written, 1u);
  EXPECT_FALSE(run.report.entries[0].inflated);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "label.txt"), text);
}

// For the unknown method 77, the entry with equal sizes is copied and the one whose sizes differ
// (3000 bytes of text compressed) is inflated.
TEST(ExtractEntries, UnknownMethodUsesTheSizeRule) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions copy;
  copy.method = ZipMethod::kStored;
  copy.methodField = 77;
  zip.Add("copied.txt", "copied bytes", copy);
  ZipEntryOptions infl;
  infl.methodField = 77;
  const std::string text = test::TextBytes(3000);
  zip.Add("inflated.txt", text, infl);
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 2u);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "copied.txt"), "copied bytes");
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "inflated.txt"), text);
}

// A wrong CRC rejects both a deflated and a stored entry; each gets one red line of the form
// "<source> entry <name> is damaged and left out....\r\n", and only good.txt is written.
TEST(ExtractEntries, CrcMismatchIsLeftOutWithRedLine) {
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions bad;
  // The CRC field is set to a value that does not match the data.
  bad.crcField = 0xDEADBEEF;
  zip.Add("bad.xml", test::TextBytes(2000), bad);
  ZipEntryOptions badStored = bad;
  badStored.method = ZipMethod::kStored;
  zip.Add("bad-stored.txt", "some stored text", badStored);
  zip.AddStored("good.txt", "good");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 1u);
  EXPECT_EQ(run.report.damaged, 2u);
  EXPECT_EQ(run.report.entries[0].problem, EntryProblem::kCrcMismatch);
  EXPECT_EQ(run.report.entries[1].problem, EntryProblem::kCrcMismatch);
  EXPECT_EQ(EntryFiles(dir), std::vector<std::string>{"good.txt"});
  const std::string source = (dir / "source.odb").string();
  ASSERT_EQ(run.log.lines.size(), 2u);
  EXPECT_EQ(run.log.lines[0].first, source + " entry bad.xml is damaged and left out....\r\n");
  EXPECT_EQ(run.log.lines[0].second, kLogRed);
  EXPECT_EQ(run.log.lines[1].first,
            source + " entry bad-stored.txt is damaged and left out....\r\n");
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// A deflated entry whose method field was damaged into "stored": stored
// data never changes size, so the two sizes give it away and the inflated
// bytes, checked against the CRC, are kept.
TEST(ExtractEntries, StoredMethodWithTwoSizesIsInflated) {
  test::TempDir dir;
  ZipBuilder zip;
  const std::string text = test::TextBytes(5000);
  const auto e = zip.AddDeflated("content.xml", text);
  std::string bytes = zip.Bytes();
  // Offset 8 of a local header holds the two-byte compression method, so writing zero there labels
  // the deflated data as stored while both sizes stay different.
  test::Overwrite(bytes, e.headerOffset + 8, std::string("\0\0", 2));  // method 0
  const Extraction run = ScanAndExtract(dir, bytes);
  ASSERT_EQ(run.report.entries.size(), 1u);
  EXPECT_EQ(run.report.entries[0].outcome, EntryOutcome::kWritten);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "content.xml"), text);
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// Twenty 0xFF bytes, placed 10 bytes into the deflate data, break the stream: the entry is
// damaged, no file or temporary file is left, and one red line is logged.
TEST(ExtractEntries, CorruptStreamIsDamaged) {
  test::TempDir dir;
  ZipBuilder zip;
  const std::string text = test::TextBytes(10000);
  const auto e = zip.AddDeflated("broken.xml", text);
  std::string bytes = zip.Bytes();
  test::Overwrite(bytes, e.dataOffset + 10, std::string(20, '\xFF'));
  const Extraction run = ScanAndExtract(dir, bytes);
  ASSERT_EQ(run.report.entries.size(), 1u);
  EXPECT_EQ(run.report.entries[0].outcome, EntryOutcome::kDamaged);
  EXPECT_TRUE(EntryFiles(dir).empty());
  EXPECT_TRUE(NoTempFiles(dir.path()));
  EXPECT_EQ(run.log.Count(kLogRed), 1u);
}

// The file is cut halfway through the second entry's compressed data; the first entry is still
// written, while the cut one is kTruncated and leaves no partial file.
TEST(ExtractEntries, TruncatedSourceWritesNothing) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("first.txt", "first");
  const std::string text = test::RandomBytes(300000, 8);
  const auto e = zip.AddDeflated("cut.bin", text);
  std::string bytes = zip.Bytes();
  test::Truncate(bytes, e.dataOffset + e.compressedSize / 2);
  const Extraction run = ScanAndExtract(dir, bytes);
  ASSERT_EQ(run.report.entries.size(), 2u);
  EXPECT_EQ(run.report.entries[1].outcome, EntryOutcome::kDamaged);
  EXPECT_EQ(run.report.entries[1].problem, EntryProblem::kTruncated);
  EXPECT_EQ(EntryFiles(dir), std::vector<std::string>{"first.txt"});
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// A stored entry cut 100 bytes into its data is also kTruncated and leaves no file.
TEST(ExtractEntries, TruncatedStoredEntryWritesNothing) {
  test::TempDir dir;
  ZipBuilder zip;
  const auto e = zip.AddStored("cut.txt", test::TextBytes(4000));
  std::string bytes = zip.Bytes();
  test::Truncate(bytes, e.dataOffset + 100);
  const Extraction run = ScanAndExtract(dir, bytes);
  ASSERT_EQ(run.report.entries.size(), 1u);
  EXPECT_EQ(run.report.entries[0].problem, EntryProblem::kTruncated);
  EXPECT_TRUE(EntryFiles(dir).empty());
}

// Where asked, a damaged entry leaves the bytes it gave before the damage in
// a file outside the work folder, and only bytes that are surely good: the
// entry's own red line and "left out" stay.
TEST(ExtractEntries, DamagedEntryKeepsItsGoodFirstBytesWhereAsked) {
  // The cases are a cut mid-data, the same cut with sizes only in a data descriptor, 512 zero
  // bytes over the middle of deflated or of stored data, and a cut where no prefix file is asked
  // for.
  enum class Damage { kCut, kCutUnknownSizes, kWipedCompressed, kWipedStored, kCutNotAsked };
  const std::string text = test::TextBytes(200000, 3);
  for (const Damage damage : {Damage::kCut, Damage::kCutUnknownSizes, Damage::kWipedCompressed,
                              Damage::kWipedStored, Damage::kCutNotAsked}) {
    SCOPED_TRACE(static_cast<int>(damage));
    test::TempDir dir;
    ZipBuilder zip;
    ZipEntryOptions o;
    o.dataDescriptor = damage == Damage::kCutUnknownSizes;
    if (damage == Damage::kWipedStored) o.method = ZipMethod::kStored;
    const auto e = zip.Add("database/data", text, o);
    zip.AddStored("after.txt", "after");
    std::string bytes = zip.Bytes();
    const std::size_t middle = e.dataOffset + e.compressedSize / 2;
    if (damage == Damage::kWipedCompressed || damage == Damage::kWipedStored)
      test::Overwrite(bytes, middle, std::string(512, '\0'));
    else
      test::Truncate(bytes, middle);
    const auto source = dir / "source.odb";
    ASSERT_TRUE(test::WriteFileBytes(source, bytes));
    std::vector<SalvagedEntry> entries, unlisted;
    test::RecordingLog log;
    test::RecordingNotify notify;
    test::RecordingProgress progress;
    ASSERT_TRUE(SalvageScan(source, entries, log, NeverStop(), notify, &unlisted));
    const auto kept = dir / "kept" / "data";
    // Maps an entry name to the file for its good first bytes; an empty path means none is wanted.
    // The scan hands the name over as "database\\data", with a backslash, for the entry added as
    // "database/data".
    const PrefixTarget target = [&](std::string_view name) {
      return damage == Damage::kCutNotAsked || name != "database\\data" ? std::filesystem::path()
                                                                        : kept;
    };
    std::filesystem::create_directories(dir / "work");
    const auto report =
        ExtractEntries(entries, dir / "work", source, progress, notify, log, target);
    if (damage == Damage::kCutUnknownSizes) {
      ASSERT_EQ(unlisted.size(), 1u);  // the scan cannot list it: its sizes are unknown
      // The unlisted cut entry has no place in the report, so its prefix is kept by calling
      // KeepCutEntryPrefix directly, which must succeed.
      EXPECT_TRUE(KeepCutEntryPrefix(source, unlisted[0], kept));
    } else {
      ASSERT_FALSE(report.entries.empty());
      EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kDamaged);
      EXPECT_EQ(log.Count(kLogRed), 1u);
    }
    // In every case the damaged entry itself never appears in the work folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "work" / "database" / "data"));
    EXPECT_TRUE(NoTempFiles(dir.path()));
    if (damage == Damage::kCutNotAsked) {
      EXPECT_FALSE(std::filesystem::exists(kept));
      continue;
    }
    // The kept bytes must be a non-empty, strictly shorter start of the original text.
    const std::string prefix = test::ReadFileBytes(kept);
    EXPECT_FALSE(prefix.empty());
    EXPECT_LT(prefix.size(), text.size());
    EXPECT_EQ(prefix, text.substr(0, prefix.size()));
    // For stored data the prefix is exactly the bytes before the zeroed stretch, middle -
    // dataOffset, since they are the text itself.
    if (damage == Damage::kWipedStored) EXPECT_EQ(prefix.size(), middle - e.dataOffset);
  }
}

TEST(ExtractEntries, StreamEndingEarlyIsSizeMismatch) {
  // The stream ends before uncompressedSize bytes have come out.
  test::TempDir dir;
  ZipBuilder zip;
  ZipEntryOptions o;
  // The header claims 9000 uncompressed bytes and a zero CRC for 5000 bytes of text, and the
  // problem reported is the size, not the CRC.
  o.uncompressedField = 9000;
  o.crcField = 0;
  zip.Add("short.xml", test::TextBytes(5000), o);
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  ASSERT_EQ(run.report.entries.size(), 1u);
  EXPECT_EQ(run.report.entries[0].problem, EntryProblem::kSizeMismatch);
  EXPECT_TRUE(EntryFiles(dir).empty());
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// Runs `body` in a child process whose address space is limited to 512 MiB:
// allocating a 4 GiB buffer there fails and ends the child abnormally.
[[noreturn]] void RunLimited(void (*body)()) {
  rlimit limit{};
  // RLIMIT_AS caps the child's address space; both the soft and the hard limit are set to 512ull
  // << 20 bytes.
  limit.rlim_cur = limit.rlim_max = 512ull << 20;
  setrlimit(RLIMIT_AS, &limit);
  body();
  // Exit code 0 is reached only if body returns; the bodies call std::exit with other codes when a
  // check fails, and a failed huge allocation ends the child before this line.
  std::exit(0);
}

void UnderMemoryLimit(void (*body)()) {
  // The empty pattern accepts any output, so the test passes exactly when the child exits with
  // code 0.
  EXPECT_EXIT(RunLimited(body), ::testing::ExitedWithCode(0), "");
}

TEST(ExtractEntriesDeathTest, HeaderClaimingFourGigabytesAllocatesNothingAndWritesNothing) {
  // The threadsafe style starts the child by running the test binary again instead of a plain
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UnderMemoryLimit([] {
    test::TempDir dir;
    ZipBuilder zip;
    ZipEntryOptions huge;
    huge.uncompressedField = 0xFFFFFFFFu;  // claims 4 GiB from 1 KiB of data
    zip.Add("bomb.xml", test::RandomBytes(1024, 5), huge);
    ZipEntryOptions hugeIn;
    hugeIn.method = ZipMethod::kStored;
    hugeIn.compressedField = 0xFFFFFFF0u;  // claims 4 GiB of stored data
    hugeIn.uncompressedField = 0xFFFFFFF0u;
    zip.Add("huge.bin", test::RandomBytes(1024, 6), hugeIn);
    std::vector<SalvagedEntry> entries;
    test::RecordingLog log;
    test::RecordingNotify notify;
    test::RecordingProgress progress;
    const auto source = dir / "s.odb";
    zip.WriteTo(source);
    SalvageScan(source, entries, log, NeverStop(), notify);
    // Each distinct exit code names the check that failed: 2 for the scan, 3 for the counts, 4 for
    // the folder contents.
    if (entries.size() != 2) std::exit(2);
    std::filesystem::create_directories(dir / "w");
    const auto report = ExtractEntries(entries, dir / "w", source, progress, notify, log);
    if (report.damaged != 2 || report.written != 0) std::exit(3);
    // Only the template may be in the output folder, so neither claim leaves a partial file.
    if (test::ListFiles(dir / "w") != std::vector<std::string>{"content.xml"}) std::exit(4);
  });
}

// ZIP64 claims go far beyond 4 GiB: a terabyte of output from 1 KiB of
// deflated data, and a terabyte of stored data in a 1 KiB file. Neither is
// allocated; both are damaged, and the first is told with its whole claim.
TEST(ExtractEntriesDeathTest, Zip64SizesClaimingATerabyteAllocateNothingAndWriteNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UnderMemoryLimit([] {
    // One terabyte here is 1099511627776 bytes, far beyond what a 32-bit size field can hold.
    constexpr std::uint64_t kTerabyte = 1ull << 40;
    test::TempDir dir;
    const std::string data = test::RandomBytes(1024, 7);
    const std::string deflated = test::RawDeflate(data);
    std::string bytes;
    std::string wide;
    // The 32-bit size fields hold the ZIP64 marker, so the scan must take the real sizes from this
    // extra field: 1 TiB uncompressed and the true deflated length.
    zip::AppendZip64Extra(wide, kTerabyte, std::uint64_t{deflated.size()}, std::nullopt);
    bytes += test::LocalHeader("bomb.xml", zip::kMethodDeflated, test::Crc32(data),
                               zip::kZip64Marker32, zip::kZip64Marker32, 0, wide);
    bytes += deflated;
    std::string wideIn;
    zip::AppendZip64Extra(wideIn, kTerabyte, kTerabyte, std::nullopt);
    // This stored entry claims 1 TiB of data, but only 1024 bytes follow it before the file ends.
    bytes += test::LocalHeader("huge.bin", zip::kMethodStored, test::Crc32(data),
                               zip::kZip64Marker32, zip::kZip64Marker32, 0, wideIn);
    bytes += data;
    std::vector<SalvagedEntry> entries;
    test::RecordingLog log;
    test::RecordingNotify notify;
    test::RecordingProgress progress;
    const auto source = dir / "s.odb";
    test::WriteFileBytes(source, bytes);
    SalvageScan(source, entries, log, NeverStop(), notify);
    // Both 64-bit claims must reach the entries unchanged, or the child exits with code 2.
    if (entries.size() != 2 || entries[0].uncompressedSize != kTerabyte ||
        entries[1].compressedSize != kTerabyte) {
      std::exit(2);
    }
    std::filesystem::create_directories(dir / "w");
    const auto report = ExtractEntries(entries, dir / "w", source, progress, notify, log);
    if (report.damaged != 2 || report.written != 0) std::exit(3);
    // The deflated claim is a kSizeMismatch whose detail holds the full number 1099511627776; the
    // stored claim is kTruncated because the file ends first.
    if (report.entries[0].problem != EntryProblem::kSizeMismatch ||
        report.entries[0].detail.find(std::to_string(kTerabyte)) == std::string::npos) {
      std::exit(4);
    }
    if (report.entries[1].problem != EntryProblem::kTruncated) std::exit(5);
    if (test::ListFiles(dir / "w") != std::vector<std::string>{"content.xml"}) std::exit(6);
  });
}

// Names are confined by dropping ".", ".." and leading separators rather than resolving them:
// "../../evil.txt" becomes evil.txt, "/etc/abs.txt" becomes etc/abs.txt, "a/../../b.txt" becomes
// a/b.txt and "./dot/./x.txt" becomes dot/x.txt.
TEST(ExtractEntries, TraversalAndAbsoluteNamesStayInsideTheWorkFolder) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("../../evil.txt", "1");
  zip.AddStored("/etc/abs.txt", "2");
  zip.AddStored("a/../../b.txt", "3");
  zip.AddStored("..\\..\\win.txt", "4");
  zip.AddStored("./dot/./x.txt", "5");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 5u);
  EXPECT_EQ(EntryFiles(dir), (std::vector<std::string>{"a/b.txt", "dot/x.txt", "etc/abs.txt",
                                                       "evil.txt", "win.txt"}));
  // Nothing landed next to the work folder.
  EXPECT_EQ(test::ListFiles(dir.path()).size(), 1u + test::ListFiles(dir / "work").size());
}

// Backslashes split folders and colons are dropped: "C:\\x\\y.xml" becomes C/x/y.xml and "a:b.txt"
// becomes ab.txt.
TEST(ExtractEntries, ColonsAreRemoved) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("C:\\x\\y.xml", "drive");
  zip.AddStored("a:b.txt", "colon");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(EntryFiles(dir), (std::vector<std::string>{"C/x/y.xml", "ab.txt"}));
}

// Entries are written in order and each one replaces the whole file, so the later, shorter "later"
// overwrites the earlier text completely; both count as written.
TEST(ExtractEntries, LaterEntryOfTheSameNameWins) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("dup.txt", "earlier and longer");
  zip.AddDeflated("dup.txt", "later");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 2u);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "dup.txt"), "later");
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// Backslash and slash both split folders, and the existing folder "a" is reused with no
// notification.
TEST(ExtractEntries, NestedFoldersCreatedAndExistingOnesRaiseNoMessage) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "work" / "a");
  ZipBuilder zip;
  zip.AddStored("a\\b\\c.xml", "c");
  zip.AddStored("a/b/d.xml", "d");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(EntryFiles(dir), (std::vector<std::string>{"a/b/c.xml", "a/b/d.xml"}));
  EXPECT_TRUE(run.notify.messages.empty());
}

// "folder/" ends with a separator, the 304-character name is one single name, and ".." leaves
// nothing once dropped; all three are skipped as kNotAFileName with a red line, shown in backslash
// form such as "folder\\".
TEST(ExtractEntries, NamesThatCannotBeFileNamesAreSkippedWithALine) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("folder/", "dir-with-data");
  zip.AddStored(std::string(300, 'n') + ".txt", "long");
  zip.AddStored("..", "dots");
  zip.AddStored("ok.txt", "ok");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.skipped, 3u);
  EXPECT_EQ(run.report.written, 1u);
  // Report entries follow input order, so the three rejected names are at indexes 0 to 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run.report.entries[i].problem, EntryProblem::kNotAFileName);
  ASSERT_EQ(run.log.lines.size(), 3u);
  EXPECT_EQ(run.log.lines[0].first,
            (dir / "source.odb").string() +
                " entry folder\\ cannot be a file name and is left out....\r\n");
  EXPECT_EQ(run.log.Count(kLogRed), 3u);
  EXPECT_EQ(EntryFiles(dir), std::vector<std::string>{"ok.txt"});
}

// "a" is written as a file first, so the folder "a" needed by "a/b.txt" cannot be created; the
// notification carries the system text for EEXIST and the entry is skipped as kWriteFailed with
// one red line.
TEST(ExtractEntries, FolderThatCannotBeCreatedIsNotifiedWithSystemText) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("a", "a file where a folder is wanted");
  zip.AddStored("a/b.txt", "b");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_EQ(run.report.written, 1u);
  EXPECT_EQ(run.report.skipped, 1u);
  ASSERT_EQ(run.notify.messages.size(), 1u);
  EXPECT_EQ(run.notify.messages[0], platform::ErrorText(EEXIST));
  EXPECT_EQ(run.report.entries[1].problem, EntryProblem::kWriteFailed);
  EXPECT_EQ(run.log.Count(kLogRed), 1u);
  EXPECT_TRUE(NoTempFiles(dir.path()));
}

// A hand-built entry whose source file does not exist is skipped as kSourceUnavailable with one
// ENOENT notification, and the template is still written.
TEST(ExtractEntries, SourceThatCannotBeOpenedAgain) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "work");
  SalvagedEntry e;
  e.name = "x.txt";
  e.compressedSize = e.uncompressedSize = 3;
  Extraction run;
  run.report =
      ExtractEntries({e}, dir / "work", dir / "gone.odb", run.progress, run.notify, run.log);
  EXPECT_EQ(run.report.skipped, 1u);
  EXPECT_EQ(run.report.entries[0].problem, EntryProblem::kSourceUnavailable);
  ASSERT_EQ(run.notify.messages.size(), 1u);
  EXPECT_EQ(run.notify.messages[0], platform::ErrorText(ENOENT));
  EXPECT_EQ(test::ListFiles(dir / "work"), std::vector<std::string>{"content.xml"});
}

// The salvaged "<short/>" is 8 bytes, below the 999-byte template, so it is replaced and
// templateWritten is set.
TEST(ExtractEntries, TemplateWrittenWhenContentMissingOrShort) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddStored("content.xml", "<short/>");
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  EXPECT_TRUE(run.report.templateWritten);
  EXPECT_EQ(test::ReadFileBytes(dir / "work" / "content.xml"), DescriptorTemplateText());
}

// The template names the engine whose files the salvage found: Firebird
// also when its damaged firebird.fbk is left out.
TEST(ExtractEntries, FirebirdTemplateWhenFbkWasSalvaged) {
  // Whether the fbk is written (intact) or left out (damaged), content.xml gets the Firebird
  // template.
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged firebird.fbk" : "intact firebird.fbk");
    test::TempDir dir;
    ZipBuilder zip;
    const auto& e = zip.AddDeflated("database/firebird.fbk", test::RandomBytes(3000));
    // Twenty 0xFF bytes, 10 bytes into the compressed data, break the stream just as in the
    // corrupt-stream test.
    if (damaged) test::Overwrite(zip.Bytes(), e.dataOffset + 10, std::string(20, '\xFF'));
    const Extraction run = ScanAndExtract(dir, zip.Bytes());
    EXPECT_EQ(std::filesystem::exists(dir / "work" / "database" / "firebird.fbk"), !damaged);
    EXPECT_EQ(test::ReadFileBytes(dir / "work" / "content.xml"),
              DescriptorTemplateText(EmbeddedEngine::kFirebird));
  }
}

// A descriptor whose data is damaged is left out, but what can still be
// inflated of it (the query before the damage) goes into the new descriptor
// together with the form whose sub-document survived.
TEST(ExtractEntries, DamagedDescriptorGivesItsReadablePartAndTheForms) {
  // The query element sits early in the descriptor, ahead of 20000 bytes of filler.
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:db=\"urn:oasis:names:tc:opendocument:xmlns:database:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\"><office:body>"
      "<office:database><db:queries><db:query db:name=\"Q\" db:command=\"SELECT 1\"/>";
  content += test::TextBytes(20000, 7);  // the part that will be damaged
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddDeflated("forms/Obj11/content.xml", "<office:document-content/>");
  const auto& e = zip.AddDeflated("content.xml", content, /*level=*/1);
  // Thirty 0xA5 bytes, 40 bytes before the end of the compressed data, leave the early part, the
  // query included, still inflatable.
  test::Overwrite(zip.Bytes(), e.dataOffset + e.compressedSize - 40, std::string(30, '\xA5'));
  const Extraction run = ScanAndExtract(dir, zip.Bytes());
  ASSERT_EQ(run.report.damaged, 1u);
  const std::string written = test::ReadFileBytes(dir / "work" / "content.xml");
  // The new descriptor holds the query, a link to forms/Obj11 whose sub-document survived, and
  // nothing from the last 100 bytes of the damaged original.
  EXPECT_NE(written.find("<db:query db:name=\"Q\" db:command=\"SELECT 1\"/>"), std::string::npos);
  EXPECT_NE(written.find("xlink:href=\"forms/Obj11\""), std::string::npos);
  EXPECT_EQ(written.find(content.substr(content.size() - 100)), std::string::npos);
}

// ExtractEntry writes a single scanned entry to an explicit output path, with no work folder or
// template involved.
TEST(ExtractEntry, WritesOneFile) {
  test::TempDir dir;
  ZipBuilder zip;
  zip.AddDeflated("x.xml", test::TextBytes(100));
  zip.WriteTo(dir / "s.odb");
  std::vector<SalvagedEntry> entries;
  test::RecordingLog log;
  test::RecordingNotify notify;
  ASSERT_TRUE(SalvageScan(dir / "s.odb", entries, log, NeverStop(), notify));
  ASSERT_EQ(entries.size(), 1u);
  const EntryResult r = ExtractEntry(dir / "s.odb", dir / "out.xml", entries[0]);
  EXPECT_EQ(r.outcome, EntryOutcome::kWritten);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.xml"), test::TextBytes(100));
}

// A backslash name yields an output path under the base with each segment as a folder, x and y
// created, and hadSeparator set; a flat name leaves the flag clear, and neither call notifies.
TEST(CreateEntryFolders, ReturnsConfinedPathAndSeparatorFlag) {
  test::TempDir dir;
  test::RecordingNotify notify;
  const EntryTarget t = CreateEntryFolders(dir.path(), "x\\y\\z.txt", notify);
  EXPECT_TRUE(t.ok);
  EXPECT_TRUE(t.hadSeparator);
  EXPECT_EQ(t.outputPath, dir / "x" / "y" / "z.txt");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y"));
  const EntryTarget flat = CreateEntryFolders(dir.path(), "flat.txt", notify);
  EXPECT_FALSE(flat.hadSeparator);
  EXPECT_TRUE(notify.messages.empty());
}

}  // namespace
}  // namespace keelmend
