// The archive writer: its exact byte layout, what independent readers make of
// its output, its method, name, flag and attribute rules, and its refusals.
#include "engine/zip_writer.h"

#include <gtest/gtest.h>

#include "engine/entry_extraction.h"
#include "engine/salvage_scan.h"
#include "support/zip_fixture.h"
#include <sys/stat.h>
#include <zlib.h>

#include <fcntl.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace keelmend {
namespace {

// SetUp fixes TZ to UTC, so the DOS date and time below follow from this value with no local
// offset.
constexpr std::int64_t kFixedModified = 1700000000;  // 2023-11-14 22:13:20 UTC
// This differs from the modification time so the timestamp block shows each time in its own slot.
constexpr std::int64_t kFixedAccessed = 1700000100;
constexpr std::uint16_t kFixedDosDate = 0x576E;  // (2023-1980)<<9 | 11<<5 | 14
constexpr std::uint16_t kFixedDosTime = 0xB1AA;  // 22<<11 | 13<<5 | 20/2

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A missing file yields an empty vector.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders and replaces any earlier content.
void WriteFile(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// utimensat takes the access time first and the modification time second, both in whole seconds
// here.
void SetTimes(const fs::path& path, std::int64_t modified, std::int64_t accessed) {
  const timespec times[2] = {{static_cast<time_t>(accessed), 0},
                             {static_cast<time_t>(modified), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The creation time the writer should record: the birth time where the file
// system keeps one, else the modification time.
std::int64_t CreationTimeOf(const fs::path& path) {
  // If statx fails, the zero-initialized struct makes the result 0.
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME)) {
    return sx.stx_btime.tv_sec;
  }
  // This is the fallback when the file system reports no birth time.
  return sx.stx_mtime.tv_sec;
}

std::uint32_t Crc(const Bytes& data) {
  // zlib's CRC-32 started from 0, the value ZIP headers carry.
  return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

// Builds the expected compressed bytes: a raw deflate stream (negative window bits, so no zlib
// header) at level 8 with memory level 8 and the default strategy. The layout test compares the
// writer's output with it byte for byte.
Bytes RawDeflateLevel8(const Bytes& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus some slack lets a single Z_FINISH call complete the stream.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to the bytes actually produced.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Returns nullopt when the bytes are not a complete deflate stream.
std::optional<Bytes> RawInflate(const unsigned char* data, std::size_t size) {
  const auto text = test::InflateWhole(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

// Little-endian builder of expected bytes, straight from the layout tables.
struct Le {
  Bytes b;
  // Each method returns the builder, so fields chain in header order.
  Le& U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Le& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  // The low half goes first, so 0x04034B50 becomes 50 4B 03 04.
  Le& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Le& Raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Le& Text(std::string_view v) { return Raw(ToBytes(v)); }
};

unsigned U16At(const Bytes& b, std::size_t at) { return zip::ReadLe16(b.data() + at); }
std::uint32_t U32At(const Bytes& b, std::size_t at) { return zip::ReadLe32(b.data() + at); }

// One central directory header as read back.
struct CentralEntry {
  std::string name;
  // Only the 32-bit central fields are kept; ZIP64 values are not followed.
  unsigned flags, method, centralExtraLength;
  std::uint32_t crc, compressedSize, uncompressedSize, externalAttributes, localHeaderOffset;
};

// Reads the central directory through the end record (no archive comment).
std::vector<CentralEntry> ReadCentral(const Bytes& b) {
  std::vector<CentralEntry> entries;
  // Assumes the last 22 bytes are the end record with no ZIP64 records before it; a shorter file
  // yields no entries.
  if (b.size() < 22) return entries;
  const std::size_t end = b.size() - 22;
  EXPECT_EQ(U32At(b, end), 0x06054B50u);
  // The total entry count is at offset 10 of the end record, and the directory offset at 16.
  const unsigned count = U16At(b, end + 10);
  std::size_t at = U32At(b, end + 16);
  for (unsigned i = 0; i < count; ++i) {
    // Fixed central offsets: flags 8, method 10, CRC 16, sizes 20 and 24, name length 28, extra
    // length 30, external attributes 38, local header offset 42, name from 46.
    EXPECT_EQ(U32At(b, at), 0x02014B50u);
    CentralEntry e;
    e.flags = U16At(b, at + 8);
    e.method = U16At(b, at + 10);
    e.crc = U32At(b, at + 16);
    e.compressedSize = U32At(b, at + 20);
    e.uncompressedSize = U32At(b, at + 24);
    const unsigned nameLength = U16At(b, at + 28);
    e.centralExtraLength = U16At(b, at + 30);
    e.externalAttributes = U32At(b, at + 38);
    e.localHeaderOffset = U32At(b, at + 42);
    e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 46),
                  b.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    entries.push_back(e);
    // Steps over the 46-byte fixed part, the name, the extra field and the comment, whose length
    // sits at offset 32.
    at += 46 + nameLength + e.centralExtraLength + U16At(b, at + 32);
  }
  return entries;
}

struct CommandResult {
  // Stays -1 when the pipe cannot be opened.
  int status = -1;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // stderr is merged into the output, so failure messages are captured too.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
    result.output.append(chunk.data(), n);
  // pclose returns the wait status, which is 0 only for a normal exit with code 0.
  result.status = pclose(pipe);
  return result;
}

// Runs through the shell, so the status is 0 only when the name resolves to a command.
bool HaveProgram(const std::string& name) { return RunCommand("command -v " + name).status == 0; }

// testzip reads every entry and returns the first bad name or None. The script prints OK or BAD,
// then each name on its own line.
constexpr const char* kPythonCheck =
    "import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.argv[1])\n"
    "bad = z.testzip()\n"
    "print('BAD ' + bad if bad else 'OK')\n"
    "for i in z.infolist(): print(i.filename)\n";

std::string PythonCheck(const fs::path& archive) {
  const CommandResult r =
      RunCommand("python3 -c \"" + std::string(kPythonCheck) + "\" '" + archive.string() + "'");
  // A nonzero exit adds the FAILED prefix, so checks against an OK line fail instead of matching.
  return r.status == 0 ? r.output : "FAILED " + r.output;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed zone makes the DOS times in the headers predictable; one test sets a different zone
    // afterwards.
    setenv("TZ", "UTC", 1);
    tzset();
    // mkdtemp replaces the X characters and creates the folder under that unique name.
    char pattern[] = "/tmp/keelmend-zipwriter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Errors land in ec and are ignored, so cleanup never fails a test.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Every source sits under src with the fixed times, so the headers carry kFixedModified and
  // kFixedAccessed.
  fs::path Source(const std::string& name, const Bytes& data) {
    const fs::path path = dir_ / "src" / name;
    WriteFile(path, data);
    SetTimes(path, kFixedModified, kFixedAccessed);
    return path;
  }
  fs::path dir_;
};

TEST_F(ZipWriterTest, WritesTheHeaderLayoutForAStoredAndADeflatedEntry) {
  const Bytes stored = ToBytes("hello");
  const Bytes text = ToBytes("some text, some text, some more text\n");
  const fs::path storedPath = Source("a.zip", stored);
  const fs::path textPath = Source("content.xml", text);
  const fs::path archive = dir_ / "out.zip";

  auto handle = ZipWriterOpen(archive);
  ASSERT_NE(handle, nullptr);
  // A ".zip" name is stored, so this entry has method 0 and its data is the plain bytes.
  EXPECT_EQ(ZipWriterAddFile(handle.get(), "a.zip", storedPath), kZipOk);
  // The backslash is stored as a slash, giving doc/content.xml.
  EXPECT_EQ(ZipWriterAddFile(handle.get(), "doc\\content.xml", textPath), kZipOk);
  EXPECT_EQ(ZipWriterClose(handle.get()), kZipOk);

  struct Expected {
    std::string name;
    unsigned flags, method;
    Bytes plain, data;
    std::int64_t created;
    std::uint32_t offset = 0;
  };
  // The stored entry has flags 0 and method 0; the deflated one has flags 2 and method 8.
  std::vector<Expected> entries = {
      {"a.zip", 0, 0, stored, stored, CreationTimeOf(storedPath)},
      {"doc/content.xml", 2, 8, text, RawDeflateLevel8(text), CreationTimeOf(textPath)},
  };
  Le expected;
  for (Expected& e : entries) {
    // Each entry's local header offset is the byte count written before it, and the central header
    // must repeat it.
    e.offset = static_cast<std::uint32_t>(expected.b.size());
    // The local header holds: signature, version needed 20, flags, method, DOS time and date, CRC,
    // compressed size, uncompressed size.
    expected.Text("PK\x03\x04")
        .U16(20)
        .U16(e.flags)
        .U16(e.method)
        .U16(kFixedDosTime)
        .U16(kFixedDosDate);
    expected.U32(Crc(e.plain)).U32(static_cast<std::uint32_t>(e.data.size()));
    expected.U32(static_cast<std::uint32_t>(e.plain.size()));
    // Extra length 17 is one 4-byte block header plus 13 data bytes.
    expected.U16(static_cast<unsigned>(e.name.size())).U16(17).Text(e.name);
    // The block tagged 0x5455 holds a flag byte 7 and three 4-byte times: modified, accessed, then
    // creation; 1 + 4 + 4 + 4 = 13.
    expected.U16(0x5455).U16(13).U8(7).U32(kFixedModified).U32(kFixedAccessed);
    // The creation time is cut to 32 bits.
    expected.U32(static_cast<std::uint32_t>(e.created));
    expected.Raw(e.data);
  }
  const std::uint32_t centralOffset = static_cast<std::uint32_t>(expected.b.size());
  for (const Expected& e : entries) {
    // The central header starts with made-by 0x0B17 and needed 20, then repeats the local flags,
    // method, time, date, CRC and sizes.
    expected.Text("PK\x01\x02").U16(0x0B17).U16(20).U16(e.flags).U16(e.method);
    expected.U16(kFixedDosTime).U16(kFixedDosDate).U32(Crc(e.plain));
    expected.U32(static_cast<std::uint32_t>(e.data.size()))
        .U32(static_cast<std::uint32_t>(e.plain.size()));
    // Extra length 9, then a zero comment length, zero disk number and zero internal attributes.
    expected.U16(static_cast<unsigned>(e.name.size())).U16(9).U16(0).U16(0).U16(0);
    // Plain writable files get external attributes 0x81800020, followed by the local header
    // offset.
    expected.U32(0x81800020).U32(e.offset).Text(e.name);
    // The central block keeps only the flag and the modification time: 1 + 4 = 5 data bytes, or 9
    // with its header.
    expected.U16(0x5455).U16(5).U8(7).U32(kFixedModified);
  }
  const std::uint32_t centralSize = static_cast<std::uint32_t>(expected.b.size()) - centralOffset;
  // End record: two zero disk numbers, two entries on this disk and in total, directory size and
  // offset, no comment.
  expected.Text("PK\x05\x06")
      .U16(0)
      .U16(0)
      .U16(2)
      .U16(2)
      .U32(centralSize)
      .U32(centralOffset)
      .U16(0);

  // The whole file is compared, so any extra, missing or moved byte fails.
  EXPECT_EQ(ReadAll(archive), expected.b);
}

TEST_F(ZipWriterTest, DosTimeIsLocalAndTheTimestampFieldKeepsUnixTime) {
  // In POSIX TZ strings the sign is inverted, so "-5" lies five hours ahead of UTC.
  setenv("TZ", "XYZ-5", 1);  // five hours east of UTC
  tzset();
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "a.xml", Source("a.xml", ToBytes("a"))), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const Bytes bytes = ReadAll(archive);
  // The local header's DOS time sits at byte 10 and its date at 12. Seconds are stored halved: 20
  // / 2 = 10.
  EXPECT_EQ(U16At(bytes, 10), (3u << 11) | (13u << 5) | 10u) << "22:13:20 UTC is 03:13:20 local";
  // 43 is 2023 - 1980. The local day is the 15th, one day after the UTC date in kFixedDosDate.
  EXPECT_EQ(U16At(bytes, 12), (43u << 9) | (11u << 5) | 15u) << "on the next day";
  // The timestamp block follows the 30-byte header and the 5-byte name "a.xml". Its id, length and
  // flag take 5 bytes, so the modification time is at 30 + 5 + 5 and the access time 4 bytes
  // later.
  EXPECT_EQ(U32At(bytes, 30 + 5 + 5), static_cast<std::uint32_t>(kFixedModified));
  EXPECT_EQ(U32At(bytes, 30 + 5 + 9), static_cast<std::uint32_t>(kFixedAccessed));
}

TEST_F(ZipWriterTest, EmptyArchiveIsTheBareEndRecord) {
  const fs::path archive = dir_ / "empty.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ZipWriterClose(handle.get()), kZipOk);
  // 22 bytes: the signature, with every count, size and offset zero.
  const Bytes expected = Le().Text("PK\x05\x06").U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).U16(0).b;
  EXPECT_EQ(ReadAll(archive), expected);
}

TEST_F(ZipWriterTest, EmptyDeflatedFileHoldsAnEmptyDeflateStream) {
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "empty.xml", Source("empty.xml", {})), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const auto entries = ReadCentral(ReadAll(archive));
  ASSERT_EQ(entries.size(), 1u);
  // A zero-byte source still gets method 8, not stored.
  EXPECT_EQ(entries[0].method, 8u);
  EXPECT_EQ(entries[0].uncompressedSize, 0u);
  EXPECT_EQ(entries[0].crc, 0u);
  // Even an empty deflate stream has a nonzero length, and it must match zlib's level-8 output.
  EXPECT_EQ(entries[0].compressedSize, RawDeflateLevel8({}).size());
}

TEST_F(ZipWriterTest, MethodFollowsTheExtensionOfTheWholeName) {
  const struct {
    const char* name;
    unsigned method;
  } cases[] = {
      {"archive.ZIP", 0},
      {"Data.Tgz", 0},
      {"x.Z", 0},
      {"x.gz", 0},
      {"old.arc", 0},
      {"old.LZH", 0},
      {"old.arj", 0},
      {"old.zoo", 0},
      {"content.xml", 8},
      {"settings.xml", 8},
      {"Thumbnails/thumbnail.png", 8},
      {"a.zip/b", 8},
      {"nodot", 8},
      {"zip", 8},
      {"x.zipx", 8},
  };
  // One source serves every case, so only the entry name decides the method.
  const fs::path source = Source("data.bin", ToBytes("payload payload payload"));
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  for (const auto& c : cases)
    ASSERT_EQ(ZipWriterAddFile(handle.get(), c.name, source), kZipOk) << c.name;
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const auto entries = ReadCentral(ReadAll(archive));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, cases[i].name);
    // The listed archive extensions are stored, in any letter case. Names with no dot, "zip"
    // without a dot, ".zipx", and ".zip" only in a folder part are deflated.
    EXPECT_EQ(entries[i].method, cases[i].method) << cases[i].name;
    // Flag 2 appears only on deflated entries.
    EXPECT_EQ(entries[i].flags, cases[i].method == 8 ? 2u : 0u) << cases[i].name;
  }
}

TEST_F(ZipWriterTest, NamesKeepTheirBytesWithSlashesAndUtf8FlagOnlyForUtf8) {
  const struct {
    std::string given, stored;
    bool utf8Flag;
  } cases[] = {
      {"META-INF\\manifest.xml", "META-INF/manifest.xml", false},
      {"a\\b\\c\\deep.txt", "a/b/c/deep.txt", false},
      {"\\leading.txt", "/leading.txt", false},
      {"Bilder/\xC3\x9C"
       "bersicht.png",
       "Bilder/\xC3\x9C"
       "bersicht.png",
       true},
      {"\xE6\x97\xA5\xE6\x9C\xAC.xml", "\xE6\x97\xA5\xE6\x9C\xAC.xml", true},
      {"latin1-\xFC.txt", "latin1-\xFC.txt", false},  // not UTF-8
      {"overlong-\xC0\xAF.txt", "overlong-\xC0\xAF.txt", false},
      {"cut-\xE6\x97.txt", "cut-\xE6\x97.txt", false},
      {"same.txt", "same.txt", false},
      {"same.txt", "same.txt", false},  // two adds of one name: two entries
  };
  const fs::path source = Source("data.txt", ToBytes("x"));
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  // Duplicate names are accepted and written as separate entries.
  for (const auto& c : cases) ASSERT_EQ(ZipWriterAddFile(handle.get(), c.given, source), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const Bytes bytes = ReadAll(archive);
  const auto entries = ReadCentral(bytes);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, cases[i].stored);
    // 0x800 is added only for names with non-ASCII bytes that form valid UTF-8. ASCII names, lone
    // high bytes, overlong sequences and cut sequences leave it clear.
    const unsigned expectedFlags = 2u | (cases[i].utf8Flag ? 0x800u : 0u);
    EXPECT_EQ(entries[i].flags, expectedFlags) << cases[i].stored;
    // The local header repeats the central flags at offset 6 and the stored name from offset 30.
    EXPECT_EQ(U16At(bytes, entries[i].localHeaderOffset + 6), expectedFlags) << "local flags";
    const std::size_t nameLength = U16At(bytes, entries[i].localHeaderOffset + 26);
    EXPECT_EQ(std::string(bytes.begin() + entries[i].localHeaderOffset + 30,
                          bytes.begin() + entries[i].localHeaderOffset + 30 + nameLength),
              cases[i].stored);
  }
}

