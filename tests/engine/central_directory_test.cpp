// The central directory as a second witness: packages whose local headers
// are damaged while their directory survives, and ZIP64 sizes.
#include "engine/central_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "engine/entry_extraction.h"
#include "engine/salvage_scan.h"
#include "engine/zip_records.h"
#include "engine/zip_writer.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

using test::ZipBuilder;
using test::ZipEntryInfo;

const std::string kContent =
    "<office:document-content>" + test::TextBytes(3000, 3) + "</office:document-content>";
const std::string kScript = "CREATE CACHED TABLE T(ID INT)\n" + test::TextBytes(1500, 4);
const std::string kForm = "<office:document-content>" + test::TextBytes(2000, 5) + "</x>";
const std::string kPicture = test::RandomBytes(900, 6);

// A small package as LibreOffice lays it out, its central directory last.
ZipBuilder Package(bool withDirectory = true) {
  ZipBuilder zip;
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  zip.AddDeflated("forms/Obj11/content.xml", kForm);
  zip.AddDeflated("content.xml", kContent);
  zip.AddStored("Pictures/p.png", kPicture);
  zip.AddDeflated("database/script", kScript);
  if (withDirectory) zip.FinishCentralDirectory();
  return zip;
}

const ZipEntryInfo& Entry(const ZipBuilder& zip, const std::string& name) {
  for (const auto& e : zip.Entries()) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

struct Repair {
  std::vector<SalvagedEntry> entries;
  std::map<std::string, std::string> files;  // what the work folder holds
  ExtractionReport report;
  std::string log;
};

// Scans and extracts `bytes`; the work folder's files by relative path.
Repair ScanAndExtract(const std::string& bytes) {
  test::TempDir dir;
  Repair run;
  EXPECT_TRUE(test::WriteFileBytes(dir / "source.odb", bytes));
  test::RecordingLog log;
  test::RecordingNotify notify;
  EXPECT_TRUE(SalvageScan(dir / "source.odb", run.entries, log, NeverStop(), notify));
  test::RecordingProgress progress;
  run.report = ExtractEntries(run.entries, dir / "work", dir / "source.odb", progress, notify, log);
  for (const auto& name : test::ListFiles(dir / "work")) {
    run.files[name] = test::ReadFileBytes(dir / "work" / name);
  }
  run.log = log.Text();
  EXPECT_EQ(log.Count(kLogBlack) + log.Count(kLogRed), log.lines.size());
  return run;
}

const std::map<std::string, std::string>& Originals() {
  static const std::map<std::string, std::string> files = {
      {"mimetype", "application/vnd.oasis.opendocument.base"},
      {"forms/Obj11/content.xml", kForm},
      {"content.xml", kContent},
      {"Pictures/p.png", kPicture},
      {"database/script", kScript}};
  return files;
}

// Each damage leaves the central directory: every entry comes back with its
// original bytes, and those found only through the directory say so.
TEST(CentralDirectoryWitness, DamagedLocalHeadersWithTheDirectoryIntact) {
  struct Case {
    const char* what;
    std::function<void(ZipBuilder&)> damage;
    std::vector<std::string> foundThroughDirectory;  // names as shown
  };
  const auto destroyHeader = [](const std::string& name) {
    return [name](ZipBuilder& zip) {
      const auto& e = Entry(zip, name);
      test::Overwrite(zip.Bytes(), e.headerOffset,
                      std::string(e.dataOffset - e.headerOffset, '\xA5'));
    };
  };
  const auto overwriteField = [](const std::string& name, std::size_t field, std::uint32_t value) {
    return [=](ZipBuilder& zip) {
      std::string le;
      zip::AppendLe32(le, value);
      test::Overwrite(zip.Bytes(), Entry(zip, name).headerOffset + field, le);
    };
  };
  using L = zip::LocalHeaderLayout;
  const std::vector<Case> cases = {
      {"content.xml's header destroyed", destroyHeader("content.xml"), {"content.xml"}},
      {"database/script's header destroyed", destroyHeader("database/script"), {"database/script"}},
      {"a form's header destroyed",
       destroyHeader("forms/Obj11/content.xml"),
       {"forms/Obj11/content.xml"}},
      {"only the signature destroyed",
       [](ZipBuilder& zip) {
         test::Overwrite(zip.Bytes(), Entry(zip, "content.xml").headerOffset, "XXXX");
       },
       {"content.xml"}},
      {"compressed size overwritten", overwriteField("content.xml", L::kCompressedSize, 7), {}},
      {"both sizes overwritten",
       [&](ZipBuilder& zip) {
         overwriteField("database/script", L::kCompressedSize, 100000)(zip);
         overwriteField("database/script", L::kUncompressedSize, 3)(zip);
       },
       {}},
      {"CRC overwritten", overwriteField("Pictures/p.png", L::kCrc, 0x12345678), {}},
      {"method overwritten", overwriteField("content.xml", L::kMethod, 0x5555), {}},
      // The stored entry claims to be huge: the scan jumps over everything
      // after it, and the directory brings the rest back.
      {"a compressed size that swallows the rest",
       [&](ZipBuilder& zip) {
         overwriteField("forms/Obj11/content.xml", L::kCompressedSize, 0x7FFFFFFF)(zip);
       },
       {"content.xml", "Pictures/p.png", "database/script"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder zip = Package();
    c.damage(zip);
    Repair run = ScanAndExtract(zip.Bytes());
    EXPECT_EQ(run.files.size(), Originals().size()) << run.log;
    for (const auto& [name, bytes] : Originals()) {
      EXPECT_TRUE(run.files.count(name) == 1 && run.files.at(name) == bytes) << name;
    }
    for (std::string shown : c.foundThroughDirectory) {
      std::replace(shown.begin(), shown.end(), '/', '\\');  // names are shown as listed
      EXPECT_NE(run.log.find(" entry " + shown + kFoundThroughDirectoryText), std::string::npos)
          << shown << "\n"
          << run.log;
    }
    EXPECT_EQ(run.report.damaged, 0u);
  }
}

// Junk before the first entry shifts every recorded offset; a directory that
// is cut (no end record) or stands alone still helps. Where the scan passed
// over megabytes of junk, the directory search takes the records the scan
// met there instead of reading those bytes again: they must all be there.
TEST(CentralDirectoryWitness, ShiftedCutOrLoneDirectory) {
  struct Case {
    const char* what;
    std::size_t junkBefore;
    bool cutDirectory;  // the end record and the last records are gone
    bool destroyAllHeaders;
    std::size_t junkAfter = 0;
  };
  constexpr std::size_t kMiB = 1u << 20;
  const std::vector<Case> cases = {
      {"junk before the first entry", 123, false, false},
      {"junk and every local header destroyed (the end record gives the shift)", 77, false, true},
      {"the directory cut after content.xml's record", 0, true, false},
      {"junk and a cut directory", 40, true, false},
      {"megabytes of junk before the first entry", 3 * kMiB + 5, false, false},
      {"every local header destroyed behind megabytes of junk (the scan searched it all)",
       3 * kMiB + 5, false, true},
      {"a cut directory followed by megabytes of junk", 0, true, false, 5 * kMiB / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder zip = Package();
    const auto& content = Entry(zip, "content.xml");
    test::Overwrite(zip.Bytes(), content.headerOffset, std::string(8, '\xA5'));
    if (c.destroyAllHeaders) {
      for (const auto& e : zip.Entries()) test::Overwrite(zip.Bytes(), e.headerOffset, "JUNK");
    }
    if (c.cutDirectory) {
      // Records in entry order: cut inside the record after content.xml's.
      const auto directory = zip.Bytes().find("PK\x01\x02");
      const auto afterContent = zip.Bytes().find("Pictures/p.png", directory);
      test::Truncate(zip.Bytes(), afterContent);
    }
    test::InsertJunk(zip.Bytes(), 0, std::string(c.junkBefore, 'J'));
    zip.Bytes() += std::string(c.junkAfter, 'J');
    Repair run = ScanAndExtract(zip.Bytes());
    EXPECT_EQ(run.files.count("content.xml") == 1 ? run.files.at("content.xml") : "", kContent)
        << run.log;
    if (c.destroyAllHeaders) {
      EXPECT_EQ(run.files.size(), Originals().size());
      for (const auto& [name, bytes] : Originals()) EXPECT_EQ(run.files[name], bytes) << name;
    }
    EXPECT_EQ(run.report.damaged, 0u);
  }
}

// LibreOffice writes an empty "forms/" folder entry into packages with
// reports: an intact package gets no line about it, and nothing is skipped.
TEST(CentralDirectoryWitness, AnEmptyFolderEntryIsNotRecovered) {
  ZipBuilder zip;
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  zip.AddStored("forms/", "");
  zip.AddDeflated("content.xml", kContent);
  zip.FinishCentralDirectory();
  Repair run = ScanAndExtract(zip.Bytes());
  EXPECT_EQ(run.log.find("forms"), std::string::npos) << run.log;
  EXPECT_EQ(run.report.skipped, 0u);
  EXPECT_EQ(run.files.size(), 2u);
}

// Nothing a record says is believed without the data's CRC: a record that
// lies recovers nothing, and corrects nothing the header had right.
TEST(CentralDirectoryWitness, RecordsAreCheckedAgainstTheData) {
  using C = zip::CentralHeaderLayout;
  ZipBuilder zip = Package();
  const auto recordOf = [&](const std::string& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(zip.Bytes().data());
    for (auto at = zip.Bytes().find("PK\x01\x02"); at != std::string::npos;
         at = zip.Bytes().find("PK\x01\x02", at + 1)) {
      const auto h = zip::DecodeCentralHeader(bytes + at);
      if (zip.Bytes().compare(at + C::kSize, h.nameLength, name) == 0 &&
          h.nameLength == name.size())
        return at;
    }
    throw std::runtime_error("no record " + name);
  };
  std::string badCrc;
  zip::AppendLe32(badCrc, 0xDEADBEEF);
  // content.xml: header destroyed, record's CRC wrong -> not recovered.
  const auto& content = Entry(zip, "content.xml");
  test::Overwrite(zip.Bytes(), content.headerOffset, std::string(30, '\xA5'));
  test::Overwrite(zip.Bytes(), recordOf("content.xml") + C::kCrc, badCrc);
  // database/script: header intact, record's CRC wrong -> the header wins.
  test::Overwrite(zip.Bytes(), recordOf("database/script") + C::kCrc, badCrc);
  // forms: header destroyed, record's sizes wrong -> not recovered.
  const auto& form = Entry(zip, "forms/Obj11/content.xml");
  test::Overwrite(zip.Bytes(), form.headerOffset, std::string(30, '\xA5'));
  std::string small;
  zip::AppendLe32(small, form.compressedSize - 1);
  test::Overwrite(zip.Bytes(), recordOf("forms/Obj11/content.xml") + C::kCompressedSize, small);

  Repair run = ScanAndExtract(zip.Bytes());
  EXPECT_EQ(run.files.count("forms/Obj11/content.xml"), 0u);
  EXPECT_EQ(run.files["database/script"], kScript);
  EXPECT_EQ(run.log.find(kFoundThroughDirectoryText), std::string::npos) << run.log;
  EXPECT_NE(run.files["content.xml"], kContent);  // the template stands in
}

// A deflated entry whose sizes come from measuring its own stream gets its
// CRC from the directory: bytes that fail it are never written. In
// LibreOffice's own file below, the damaged end of content.xml's stream
// still decodes to an end, at the wrong place; the scan does not take that
// end, and the entry fails its CRC.
TEST(CentralDirectoryWitness, MeasuredStreamIsCheckedAgainstTheRecordCrc) {
  const std::string original = test::ReadFileBytes(std::filesystem::path(KEELMEND_SOURCE_DIR) /
                                                   "tests/data/odb/hsqldb_forms.odb");
  ASSERT_FALSE(original.empty());
  Repair intact = ScanAndExtract(original);
  SalvagedEntry content;
  for (const auto& e : intact.entries) {
    if (e.name == "content.xml") content = e;
  }
  ASSERT_GT(content.compressedSize, 12u);
  std::string bytes = original;
  test::Overwrite(bytes, content.dataOffset + content.compressedSize - 12, std::string(12, '\xFF'));

  Repair run = ScanAndExtract(bytes);
  const auto measured =
      std::find_if(run.entries.begin(), run.entries.end(),
                   [](const SalvagedEntry& e) { return e.name == "content.xml"; });
  ASSERT_NE(measured, run.entries.end());
  // The bogus end is not believed (no record follows it): the entry keeps
  // the sizes its header and its directory record give.
  EXPECT_EQ(measured->compressedSize, content.compressedSize);
  EXPECT_FALSE(measured->sizesMeasured);
  EXPECT_EQ(run.report.damaged, 1u) << run.log;
  for (const auto& [name, data] : intact.files) {
    if (name != "content.xml") {
      EXPECT_EQ(run.files[name], data) << name;
    }
  }
  // The descriptor is rebuilt from what can be read of it, never taken whole.
  EXPECT_NE(run.files["content.xml"], intact.files["content.xml"]);
  EXPECT_NE(run.files["content.xml"].find("db:name=\"Orders entry\""), std::string::npos);
}

// ZIP64: a local header with saturated sizes keeps the real ones in its
// extra field; so does a central record.
TEST(Zip64Sizes, LocalHeaderAndCentralRecord) {
  const std::string text = test::TextBytes(5000, 11);
  const std::string deflated = test::RawDeflate(text);
  std::string extra;
  zip::AppendZip64Extra(extra, std::uint64_t{text.size()}, std::uint64_t{deflated.size()},
                        std::nullopt);
  test::ZipEntryOptions o;
  o.compressedField = zip::kZip64Marker32;
  o.uncompressedField = zip::kZip64Marker32;
  o.extra = extra;
  ZipBuilder zip;
  zip.Add("content.xml", text, o);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  {
    Repair run = ScanAndExtract(zip.Bytes());
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_EQ(run.entries[0].compressedSize, deflated.size());
    EXPECT_EQ(run.entries[0].uncompressedSize, text.size());
    EXPECT_EQ(run.files["content.xml"], text);
    EXPECT_EQ(run.files["mimetype"], "application/vnd.oasis.opendocument.base");
  }
  // The same entry with its local header destroyed, found through a central
  // record whose sizes and offset are in its ZIP64 block.
  const auto& e = zip.Entries()[0];
  std::string bytes = zip.Bytes();
  test::Overwrite(bytes, e.headerOffset, std::string(30, '\xA5'));
  zip::CentralHeader c;
  c.method = zip::kMethodDeflated;
  c.crc = e.crc;
  c.compressedSize = c.uncompressedSize = c.localHeaderOffset = zip::kZip64Marker32;
  c.nameLength = 11;
  std::string wide;
  zip::AppendZip64Extra(wide, std::uint64_t{text.size()}, std::uint64_t{deflated.size()},
                        std::uint64_t{e.headerOffset});
  c.extraLength = static_cast<std::uint16_t>(wide.size());
  zip::AppendCentralHeader(bytes, c);
  bytes += "content.xml" + wide;
  Repair run = ScanAndExtract(bytes);
  EXPECT_EQ(run.files["content.xml"], text) << run.log;
  EXPECT_NE(run.log.find(" entry content.xml" + std::string(kFoundThroughDirectoryText)),
            std::string::npos);
}

// CRC-32 of `count` zero bytes, joined from the CRC of one MiB of them.
std::uint32_t ZerosCrc(std::uint64_t count) {
  const std::string mib(1u << 20, '\0');
  const auto crcOf = [](const std::string& bytes, std::size_t n) {
    return crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
  };
  uLong whole = crc32(0L, Z_NULL, 0);
  uLong piece = crcOf(mib, mib.size());
  z_off_t pieceLength = static_cast<z_off_t>(mib.size());
  for (std::uint64_t pieces = count / mib.size(); pieces != 0; pieces >>= 1) {
    if (pieces & 1) whole = crc32_combine(whole, piece, pieceLength);
    piece = crc32_combine(piece, piece, pieceLength);
    pieceLength *= 2;
  }
  const std::size_t rest = static_cast<std::size_t>(count % mib.size());
  return static_cast<std::uint32_t>(
      crc32_combine(whole, crcOf(mib, rest), static_cast<z_off_t>(rest)));
}

// A package whose first entry, database/data, holds 4 GiB and 100 zero bytes
// (a hole of a sparse file), stored with ZIP64 sizes in its local header and
// its central record; content.xml follows past 4 GiB, its central record
// giving the offset in a ZIP64 block, and the directory ends with the ZIP64
// end record, its locator and an end record whose offset is saturated.
struct SparsePackage {
  static constexpr std::uint64_t kDataSize = (1ull << 32) + 100;
  std::string head;  // at 0
  std::string tail;  // at tailAt, after the hole
  std::uint64_t tailAt = 0;
  std::uint32_t dataCrc = ZerosCrc(kDataSize);
  std::string content = test::TextBytes(3000, 31);

  SparsePackage() {
    std::string wide;
    zip::AppendZip64Extra(wide, kDataSize, kDataSize, std::nullopt);
    head = test::LocalHeader("database/data", zip::kMethodStored, dataCrc, zip::kZip64Marker32,
                             zip::kZip64Marker32, 0, wide);
    tailAt = head.size() + kDataSize;
    const std::string deflated = test::RawDeflate(content);
    tail = test::LocalHeader("content.xml", zip::kMethodDeflated, test::Crc32(content),
                             static_cast<std::uint32_t>(deflated.size()),
                             static_cast<std::uint32_t>(content.size())) +
           deflated;
    const std::uint64_t directoryAt = tailAt + tail.size();
    AppendRecord("database/data", zip::kMethodStored, dataCrc, kDataSize, kDataSize, 0);
    AppendRecord("content.xml", zip::kMethodDeflated, test::Crc32(content), deflated.size(),
                 content.size(), tailAt);
    zip::Zip64EndRecord end64;
    end64.entriesOnDisk = end64.entriesTotal = 2;
    end64.centralSize = tailAt + tail.size() - directoryAt;
    end64.centralOffset = directoryAt;
    const std::uint64_t end64At = tailAt + tail.size();
    zip::AppendZip64EndRecord(tail, end64);
    zip::AppendZip64Locator(tail, {0, end64At, 1});
    zip::EndRecord end;
    end.entriesOnDisk = end.entriesTotal = 2;
    end.centralSize = static_cast<std::uint32_t>(end64.centralSize);
    end.centralOffset = zip::kZip64Marker32;
    zip::AppendEndRecord(tail, end);
  }

  // A central record with its values above 4 GiB in a ZIP64 block.
  void AppendRecord(const std::string& name, std::uint16_t method, std::uint32_t crc,
                    std::uint64_t compressed, std::uint64_t uncompressed, std::uint64_t offset) {
    const auto wide = [](std::uint64_t v) {
      return v > 0xFFFFFFFFull ? std::optional<std::uint64_t>(v) : std::nullopt;
    };
    const auto field = [](std::uint64_t v) {
      return v > 0xFFFFFFFFull ? zip::kZip64Marker32 : static_cast<std::uint32_t>(v);
    };
    std::string extra;
    zip::AppendZip64Extra(extra, wide(uncompressed), wide(compressed), wide(offset));
    zip::CentralHeader c;
    c.versionNeeded = 45;
    c.method = method;
    c.crc = crc;
    c.compressedSize = field(compressed);
    c.uncompressedSize = field(uncompressed);
    c.localHeaderOffset = field(offset);
    c.nameLength = static_cast<std::uint16_t>(name.size());
    c.extraLength = static_cast<std::uint16_t>(extra.size());
    zip::AppendCentralHeader(tail, c);
    tail += name + extra;
  }

  // Writes the package as a sparse file; false when the file system stores
  // the hole.
  bool WriteTo(const std::filesystem::path& path) const {
    {
      std::ofstream out(path, std::ios::binary);
      out.write(head.data(), static_cast<std::streamsize>(head.size()));
      out.seekp(static_cast<std::streamoff>(tailAt));
      out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
      if (!out) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 &&
           static_cast<std::uint64_t>(st.st_blocks) * 512 < (64u << 20);
  }
};

// An entry of more than 4 GiB, found by its local header or, with that
// destroyed, through its central record (whose data is checked whole);
// the entry after it, past 4 GiB, is found and extracted either way.
TEST(Zip64Sizes, EntryOverFourGigabytesInASparseSource) {
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "local header destroyed" : "intact");
    SparsePackage package;
    if (destroyed) package.head.replace(0, 30, 30, '\xA5');
    test::TempDir dir;
    if (!package.WriteTo(dir / "big.odb")) GTEST_SKIP() << "no sparse files here";
    std::vector<SalvagedEntry> entries;
    test::RecordingLog log;
    test::RecordingNotify notify;
    ASSERT_TRUE(SalvageScan(dir / "big.odb", entries, log, NeverStop(), notify));
    ASSERT_EQ(entries.size(), 2u) << log.Text();
    // Found through the directory, database/data comes after what the scan listed.
    const SalvagedEntry& data = entries[destroyed ? 1 : 0];
    const SalvagedEntry& content = entries[destroyed ? 0 : 1];
    EXPECT_EQ(data.name, "database\\data");
    EXPECT_EQ(data.compressedSize, SparsePackage::kDataSize);
    EXPECT_EQ(data.uncompressedSize, SparsePackage::kDataSize);
    EXPECT_EQ(data.dataOffset, package.head.size());
    EXPECT_EQ(data.crc32, package.dataCrc);
    EXPECT_TRUE(data.crcKnown);
    const bool told = log.Text().find(kFoundThroughDirectoryText) != std::string::npos;
    EXPECT_EQ(told, destroyed);
    EXPECT_EQ(content.localHeaderOffset, package.tailAt);
    const EntryResult extracted = ExtractEntry(dir / "big.odb", dir / "content.xml", content);
    EXPECT_EQ(extracted.outcome, EntryOutcome::kWritten);
    EXPECT_EQ(test::ReadFileBytes(dir / "content.xml"), package.content);
  }
}

// Junk in front of a package whose end record leaves the directory's offset
// to the ZIP64 end record: with no local header to vote, that record gives
// the shift.
TEST(DirectoryShift, Zip64EndRecordGivesTheShiftWhenTheEndRecordIsSaturated) {
  test::TempDir dir;
  ZipWriterSettings everything64;
  everything64.zip64Above = 0;  // every size and offset above 0 goes into ZIP64 fields
  auto handle = ZipWriterOpen(dir / "w.zip", ZipCreateMode::kReplace, everything64);
  const std::string text = test::TextBytes(700, 32);
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size());
  ASSERT_EQ(ZipWriterAddBytes(handle.get(), "content.xml", bytes, {}), kZipOk);
  ASSERT_EQ(ZipWriterAddBytes(handle.get(), "settings.xml", bytes, {}), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  std::string archive = test::ReadFileBytes(dir / "w.zip");
  ASSERT_NE(archive.find("PK\x06\x06"), std::string::npos);
  test::InsertJunk(archive, 0, std::string(77, 'J'));
  ASSERT_TRUE(test::WriteFileBytes(dir / "a.odb", archive));
  platform::InputFile file;
  ASSERT_TRUE(file.Open(dir / "a.odb", nullptr));
  const auto records = FindCentralRecords(file, NeverStop());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].localHeaderOffset,
            records[0].localHeaderOffset + 30 + 11 + 20 + 17 + records[0].compressedSize);
  EXPECT_EQ(DirectoryShift(file, records, {}), 77);
}

TEST(DirectoryShift, MajorityOfAgreeingHeadersWins) {
  test::TempDir dir;
  ZipBuilder zip = Package();
  test::InsertJunk(zip.Bytes(), 0, std::string(50, 'J'));
  ASSERT_TRUE(test::WriteFileBytes(dir / "a.odb", zip.Bytes()));
  platform::InputFile file;
  ASSERT_TRUE(file.Open(dir / "a.odb", nullptr));
  const auto records = FindCentralRecords(file, NeverStop());
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].name, "forms\\Obj11\\content.xml");
  std::vector<SalvagedEntry> entries(3);
  entries[0].name = "content.xml";  // two agree on +50, one stray header
  entries[0].localHeaderOffset = Entry(zip, "content.xml").headerOffset + 50;
  entries[1].name = "database\\script";
  entries[1].localHeaderOffset = Entry(zip, "database/script").headerOffset + 50;
  entries[2].name = "mimetype";
  entries[2].localHeaderOffset = 9999;
  EXPECT_EQ(DirectoryShift(file, records, entries), 50);
  // No header to agree with: the end record tells.
  EXPECT_EQ(DirectoryShift(file, records, {}), 50);
}

}  // namespace
}  // namespace keelmend
