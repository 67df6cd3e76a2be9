// The folder packer: an ODF package with mimetype first, stored and without
// extra field, the other files sorted by name, and an earlier archive
// replaced only by a complete new one.
#include "engine/folder_packer.h"
#include "engine/zip_records.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace keelmend {
namespace {

// Access and modification time given to every test file, so entries that record file times come
// out the same on each packing.
constexpr std::int64_t kFixedTime = 1700000000;

// Gives an empty vector when the file cannot be opened.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

unsigned U16At(const Bytes& b, std::size_t at) { return zip::ReadLe16(b.data() + at); }
std::uint32_t U32At(const Bytes& b, std::size_t at) { return zip::ReadLe32(b.data() + at); }

// The entries as their local headers follow one another from the start of
// the archive (the writer never uses data descriptors).
struct LocalEntry {
  std::string name;
  // Method 0 is stored and 8 is deflated, as the tests check.
  unsigned method, extraLength;
  std::string storedData;  // the data when stored
};

// Walks the local headers from offset 0 while a 30-byte header fits and starts with the local
// header signature, so it stops at the central directory. It reads method at 8, compressed size at
// 18, name length at 26 and extra length at 28, and the next header begins after name, extra and
// compressed data. Example: a mimetype entry with an 8-byte name, no extra and 39 bytes of data
// puts the next header at 30 + 8 + 0 + 39 = 77.
std::vector<LocalEntry> ReadLocalEntries(const Bytes& b) {
  std::vector<LocalEntry> entries;
  std::size_t at = 0;
  while (at + 30 <= b.size() && U32At(b, at) == 0x04034B50u) {
    LocalEntry e;
    e.method = U16At(b, at + 8);
    const std::uint32_t size = U32At(b, at + 18);
    const unsigned nameLength = U16At(b, at + 26);
    e.extraLength = U16At(b, at + 28);
    const std::size_t name = at + 30;
    const std::size_t data = name + nameLength + e.extraLength;
    e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(name),
                  b.begin() + static_cast<std::ptrdiff_t>(name + nameLength));
    if (e.method == 0) {
      e.storedData.assign(b.begin() + static_cast<std::ptrdiff_t>(data),
                          b.begin() + static_cast<std::ptrdiff_t>(data + size));
    }
    entries.push_back(e);
    at = data + size;
  }
  return entries;
}

std::vector<std::string> Names(const std::vector<LocalEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Runs the command through the shell with standard error merged in. If popen fails, it returns
// empty output and leaves status untouched; otherwise status gets the raw value from pclose, which
// is 0 only when the command exits with 0.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  std::array<char, 4096> chunk{};
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
    output.append(chunk.data(), n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return output;
}

// The status starts at -1, so a failed popen counts as the program being absent.
bool HaveProgram(const std::string& name) {
  int status = -1;
  RunCommand("command -v " + name, &status);
  return status == 0;
}

class FolderPackerTest : public ::testing::Test {
 protected:
  // With TZ set to UTC, any time the C library turns into local time comes out the same wherever
  // the test runs.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // mkdtemp fills in the X's in place, so pattern then names the folder it created.
    char pattern[] = "/tmp/keelmend-packer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    work_ = dir_ / "work";
    out_ = dir_ / "out";
    fs::create_directories(work_);
    fs::create_directories(out_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps teardown from throwing.
    fs::remove_all(dir_, ec);
  }
  void Put(const std::string& relative, const std::string& content) {
    const fs::path path = work_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    Stamp(path);
  }
  static void Stamp(const fs::path& path) {
    // Sets both access and modification time; flag 0 means a symbolic link is followed.
    const timespec times[2] = {{kFixedTime, 0}, {kFixedTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Reading a file may move its access time, which the entries record: set
  // all times back before a packing that must repeat an earlier one.
  void StampAll() const {
    for (const auto& e : fs::recursive_directory_iterator(work_)) {
      if (e.is_regular_file()) Stamp(e.path());
    }
  }
  // Files of the destination folder other than `keep`: left-over temporaries.
  std::vector<std::string> Leftovers(const fs::path& keep) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(out_)) {
      if (e.path() != keep) found.push_back(e.path().filename().string());
    }
    return found;
  }
  fs::path dir_, work_, out_;
  FolderPacker packer_;
};

// Expected order: mimetype first, then the rest by byte value, so ".hidden" comes before uppercase
// "Thumbnails", which comes before "a/..." and "content.xml". Only files become entries.
TEST_F(FolderPackerTest, MimetypeComesFirstStoredWithoutExtraThenNamesSorted) {
  Put("content.xml", "<office:document-content/>");
  Put("mimetype", "application/vnd.oasis.opendocument.base");
  Put("Thumbnails/thumbnail.png", "png");
  Put("a/b/c/deep.txt", "three levels down");
  Put("settings.xml", "<settings/>");
  Put(".hidden", "packed like any other");
  // Empty folders give no entry, so the count stays at the six files.
  fs::create_directories(work_ / "Empty" / "Inner");
  const fs::path archive = out_ / "VANTRELREP_db.odb";

  const PackResult result = packer_.PackFolder(work_, archive);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.entries, 6u);
  EXPECT_TRUE(result.skipped.empty());

  const auto entries = ReadLocalEntries(ReadAll(archive));
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"mimetype", ".hidden", "Thumbnails/thumbnail.png",
                                      "a/b/c/deep.txt", "content.xml", "settings.xml"}));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].method, 0u);
  EXPECT_EQ(entries[0].extraLength, 0u);
  EXPECT_EQ(entries[0].storedData, "application/vnd.oasis.opendocument.base");
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].method, 8u) << entries[i].name;
    // The deflated entries must all have the same extra length, while the mimetype entry has none.
    EXPECT_EQ(entries[i].extraLength, 17u) << entries[i].name;
  }
  // The outside checks run only where these programs are installed.
  if (HaveProgram("file")) {
    EXPECT_NE(RunCommand("file -b '" + archive.string() + "'").find("OpenDocument Database"),
              std::string::npos);
  }
  if (HaveProgram("python3")) {
    EXPECT_EQ(
        RunCommand(
            "python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())' '" +
            archive.string() + "'"),
        "None\n");
  }
}