TEST_F(ZipWriterTest, EntriesHaveFinalLocalHeadersAndNoDataDescriptors) {
  std::mt19937 random(7);
  // Random bytes do not compress, so the deflated stream comes out larger than its input.
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<unsigned char>(random());
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "noise.bin", Source("noise.bin", noise)), kZipOk);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "empty.txt", Source("empty.txt", {})), kZipOk);
  // The .gz name forces storing, so the same noise is also written unchanged.
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "kept.gz", Source("kept.gz", noise)), kZipOk);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "text.xml",
                             Source("text.xml", ToBytes(std::string(5000, 'a')))),
            kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const Bytes bytes = ReadAll(archive);
  const auto entries = ReadCentral(bytes);
  ASSERT_EQ(entries.size(), 4u);
  std::size_t expectedOffset = 0;
  for (const CentralEntry& e : entries) {
    const std::size_t at = e.localHeaderOffset;
    EXPECT_EQ(at, expectedOffset) << e.name << ": something lies between the entries";
    EXPECT_EQ(U32At(bytes, at), 0x04034B50u);
    // Bit 8 must be clear, meaning no data descriptor follows. CRC and sizes must therefore
    // already be final in the local header at offsets 14, 18 and 22.
    EXPECT_EQ(U16At(bytes, at + 6) & 8u, 0u) << e.name;
    EXPECT_EQ(U32At(bytes, at + 14), e.crc);
    EXPECT_EQ(U32At(bytes, at + 18), e.compressedSize);
    EXPECT_EQ(U32At(bytes, at + 22), e.uncompressedSize);
    // The data starts after the 30-byte header, the name and the local extra field.
    const std::size_t data = at + 30 + U16At(bytes, at + 26) + U16At(bytes, at + 28);
    if (e.method == 8) {
      const auto plain = RawInflate(bytes.data() + data, e.compressedSize);
      ASSERT_TRUE(plain.has_value()) << e.name;
      EXPECT_EQ(Crc(*plain), e.crc);
      EXPECT_EQ(plain->size(), e.uncompressedSize);
    }
    // The next local header must start exactly where this entry's data ends.
    expectedOffset = data + e.compressedSize;
  }
}

TEST_F(ZipWriterTest, AttributesRecordWritabilityHiddenNamesAndExecutables) {
  // Builds an image with "MZ" at 0 and a little-endian 32-bit offset at byte 60 pointing at the
  // signature. Bytes that would fall past size are left out.
  auto exe = [](std::uint32_t peOffset, std::string_view signature, std::size_t size) {
    Bytes b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    for (std::size_t i = 0; i < 4 && 60 + i < size; ++i)
      b[60 + i] = static_cast<unsigned char>(peOffset >> (8 * i));
    for (std::size_t i = 0; i < signature.size() && peOffset + i < size; ++i)
      b[peOffset + i] = signature[i];
    return b;
  };
  // Compared with plain.txt's 0x81800020: a read-only source clears 0x00800000 and sets 0x1, a
  // hidden name adds 0x2, and a counted executable adds 0x00400000. A signature at 348 of 400
  // bytes does not count, nor does an offset past the file or a file too short to hold bytes 60 to
  // 63. Offset 0 pointing back at "MZ" does count.
  const struct {
    const char* name;
    Bytes data;
    bool readOnly;
    std::uint32_t attributes;
  } cases[] = {
      {"plain.txt", ToBytes("text"), false, 0x81800020},
      {"locked.txt", ToBytes("text"), true, 0x81000021},
      {".hidden", ToBytes("text"), false, 0x81800022},
      {"tool.exe", exe(128, std::string_view("PE\0\0", 4), 400), false, 0x81C00020},
      {"old.exe", exe(128, std::string_view("NE\0\0", 4), 400), false, 0x81C00020},
      {"vxd.exe", exe(128, std::string_view("LE\0\0", 4), 400), false, 0x81C00020},
      {"dos.exe", exe(128, std::string_view("MZ\0\0", 4), 400), false, 0x81C00020},
      {"lockedtool.exe", exe(128, std::string_view("PE\0\0", 4), 400), true, 0x81400021},
      {"badsig.exe", exe(128, std::string_view("PX\0\0", 4), 400), false, 0x81800020},
      {"near-end.exe", exe(348, std::string_view("PE\0\0", 4), 400), false,
       0x81800020},  // p + 52 == size
      {"huge-offset.exe", exe(0xFFFFFFF0u, "", 400), false, 0x81800020},
      {"mz-at-zero.exe", exe(0, "", 64), false, 0x81C00020},  // the "MZ" at p = 0 counts
      {"short-mz.exe", exe(0, "", 50), false, 0x81800020},    // no offset field at byte 60
      {"tiny-mz.exe", exe(0, "", 40), false, 0x81800020},
  };
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  for (const auto& c : cases) {
    const fs::path path = Source(c.name, c.data);
    // Removes the write bit for owner, group and others, so the source is read-only for everyone.
    if (c.readOnly)
      fs::permissions(path,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    ASSERT_EQ(ZipWriterAddFile(handle.get(), c.name, path), kZipOk) << c.name;
  }
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const auto entries = ReadCentral(ReadAll(archive));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Printed in hex so a wrong bit is easy to spot.
    EXPECT_EQ(entries[i].externalAttributes, cases[i].attributes)
        << cases[i].name << " 0x" << std::hex << entries[i].externalAttributes;
  }
}