// A folder without a mimetype file, or with an empty one (what a damaged
// package may leave), still gives a package that reads as a database.
TEST_F(FolderPackerTest, WritesTheDatabaseMimetypeWhenTheFolderHasNoneOrAnEmptyOne) {
  for (const bool emptyOwn : {false, true}) {
    SCOPED_TRACE(emptyOwn ? "empty mimetype file" : "no mimetype file");
    // Removes the mimetype left by the earlier pass, so the second pass starts with only the empty
    // file written just after.
    fs::remove(work_ / "mimetype");
    if (emptyOwn) Put("mimetype", "");
    Put("content.xml", "<office:document-content/>");
    const fs::path archive = out_ / "db.odb";
    const PackResult result = packer_.PackFolder(work_, archive);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.entries, 2u);
    EXPECT_TRUE(result.skipped.empty());
    const auto entries = ReadLocalEntries(ReadAll(archive));
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"mimetype", "content.xml"}));
    EXPECT_EQ(entries[0].method, 0u);
    EXPECT_EQ(entries[0].extraLength, 0u);
    // The packer writes the database mimetype itself, even when the folder's own file is empty.
    EXPECT_EQ(entries[0].storedData, kOdfDatabaseMimetype);
  }
}

TEST_F(FolderPackerTest, EmptyFolderGivesAPackageWithOnlyItsMimetype) {
  const fs::path archive = out_ / "empty.odb";
  const PackResult result = packer_.PackFolder(work_, archive);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.entries, 1u);
  EXPECT_EQ(Names(ReadLocalEntries(ReadAll(archive))), std::vector<std::string>{"mimetype"});
}

TEST_F(FolderPackerTest, PackingTwiceGivesTheSameBytesAndReplacesTheEarlierArchive) {
  Put("content.xml", "<office:document-content/>");
  Put("database/script", "CREATE TABLE T(ID INT)");
  Put("database/properties", "version=1.8.0");
  Put("META-INF/manifest.xml", "<manifest:manifest/>");
  const fs::path first = out_ / "first.odb";
  const fs::path second = out_ / "second.odb";
  // An archive already stands under the second name, so the packing must replace it.
  std::ofstream(second) << "an earlier archive of that name";
  ASSERT_TRUE(packer_.PackFolder(work_, first).ok());
  // The first packing read the files and may have moved their access times; they are set back so
  // the next packing can repeat its bytes.
  StampAll();
  ASSERT_TRUE(packer_.PackFolder(work_, second).ok());
  EXPECT_EQ(ReadAll(first), ReadAll(second));
  StampAll();
  ASSERT_TRUE(packer_.PackFolder(work_, second).ok());
  EXPECT_EQ(ReadAll(first), ReadAll(second));
  // Everything in the output folder except first: only second.odb may be there, so no temporary
  // file was left.
  EXPECT_EQ(Leftovers(first), std::vector<std::string>{"second.odb"});
}