TEST_F(ZipWriterTest, OptionsForceStoringAndLeaveOutTheExtraField) {
  const Bytes text = ToBytes("application/vnd.oasis.opendocument.base");
  const fs::path source = Source("mimetype", text);
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ZipEntryOptions odf;
  // forceStored overrides the extension rule, and withoutExtraField drops the timestamp block from
  // both headers.
  odf.forceStored = true;
  odf.withoutExtraField = true;
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "mimetype", source, odf), kZipOk);
  ZipEntryOptions storedOnly;
  storedOnly.forceStored = true;
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "content.xml", source, storedOnly), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const Bytes bytes = ReadAll(archive);
  // The mimetype entry: stored, no extra field, its text right after the name.
  EXPECT_EQ(U16At(bytes, 8), 0u);
  // Being first, the entry starts at 0: method at 8, extra length at 28, the name at 30 to 38, and
  // the text from 38.
  EXPECT_EQ(U16At(bytes, 28), 0u);
  EXPECT_EQ(std::string(bytes.begin() + 30, bytes.begin() + 38), "mimetype");
  EXPECT_EQ(
      Bytes(bytes.begin() + 38, bytes.begin() + 38 + static_cast<std::ptrdiff_t>(text.size())),
      text);
  const auto entries = ReadCentral(bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].centralExtraLength, 0u);
  EXPECT_EQ(entries[1].method, 0u);
  // A forced-stored entry gets flags 0, like any stored one.
  EXPECT_EQ(entries[1].flags, 0u);
  // Without withoutExtraField the central timestamp block stays, at 9 bytes.
  EXPECT_EQ(entries[1].centralExtraLength, 9u);
  EXPECT_EQ(PythonCheck(archive).substr(0, 2), "OK");
}

TEST_F(ZipWriterTest, MissingSourceAddsNothingAndTheArchiveStaysReadable) {
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "first.xml", Source("first.xml", ToBytes("one"))),
            kZipOk);
  // A missing file and, below, a folder are both refused with kZipSourceUnreadable.
  EXPECT_EQ(ZipWriterAddFile(handle.get(), "missing.xml", dir_ / "src" / "no-such-file"),
            kZipSourceUnreadable);
  EXPECT_EQ(ZipWriterAddFile(handle.get(), "folder", dir_ / "src"), kZipSourceUnreadable);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "last.xml", Source("last.xml", ToBytes("two"))), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // The exact output proves the two refusals left no entry and no stray bytes.
  EXPECT_EQ(PythonCheck(archive), "OK\nfirst.xml\nlast.xml\n");
}

// Compressed bytes taken as they are: the entry gets their method, CRC and
// sizes; bytes that are not the ones checked add nothing and leave the
// archive whole for the entries after them.
TEST_F(ZipWriterTest, CopiedEntriesKeepTheirBytesAndABadCopyAddsNothing) {
  const Bytes text = ToBytes(test::TextBytes(50000, 3));
  // Compressed once, then placed after a prefix, so the copy must read from a nonzero offset.
  const Bytes packed = ToBytes(test::RawDeflate(std::string(text.begin(), text.end()), 1));
  Bytes sourceBytes = ToBytes("leading bytes");
  // 13, the length of "leading bytes".
  const std::uint64_t offset = sourceBytes.size();
  sourceBytes.insert(sourceBytes.end(), packed.begin(), packed.end());
  const fs::path sourcePath = Source("damaged.odb", sourceBytes);
  const fs::path work = Source("data", text);
  platform::InputFile source;
  ASSERT_TRUE(source.Open(sourcePath, nullptr, false));

  ZipCompressedCopy copy;
  copy.source = &source;
  copy.offset = offset;
  copy.compressedSize = static_cast<std::uint32_t>(packed.size());
  copy.uncompressedSize = static_cast<std::uint32_t>(text.size());
  copy.method = kZipMethodDeflated;
  copy.crc = Crc(text);
  // The CRC of the compressed bytes, which the writer compares with the bytes it reads from the
  // source.
  copy.packedCrc = Crc(packed);
  ZipCompressedCopy badCrc = copy;
  // One flipped bit makes the bytes read fail that comparison.
  badCrc.packedCrc ^= 1;
  ZipCompressedCopy pastTheEnd = copy;
  // Ten bytes later, the range runs past the end of the source file.
  pastTheEnd.offset += 10;
  ZipCompressedCopy badMethod = copy;
  // A method value the writer does not accept.
  badMethod.method = 12;

  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  ASSERT_EQ(ZipWriterAddCopy(handle.get(), "database/data", work, copy), kZipOk);
  for (const ZipCompressedCopy* bad : {&badCrc, &pastTheEnd, &badMethod}) {
    // Each bad copy is refused with kZipSourceUnreadable and must leave no partial entry behind.
    EXPECT_EQ(ZipWriterAddCopy(handle.get(), "bad", work, *bad), kZipSourceUnreadable);
  }
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "after.xml", Source("after.xml", ToBytes("after"))),
            kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const Bytes out = ReadAll(archive);
  const auto central = ReadCentral(out);
  ASSERT_EQ(central.size(), 2u);
  EXPECT_EQ(central[0].method, kZipMethodDeflated);
  EXPECT_EQ(central[0].crc, copy.crc);
  EXPECT_EQ(central[0].compressedSize, packed.size());
  EXPECT_EQ(central[0].uncompressedSize, text.size());
  // The copied data follows the 30-byte header, the 13-byte name and the 17-byte extra field: 30 +
  // 13 + 17 = 60.
  const std::size_t data = 30 + central[0].name.size() + 17;
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), out.begin() + static_cast<long>(data)));
  EXPECT_EQ(central[1].name, "after.xml");
  // after.xml must start right after the copied data, proving the refused copies wrote nothing
  // that remained.
  EXPECT_EQ(central[1].localHeaderOffset, data + packed.size())
      << "the bad copies left nothing behind";
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(PythonCheck(archive), "OK\ndatabase/data\nafter.xml\n");
}

TEST_F(ZipWriterTest, ClosedArchiveRefusesAddsAndASecondClose) {
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  const fs::path source = Source("a.xml", ToBytes("a"));
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "a.xml", source), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  // A snapshot taken after close, to prove later calls change nothing.
  const Bytes closed = ReadAll(archive);
  EXPECT_EQ(ZipWriterAddFile(handle.get(), "b.xml", source), kZipAlreadyClosed);
  EXPECT_EQ(ZipWriterAddBytes(handle.get(), "c.xml", ToBytes("c"), {}), kZipAlreadyClosed);
  // A second close is accepted and changes nothing.
  EXPECT_EQ(ZipWriterClose(handle.get()), kZipOk);
  EXPECT_EQ(ReadAll(archive), closed);
}

TEST_F(ZipWriterTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  const fs::path source = Source("a.xml", ToBytes("a"));
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive);
  // A kind value of 3 makes this a handle of another kind.
  ZipWriteHandle otherKind;
  otherKind.kind = 3;
  const struct {
    const char* what;
    ZipWriteHandle* handle;
    std::string name;
    std::uint32_t code;
  } cases[] = {
      {"no handle", nullptr, "a.xml", kZipBadArguments},
      {"handle of another kind", &otherKind, "a.xml", kZipWrongHandleKind},
      {"empty name", handle.get(), "", kZipBadArguments},
      {"name of 260 bytes", handle.get(), std::string(256, 'n') + ".xml", kZipBadArguments},
      {"name with a NUL byte", handle.get(), std::string("a\0b", 3), kZipBadArguments},
      {"name of 259 bytes", handle.get(), std::string(255, 'n') + ".xml", kZipOk},
  };
  // Names up to 255 + 4 = 259 bytes pass. 256 + 4 = 260 is refused, as are empty names and names
  // holding a NUL byte.
  for (const auto& c : cases)
    EXPECT_EQ(ZipWriterAddFile(c.handle, c.name, source), c.code) << c.what;
  EXPECT_EQ(ZipWriterClose(nullptr), kZipBadArguments);
  EXPECT_EQ(ZipWriterClose(&otherKind), kZipWrongHandleKind);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const auto entries = ReadCentral(ReadAll(archive));
  ASSERT_EQ(entries.size(), 1u);
  // Only the 259-byte case added an entry.
  EXPECT_EQ(entries[0].name.size(), 259u);
}

// The writer's own results tell apart what the kZip... codes lump together,
// so a caller can say why a file was left out.
TEST_F(ZipWriterTest, StatusTellsTheRefusalsApartWhereTheCodesAgree) {
  ZipWriterSettings settings;
  // Only one entry is allowed, so the count is full after first.xml.
  settings.maxEntries = 1;
  auto handle = ZipWriterOpen(dir_ / "one.zip", ZipCreateMode::kReplace, settings);
  ZipWriter& writer = *handle->writer;
  // Calls the writer object directly to see its Status values, which ZipResultCode maps onto the
  // kZip codes.
  ASSERT_EQ(writer.AddBytes("first.xml", ToBytes("1"), {}), Status::kOk);
  const struct {
    std::string name;
    Status status;
    std::uint32_t code;
  } cases[] = {
      {std::string(256, 'n') + ".xml", Status::kNameTooLong, kZipBadArguments},
      {"second.xml", Status::kTooManyEntries, kZipBadArguments},
      {"", Status::kBadArguments, kZipBadArguments},
  };
  // The overlong name reports kNameTooLong and the empty name kBadArguments, even though the count
  // is already full. So those checks come before the count check, and all three share
  // kZipBadArguments.
  for (const auto& c : cases) {
    const Status status = writer.AddBytes(c.name, ToBytes("x"), {});
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(ZipResultCode(status), c.code) << c.name;
    EXPECT_NE(std::string(StatusText(status)), StatusText(Status::kOk)) << c.name;
  }
  EXPECT_STRNE(StatusText(Status::kNameTooLong), StatusText(Status::kTooManyEntries));
  ASSERT_EQ(writer.Close(), Status::kOk);
  // After Close, adds report kAlreadyClosed while a repeated Close still reports kOk.
  EXPECT_EQ(writer.AddBytes("late.xml", ToBytes("x"), {}), Status::kAlreadyClosed);
  EXPECT_EQ(ZipResultCode(Status::kAlreadyClosed), kZipAlreadyClosed);
  EXPECT_EQ(writer.Close(), Status::kOk);
}