TEST_F(FolderPackerTest, FailedPackingLeavesTheEarlierFileAndNoTemporary) {
  // A fixed seed gives the same random bytes on every run; they barely compress, so deflated
  // content.xml cannot fit under the 300-byte limit.
  std::mt19937 random(1);
  std::string noise(1000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  Put("content.xml", noise);
  const std::string earlier = "the archive of an earlier save";
  ZipWriterSettings tiny;
  tiny.maxArchiveBytes = 300;  // room for the mimetype, not for content.xml

  const struct {
    const char* what;
    fs::path folder;
    fs::path archive;
    ZipWriterSettings settings;
    bool earlierFile;
    Status status;  // each failure told apart
  } cases[] = {
      {"the folder does not exist",
       work_ / "missing",
       out_ / "db.odb",
       {},
       true,
       Status::kFolderMissing},
      {"the archive would pass the size limit", work_, out_ / "db.odb", tiny, true,
       Status::kWriteFailed},
      {"the destination folder does not exist",
       work_,
       out_ / "missing" / "db.odb",
       {},
       false,
       Status::kCreateFailed},
      {"a folder has the archive's name",
       work_,
       out_ / "db.odb",
       {},
       false,
       Status::kReplaceFailed},
  };
  // Each case starts with an empty output folder and then sets up only what it needs.
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(out_, ec);
    fs::create_directories(out_);
    if (c.earlierFile) {
      std::ofstream(c.archive) << earlier;
    } else if (c.archive.parent_path() == out_) {
      fs::create_directories(c.archive / "inside");
    }
    const PackResult result = packer_.PackFolder(c.folder, c.archive, c.settings);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    if (c.earlierFile) {
      const Bytes kept = ReadAll(c.archive);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), earlier) << c.what;
    } else if (c.archive.parent_path() == out_) {
      EXPECT_TRUE(fs::is_directory(c.archive / "inside")) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(c.archive)) << c.what;
    }
    // Leftovers must be empty in every case: no temporary file and, apart from the earlier file or
    // folder, nothing new.
    EXPECT_EQ(Leftovers(c.archive), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(FolderPackerTest, SymbolicLinksAreNotFollowedOutOfTheFolder) {
  Put("content.xml", "<office:document-content/>");
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "secret.txt") << "secret";
  std::ofstream(outside / "folder" / "more.txt") << "more";
  // A link to a file and a link to a folder, both pointing outside the work folder; neither may
  // give an entry.
  fs::create_symlink(outside / "secret.txt", work_ / "secret.txt");
  fs::create_directory_symlink(outside / "folder", work_ / "folder");
  const fs::path archive = out_ / "db.odb";
  ASSERT_TRUE(packer_.PackFolder(work_, archive).ok());
  EXPECT_EQ(Names(ReadLocalEntries(ReadAll(archive))),
            (std::vector<std::string>{"mimetype", "content.xml"}));
}

// A package with ZIP64 fields (the limit lowered to 200 bytes, where it is
// 4 GiB otherwise) still opens with the plain mimetype entry readers look
// for at offset 0, and independent readers accept the rest.
TEST_F(FolderPackerTest, Zip64PackageKeepsItsMimetypeEntryPlain) {
  // Content well above the lowered 200-byte limit, so this entry needs ZIP64 fields.
  Put("content.xml", "<office:document-content>" + std::string(3000, 'c') + "</x>");
  std::mt19937 random(5);
  std::string data(5000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  Put("database/data", data);
  Put("settings.xml", "<office:settings/>");
  ZipWriterSettings settings;
  settings.zip64Above = 200;
  const fs::path archive = out_ / "db.odb";
  const PackResult result = packer_.PackFolder(work_, archive, settings);
  ASSERT_TRUE(result.ok()) << result.error;
  const Bytes b = ReadAll(archive);
  const zip::LocalHeader mimetype = zip::DecodeLocalHeader(b.data());
  // The mimetype entry still needs only version 20 and has no extra field, though the archive uses
  // ZIP64.
  EXPECT_EQ(mimetype.versionNeeded, 20u);
  EXPECT_EQ(mimetype.extraLength, 0u);
  // Bytes 30 to 77 must be the 8-byte name followed by the 39 bytes of the stored mimetype.
  EXPECT_EQ(std::string(b.begin() + 30, b.begin() + 38 + 39),
            std::string("mimetype") + kOdfDatabaseMimetype);
  // content.xml's header starts right after the mimetype entry, at 30 + 8 + 39 = 77.
  const zip::LocalHeader content = zip::DecodeLocalHeader(b.data() + 30 + 8 + 39);
  // The 32-bit size holds the marker, so the real size sits in the ZIP64 extra field.
  EXPECT_EQ(content.uncompressedSize, zip::kZip64Marker32);
  // The end record is 22 bytes long when it has no comment, and the 20-byte ZIP64 locator sits
  // just before it.
  EXPECT_EQ(zip::ReadLe32(b.data() + b.size() - 22 - 20), zip::kZip64LocatorSignature);
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(RunCommand("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                       "print(z.testzip(), z.namelist())\" " +
                       archive.string()),
            "None ['mimetype', 'content.xml', 'database/data', 'settings.xml']\n");
}

TEST_F(FolderPackerTest, NamesTooLongToStoreAreSkippedAndReported) {
  Put("content.xml", "<office:document-content/>");
  // A name of 200 + 1 + 100 + 4 = 305 characters; the packer skips that file and reports it, while
  // the packing as a whole still succeeds.
  const std::string longName = std::string(200, 'd') + "/" + std::string(100, 'f') + ".xml";
  Put(longName, "cannot be named in the archive");
  const fs::path archive = out_ / "db.odb";
  const PackResult result = packer_.PackFolder(work_, archive);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].name, longName);
  EXPECT_EQ(result.skipped[0].code, kZipBadArguments);
  EXPECT_EQ(Names(ReadLocalEntries(ReadAll(archive))),
            (std::vector<std::string>{"mimetype", "content.xml"}));
}

}  // namespace
}  // namespace keelmend