TEST_F(ZipWriterTest, RefusesTheEntryAfter65535AndTheArchiveHoldsThemAll) {
  const fs::path archive = dir_ / "many.zip";
  auto handle = ZipWriterOpen(archive);
  ZipEntryOptions small;
  small.forceStored = true;
  small.withoutExtraField = true;
  // Names "0" to "65534", with no data and no extra field, keep the archive small.
  for (int i = 0; i < 65535; ++i) {
    ASSERT_EQ(ZipWriterAddBytes(handle.get(), std::to_string(i), {}, {}, small), kZipOk) << i;
  }
  // A 65536th entry would not fit the end record's 16-bit count, so it is refused.
  EXPECT_EQ(ZipWriterAddBytes(handle.get(), "65535", {}, {}, small), kZipBadArguments);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const Bytes bytes = ReadAll(archive);
  // The total count at offset 10 of the final 22-byte end record.
  EXPECT_EQ(U16At(bytes, bytes.size() - 22 + 10), 65535u);
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const CommandResult r = RunCommand(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "print(len(z.infolist()), z.infolist()[-1].filename)' '" +
      archive.string() + "'");
  // Python must see every entry, the last one named "65534".
  EXPECT_EQ(r.output, "65535 65534\n");
}

TEST_F(ZipWriterTest, SizeLimitRefusesEntriesAndKeepsTheArchiveWhole) {
  std::mt19937 random(11);
  Bytes noise(1000);
  for (auto& b : noise) b = static_cast<unsigned char>(random());
  Bytes bigNoise(3000);
  for (auto& b : bigNoise) b = static_cast<unsigned char>(random());
  ZipWriterSettings settings;
  settings.maxArchiveBytes = 4096;
  const fs::path archive = dir_ / "limited.zip";
  auto handle = ZipWriterOpen(archive, ZipCreateMode::kReplace, settings);
  ZipEntryOptions stored;
  stored.forceStored = true;
  // Each stored entry takes 1053 bytes locally and 61 in the central directory.
  for (int i = 0; i < 3; ++i) {
    // Each "fN.bin" takes 30 + 6 + 17 + 1000 = 1053 bytes locally and 46 + 6 + 9 = 61 in the
    // directory. Three entries end their data at 3159.
    ASSERT_EQ(ZipWriterAddBytes(handle.get(), "f" + std::to_string(i) + ".bin", noise, {}, stored),
              kZipOk);
  }
  // A fourth would end its data at 4212, already past 4096 before the directory is counted.
  EXPECT_EQ(ZipWriterAddBytes(handle.get(), "f3.bin", noise, {}, stored), kZipWriteFailed);
  // Deflated noise does not shrink: the limit stops it in the middle of its data.
  EXPECT_EQ(ZipWriterAddBytes(handle.get(), "g.bin", bigNoise, {}), kZipWriteFailed);
  // The small deflated entry still fits with the directory and end record. The refused entries'
  // partial bytes are gone, so it starts at 3159.
  EXPECT_EQ(ZipWriterAddBytes(handle.get(), "tiny", ToBytes("tiny"), {}), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const Bytes bytes = ReadAll(archive);
  // The limit covers the whole file, directory and end record included.
  EXPECT_LE(bytes.size(), 4096u);
  const auto entries = ReadCentral(bytes);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].name, "tiny");
  EXPECT_EQ(entries[3].localHeaderOffset, 3u * 1053u) << "the refused entries left bytes behind";
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(PythonCheck(archive), "OK\nf0.bin\nf1.bin\nf2.bin\ntiny\n");
}

// Stored sources whose size is known to pass the caller's limit are refused
// before a byte of them is written, those that need ZIP64 as well.
TEST_F(ZipWriterTest, SourcesPastTheSizeLimitAreRefusedUpFront) {
  const struct {
    const char* name;
    std::uint64_t size;
  } cases[] = {
      {"two-gib.zip", std::uint64_t{1} << 31},
      {"four-gib.zip", (std::uint64_t{1} << 32) + 1},
  };
  // The limit is 1 GiB, and both sources are larger.
  ZipWriterSettings settings;
  settings.maxArchiveBytes = std::uint64_t{1} << 30;
  const fs::path archive = dir_ / "out.zip";
  auto handle = ZipWriterOpen(archive, ZipCreateMode::kReplace, settings);
  for (const auto& c : cases) {
    const fs::path sparse = dir_ / "src" / c.name;
    WriteFile(sparse, {});
    // resize_file extends the empty file without writing data, so multi-gigabyte sources cost
    // almost no disk space.
    fs::resize_file(sparse, c.size);
    // Refused on size alone; the 4 GiB + 1 case would also have needed ZIP64.
    EXPECT_EQ(ZipWriterAddFile(handle.get(), c.name, sparse), kZipWriteFailed) << c.name;
  }
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "after.xml", Source("after.xml", ToBytes("x"))), kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const auto entries = ReadCentral(ReadAll(archive));
  ASSERT_EQ(entries.size(), 1u);
  // after.xml at offset 0 means neither refused source left any bytes.
  EXPECT_EQ(entries[0].localHeaderOffset, 0u);
}

// ZIP64 fields stand where, and only where, a value passes the limit (1000
// here instead of 0xFFFFFFFF): the local sizes of an entry that may pass
// it, judged before its data is written; in a central header each size and
// offset past it; the ZIP64 end record and locator when the directory starts
// past it. The salvage scan reads the entries back whole.
TEST_F(ZipWriterTest, Zip64FieldsStandWhereAValuePassesTheLimitAndNowhereElse) {
  // A low threshold lets small test files cross the ZIP64 boundary.
  constexpr std::uint64_t kLimit = 1000;
  const Bytes text = ToBytes(test::TextBytes(5000, 8));
  const Bytes packed = ToBytes(test::RawDeflate(std::string(text.begin(), text.end())));
  const fs::path packedSource = Source("packed.bin", packed);
  platform::InputFile source;
  ASSERT_TRUE(source.Open(packedSource, nullptr, false));
  ZipCompressedCopy copy;
  copy.source = &source;
  copy.compressedSize = packed.size();
  copy.uncompressedSize = text.size();
  copy.method = kZipMethodDeflated;
  copy.crc = Crc(text);
  copy.packedCrc = Crc(packed);
  const struct {
    const char* name;
    Bytes data;
    bool localZip64;
  } cases[] = {
      {"small.zip", ToBytes("ten bytes!"), false},             // stored, at offset 0
      {"big.zip", ToBytes(test::RandomBytes(1500, 9)), true},  // stored, both sizes past it
      {"near.xml", ToBytes(test::TextBytes(990, 10)), true},   // deflate may add enough
      {"copied.xml", text, true},                              // its copy's size past it
      {"late.xml", ToBytes(test::TextBytes(100, 11)), false},  // only its offset past it
  };
  ZipWriterSettings settings;
  // Values above 1000 take the ZIP64 path that values above 0xFFFFFFFF take by default.
  settings.zip64Above = kLimit;
  const fs::path archive = dir_ / "zip64.zip";
  auto handle = ZipWriterOpen(archive, ZipCreateMode::kReplace, settings);
  for (const auto& c : cases) {
    const fs::path file = Source(c.name, c.data);
    ASSERT_EQ(std::string(c.name) == "copied.xml"
                  ? ZipWriterAddCopy(handle.get(), c.name, file, copy)
                  : ZipWriterAddFile(handle.get(), c.name, file),
              kZipOk)
        << c.name;
  }
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);
  const Bytes b = ReadAll(archive);

  // The end: ZIP64 end record, locator, end record with the offset saturated.
  using Z = zip::Zip64EndRecordLayout;
  using Loc = zip::Zip64LocatorLayout;
  // The ZIP64 end record, its locator and the 22-byte end record sit back to back at the end of
  // the file.
  ASSERT_GT(b.size(), Z::kSize + Loc::kSize + 22);
  const std::size_t endAt = b.size() - 22;
  const std::size_t locatorAt = endAt - Loc::kSize;
  const std::size_t zip64At = locatorAt - Z::kSize;
  ASSERT_TRUE(zip::HasSignature(b.data() + zip64At, zip::kZip64EndRecordSignature));
  ASSERT_TRUE(zip::HasSignature(b.data() + locatorAt, zip::kZip64LocatorSignature));
  // The locator must point back at the ZIP64 end record.
  EXPECT_EQ(zip::DecodeZip64Locator(b.data() + locatorAt).endRecordOffset, zip64At);
  const zip::Zip64EndRecord z = zip::DecodeZip64EndRecord(b.data() + zip64At);
  const zip::EndRecord end = zip::DecodeEndRecord(b.data() + endAt);
  EXPECT_EQ(z.entriesTotal, 5u);
  // The directory must end exactly where the ZIP64 end record begins.
  EXPECT_EQ(z.centralOffset + z.centralSize, zip64At);
  EXPECT_EQ(end.entriesTotal, 5u);
  EXPECT_EQ(end.centralSize, z.centralSize) << "a value that fits stays in its field";
  // The directory starts past 1000, so the classic field holds the marker.
  EXPECT_EQ(end.centralOffset, zip::kZip64Marker32);

  // Each central header and its local header.
  std::size_t at = static_cast<std::size_t>(z.centralOffset);
  // Walks the central headers in the order the entries were added.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(zip::HasSignature(b.data() + at, zip::kCentralHeaderSignature));
    const zip::CentralHeader h = zip::DecodeCentralHeader(b.data() + at);
    const std::span<const unsigned char> extra(b.data() + at + 46 + h.nameLength, h.extraLength);
    at += 46 + h.nameLength + h.extraLength;
    const auto block = zip::FindExtraBlock(extra, zip::kZip64ExtraId);
    zip::Zip64Extra real;
    // An absent block is passed as an empty span, which satisfies only a header with no saturated
    // field.
    ASSERT_TRUE(zip::ApplyZip64Extra(block.value_or(std::span<const unsigned char>{}), h, real));
    EXPECT_EQ(real.uncompressedSize, c.data.size());
    std::size_t wide = 0;
    for (const auto& [field, value] : {std::pair{h.uncompressedSize, real.uncompressedSize},
                                       {h.compressedSize, real.compressedSize},
                                       {h.localHeaderOffset, real.localHeaderOffset}}) {
      // A field holds the marker exactly when its real value passes 1000.
      EXPECT_EQ(field == zip::kZip64Marker32, value > kLimit) << value;
      wide += value > kLimit ? 1 : 0;
    }
    EXPECT_EQ(block.has_value(), wide > 0);
    if (block) {
      EXPECT_EQ(block->size(), 8 * wide);
    }
    // Worked example: big.zip sits at offset 66, after small.zip's 30 + 9 + 17 + 10 bytes. Both
    // its sizes pass 1000 but its offset does not, so wide = 2 and the extra field is 4 + 16 + 9 =
    // 29 bytes. late.xml, with only its offset past 1000, has 4 + 8 + 9 = 21.
    EXPECT_EQ(h.extraLength, (wide > 0 ? 4 + 8 * wide : 0) + 9);
    const bool zip64 = c.localZip64 || wide > 0;
    // Any ZIP64 field in either header raises version needed to 45 and the low byte of made-by
    // from 0x17 to 0x2D.
    EXPECT_EQ(h.versionNeeded, zip64 ? 45u : 20u);
    EXPECT_EQ(h.versionMadeBy, zip64 ? 0x0B2Du : 0x0B17u);

    const unsigned char* local = b.data() + real.localHeaderOffset;
    ASSERT_TRUE(zip::HasSignature(local, zip::kLocalHeaderSignature));
    const zip::LocalHeader l = zip::DecodeLocalHeader(local);
    EXPECT_EQ(l.versionNeeded, h.versionNeeded);
    // A local ZIP64 block is 4 + 16 = 20 bytes: both sizes, no offset.
    EXPECT_EQ(l.extraLength, (c.localZip64 ? 20u : 0u) + 17u);
    // In the local header both sizes are saturated together or not at all.
    EXPECT_EQ(l.compressedSize == zip::kZip64Marker32, c.localZip64);
    EXPECT_EQ(l.uncompressedSize == zip::kZip64Marker32, c.localZip64);
    if (c.localZip64) {
      // The ZIP64 block comes first in the local extra field, right after the name.
      const unsigned char* block64 = local + 30 + l.nameLength;
      EXPECT_EQ(zip::ReadLe16(block64), zip::kZip64ExtraId);
      EXPECT_EQ(zip::ReadLe16(block64 + 2), 16u);
      EXPECT_EQ(zip::ReadLe64(block64 + 4), real.uncompressedSize);
      EXPECT_EQ(zip::ReadLe64(block64 + 12), real.compressedSize);
    } else {
      EXPECT_EQ(l.compressedSize, real.compressedSize);
    }
  }
  // The last central header must end exactly at the ZIP64 end record.
  EXPECT_EQ(at, zip64At);

  // The scan reads every entry back with its sizes, and they extract whole.
  test::TempDir work;
  std::vector<SalvagedEntry> entries;
  test::RecordingLog log;
  test::RecordingNotify notify;
  test::RecordingProgress progress;
  // The salvage scan and the extraction must both read the ZIP64 entries back to their original
  // bytes.
  ASSERT_TRUE(SalvageScan(archive, entries, log, NeverStop(), notify));
  ASSERT_EQ(entries.size(), 5u);
  const ExtractionReport report =
      ExtractEntries(entries, work / "w", archive, progress, notify, log);
  EXPECT_EQ(report.written, 5u) << log.Text();
  for (const auto& c : cases) {
    EXPECT_EQ(ToBytes(test::ReadFileBytes(work / "w" / c.name)), c.data) << c.name;
  }
}

TEST_F(ZipWriterTest, OpenFailsWhereNoFileCanBeCreated) {
  // A missing parent folder is not created, so the open fails.
  EXPECT_EQ(ZipWriterOpen(dir_ / "no-such-folder" / "out.zip"), nullptr);
  const fs::path existing = dir_ / "existing.zip";
  WriteFile(existing, ToBytes("earlier"));
  // kCreateNew refuses an existing file and leaves it as it was.
  EXPECT_EQ(ZipWriterOpen(existing, ZipCreateMode::kCreateNew), nullptr);
  EXPECT_EQ(ReadAll(existing), ToBytes("earlier"));
  auto replacing = ZipWriterOpen(existing, ZipCreateMode::kReplace);
  ASSERT_NE(replacing, nullptr);
  EXPECT_EQ(ZipWriterClose(replacing.get()), kZipOk);
  // kReplace truncates the file, and when closed empty it is the bare 22-byte end record.
  EXPECT_EQ(ReadAll(existing).size(), 22u);
}

// What independent readers say of an archive holding every kind of entry,
// including one large enough to be compressed in several chunks.
struct Reader {
  const char* program;
  const char* command;  // followed by the archive path
  const char* success;  // text the output must hold
};

// Runs the same archive through each external program listed below; a missing program skips its
// case.
class IndependentReaderTest : public ZipWriterTest, public ::testing::WithParamInterface<Reader> {
 protected:
  void ExpectAccepted(const ZipWriterSettings& settings);
};

void IndependentReaderTest::ExpectAccepted(const ZipWriterSettings& settings) {
  const Reader& reader = GetParam();
  if (!HaveProgram(reader.program)) GTEST_SKIP() << reader.program << " is not installed";
  Bytes large;
  std::mt19937 random(3);
  // Over 3 MiB of word text, so the deflated entry spans several chunks.
  while (large.size() < (std::size_t{3} << 20) + 12345) {
    // Roughly one word in seven ends with a newline instead of a space, which varies the text.
    const std::string word = "word" + std::to_string(random() % 5000) + (random() % 7 ? " " : "\n");
    large.insert(large.end(), word.begin(), word.end());
  }
  const fs::path archive = dir_ / "readers.zip";
  auto handle = ZipWriterOpen(archive, ZipCreateMode::kReplace, settings);
  ASSERT_EQ(
      ZipWriterAddFile(handle.get(), "content.xml", Source("content.xml", ToBytes("<office/>"))),
      kZipOk);
  // Given with a backslash, it must be listed as "database/script".
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "database\\script", Source("script", large)), kZipOk);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "empty", Source("empty", {})), kZipOk);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "nested.zip", Source("nested.zip", ToBytes("PK-ish"))),
            kZipOk);
  ASSERT_EQ(ZipWriterAddFile(handle.get(), "Bilder/\xC3\xBC.png", Source("u.png", ToBytes("png"))),
            kZipOk);
  // Written from memory, with kFixedModified as the first time value.
  ASSERT_EQ(
      ZipWriterAddBytes(handle.get(), "memory.txt", ToBytes("from memory"), {kFixedModified, 0, 0}),
      kZipOk);
  ASSERT_EQ(ZipWriterClose(handle.get()), kZipOk);

  const CommandResult r = RunCommand(std::string(reader.command) + " '" + archive.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  // bsdtar's success text is empty and matches any output, so for bsdtar only the exit status and
  // the listed names count.
  EXPECT_NE(r.output.find(reader.success), std::string::npos) << r.output;
  // Each name must appear in the listing; the non-ASCII name is not checked.
  for (const char* name : {"content.xml", "database/script", "empty", "nested.zip", "memory.txt"}) {
    EXPECT_NE(r.output.find(name), std::string::npos) << name << " missing from\n" << r.output;
  }
}

// Default settings, so these small sizes use no ZIP64.
TEST_P(IndependentReaderTest, AcceptsTheWritersOutput) { ExpectAccepted({}); }

// The same archive with ZIP64 wherever a value passes 1000 instead of
// 0xFFFFFFFF: the large entry's sizes in both headers, every later offset,
// and the directory's offset in the ZIP64 end record.
TEST_P(IndependentReaderTest, AcceptsTheWritersZip64Output) {
  ZipWriterSettings settings;
  settings.zip64Above = 1000;
  ExpectAccepted(settings);
}

// gtest prints the parameter by program name instead of raw bytes.
void PrintTo(const Reader& reader, std::ostream* os) { *os << reader.program; }

std::string ReaderName(const ::testing::TestParamInfo<Reader>& info) {
  std::string name = info.param.program;
  // Test names must be identifiers, so every non-alphanumeric character becomes '_'.
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// unzip -t checks the CRCs and prints "No errors detected", and Python's testzip prints None when
// every entry reads back.
INSTANTIATE_TEST_SUITE_P(
    Readers, IndependentReaderTest,
    ::testing::Values(Reader{"unzip", "unzip -t", "No errors detected"},
                      Reader{"bsdtar", "bsdtar -tf", ""},
                      Reader{"python3",
                             "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                             "print('testzip', z.testzip()); [print(n) for n in z.namelist()]\"",
                             "testzip None"}),
    ReaderName);

}  // namespace
}  // namespace keelmend
