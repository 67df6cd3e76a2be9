// The repair and save jobs as the CLI and the window run them: the log of
// each file, the stop handling, the names of the outputs and what ends up on
// disk.
#include "engine/repair_pipeline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/database_descriptor.h"
#include "engine/salvage_scan.h"
#include "engine/verified_entries.h"
#include "engine/work_folder.h"
#include "support/job_harness.h"
#include "support/zip_fixture.h"

namespace keelmend {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::ZipBuilder;

// Separator written after each file's block in both jobs' logs; the tests compare whole lines, so
// its length has to match what the pipeline writes exactly.
const std::string kAsterisks(85, '*');

// Stops once the observer has seen `rows` files of the repair.
class StopAfterRows final : public StopQuery {
 public:
  // Holds a reference to the observer, not a copy, so it sees rows recorded after construction;
  // the observer must outlive this object, as the job does in each test by being declared first.
  StopAfterRows(const test::NotingObserver& observer, std::size_t rows)
      : observer_(observer), rows_(rows) {}
  // The observer records one call per finished file, so with rows_ = 2 the query answers true for
  // items 0 and 1, then false from item 2 on, once calls.size() reaches 2.
  bool ShouldContinue() const override { return observer_.calls.size() < rows_; }

 private:
  const test::NotingObserver& observer_;
  std::size_t rows_;
};

using Job = test::JobRun;

// Builds a complete package with a central directory and four entries, which is where entriesFound
// == 4 comes from; it has no manifest, so every repair of it regenerates META-INF/manifest.xml.
std::string SmallDatabase(const std::string& marker) {
  ZipBuilder zip;
  // Kept stored rather than deflated, the way a package's mimetype entry is laid out.
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  zip.AddDeflated("content.xml", test::TextBytes(1500, 7));
  zip.AddDeflated("database/script", "CREATE TABLE T(" + marker + ")\n");
  // The marker also goes into the picture, so the save tests can tell which source a copied
  // picture came from.
  zip.AddDeflated("Pictures/logo.png", "not really a png " + marker);
  zip.FinishCentralDirectory();
  return zip.Bytes();
}

// Each test gets its own temporary folder: sources go under in/, saves under out/, and TMPDIR is
// pointed at work/ for the work folders.
class RepairPipelineTest : public ::testing::Test {
 protected:
  // Writes the bytes under in/, creating parent folders first; an empty string gives a zero-length
  // file, which the repair still opens.
  fs::path Source(const std::string& rel, const std::string& bytes) {
    const fs::path p = dir / "in" / rel;
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(test::WriteFileBytes(p, bytes));
    return p;
  }
  // Creating the folder on every call lets tests use Out() freely in expectations;
  // create_directories does nothing when it already exists.
  fs::path Out() {
    const fs::path p = dir / "out";
    fs::create_directories(p);
    return p;
  }
  // Members are initialised before this body runs, so TMPDIR already names dir/work; the body then
  // makes that folder exist. workRoot itself is left for the pipeline to create.
  RepairPipelineTest() { fs::create_directories(dir / "work"); }
  TempDir dir{"keelmend-pipeline"};
  // Work folders are made inside this root, named after the item's file name followed by its index
  // in the job, as in a.odb0 or empty.odb2.
  fs::path workRoot = dir / "work" / "BsTmp";
  test::ScopedEnv tmp{"TMPDIR", (dir / "work").string()};
};

// Three items cover the main outcomes: a sound package, a path that does not exist, and a
// zero-length file.
TEST_F(RepairPipelineTest, RepairsEveryFileAndLogsEachBlockInOrder) {
  const std::string a = Source("a.odb", SmallDatabase("a")).string();
  const std::string missing = (dir / "in" / "missing.odb").string();
  const std::string empty = Source("empty.odb", "").string();
  Job job;
  JobSinks sinks = job.Sinks();
  // One summary comes back per item, in the order the items were given.
  const auto summaries = RunRepairJob({a, missing, empty}, workRoot, sinks);

  // Every file that opens ends with the separator; the missing file gets only its failure line and
  // no separator, and the whole log ends with the completion line and the underline.
  const std::vector<std::string> expected = {
      a + " file is open....\r\n",
      a + " file is extracted....\r\n",
      a + " file is closed....\r\n",
      a + " manifest.xml regenerated, the old one was missing....\r\n",
      a + " preview of file is available....\r\n",
      a + "  Repaired....\r\n",
      kAsterisks + "\r\n",
      missing + " extraction of file failed....\r\n",
      empty + " file is open....\r\n",
      empty + " file is extracted....\r\n",
      empty + " file is closed....\r\n",
      empty + " manifest.xml regenerated, the old one was missing....\r\n",
      empty + " preview of file is available....\r\n",
      empty + "  Repaired....\r\n",
      kAsterisks + "\r\n",
      "Repairing process completed....\r\n",
      std::string(64, '_') + "\r\n\r\n",
  };
  EXPECT_EQ(job.Lines(), expected);
  // Two green entries, matching the two files that came out repaired.
  EXPECT_EQ(job.log.Count(kLogGreen), 2u);
  // Each observer row carries the outcome and the item's index, so a skipped or failed item still
  // takes its place in the sequence.
  EXPECT_EQ(job.observer.calls,
            (std::vector<std::string>{"repaired 0", "open failed 1", "repaired 2"}));
  EXPECT_EQ(job.notify.messages.size(), 1u) << "the unreadable file is reported once";
  // The overall progress is started once with the item count and ends at 3, so the file that
  // failed still advances it.
  EXPECT_EQ(job.totalProgress.starts, std::vector<std::uint32_t>{3});
  EXPECT_EQ(job.totalProgress.positions.back(), 3u);

  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_TRUE(summaries[0].opened);
  EXPECT_EQ(summaries[0].entriesFound, 4u);
  EXPECT_FALSE(summaries[1].opened);
  // The empty file's folder holds what a database package needs, nothing more.
  EXPECT_EQ(test::ListFiles(workRoot / "empty.odb2"),
            (std::vector<std::string>{"META-INF/manifest.xml", "content.xml"}));
  // a is item 0, so its work folder is a.odb0, and the deflated script entry is written there
  // unchanged.
  EXPECT_EQ(ReadFileBytes(workRoot / "a.odb0" / "database" / "script"), "CREATE TABLE T(a)\n");
}

TEST_F(RepairPipelineTest, StopMarksEveryRemainingFileNotRepaired) {
  std::vector<std::string> items;
  for (const char* name : {"1.odb", "2.odb", "3.odb", "4.odb"})
    items.push_back(Source(name, SmallDatabase(name)).string());
  Job job;
  // With two rows allowed, items 0 and 1 are repaired and items 2 and 3 are reported as stopped.
  StopAfterRows stop(job.observer, 2);
  // The stop query is attached to the job before the sinks are taken from it, in this test and in
  // the save stop test.
  job.stop = &stop;
  JobSinks sinks = job.Sinks();
  RunRepairJob(items, workRoot, sinks);

  EXPECT_EQ(job.observer.calls,
            (std::vector<std::string>{"repaired 0", "repaired 1", "stopped 2", "stopped 3"}));
  const std::vector<std::string> lines = job.Lines();
  // Each stopped file writes two lines and a separator, and the job then adds the completion line
  // and the underline, which makes 8 lines in all; the stop line keeps its space before \r\n.
  ASSERT_GE(lines.size(), 8u);
  const std::vector<std::string> tail(lines.end() - 8, lines.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                items[2] + " file is not extracting as process has been stop by the user.... \r\n",
                items[2] + " not Repaired....\r\n", kAsterisks + "\r\n",
                items[3] + " file is not extracting as process has been stop by the user.... \r\n",
                items[3] + " not Repaired....\r\n", kAsterisks + "\r\n",
                "Repairing process completed....\r\n", std::string(64, '_') + "\r\n\r\n"}));
  // A stopped file is not extracted, so no work folder is made for item 2.
  EXPECT_FALSE(fs::exists(workRoot / "3.odb2"));
  // Stopped files still advance the overall progress, so it ends at the item count, 4.
  EXPECT_EQ(job.totalProgress.positions.back(), 4u);
}

// No central directory is written here, so the repair has only the local headers to work from.
TEST_F(RepairPipelineTest, DamagedEntryIsLeftOutAndSummarised) {
  ZipBuilder zip;
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  // The returned record gives the offset of the entry's compressed bytes, which is where the
  // damage is aimed.
  const auto& data = zip.AddDeflated("database/data", test::TextBytes(4000, 3));
  std::string bytes = zip.Bytes();
  // Fifty zero bytes placed 100 bytes into the deflate data corrupt the stream while leaving the
  // local header readable.
  test::Overwrite(bytes, data.dataOffset + 100, std::string(50, '\0'));
  const std::string src = Source("d.odb", bytes).string();
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summary = RunRepairJob({src}, workRoot, sinks).at(0);
  EXPECT_TRUE(summary.opened);
  EXPECT_EQ(summary.damaged, std::vector<std::string>{"database/data"});
  // The package had neither a descriptor nor a manifest, so both are made anew, content.xml first.
  EXPECT_EQ(summary.regenerated,
            (std::vector<std::string>{"content.xml", "META-INF/manifest.xml"}));
  // The damaged entry is left out of the work folder rather than written in part.
  EXPECT_FALSE(fs::exists(workRoot / "d.odb0" / "database" / "data"));
  EXPECT_GE(job.log.Count(kLogRed), 1u);
}

// A real Firebird database cut inside its backup: the repaired work folder
// holds a backup again, and the summary gives what came back of it.
TEST_F(RepairPipelineTest, CutFirebirdBackupComesBackWithItsRowsSummarised) {
  // KEELMEND_SOURCE_DIR comes from the build, so the fixture is found whatever folder the tests
  // run in.
  std::string bytes =
      test::ReadFileBytes(fs::path(KEELMEND_SOURCE_DIR) / "tests/data/odb/firebird_300.odb");
  ASSERT_FALSE(bytes.empty());
  // The first match is the name in the backup's local header; cutting 3000 bytes past it drops the
  // rest of the backup's data and everything that followed it.
  const std::size_t fbk = bytes.find("database/firebird.fbk");
  ASSERT_NE(fbk, std::string::npos);
  test::Truncate(bytes, fbk + 3000);
  const std::string src = Source("f.odb", bytes).string();
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summary = RunRepairJob({src}, workRoot, sinks).at(0);
  EXPECT_EQ(summary.damaged, std::vector<std::string>{"database/firebird.fbk"});
  EXPECT_NE(
      std::find(summary.regenerated.begin(), summary.regenerated.end(), "database/firebird.fbk"),
      summary.regenerated.end());
  ASSERT_FALSE(summary.notes.empty());
  // rfind with position 0 only looks for a match at the start, so comparing with 0 tests that the
  // note begins with that text.
  EXPECT_EQ(summary.notes.front().rfind("database/firebird.fbk: the part before the damage", 0),
            0u);
  EXPECT_TRUE(fs::is_regular_file(workRoot / "f.odb0" / "database" / "firebird.fbk"));
  EXPECT_NE(job.log.Text().find(src + " database/firebird.fbk: table T came back with its first"),
            std::string::npos);
}

// Overwrites the local header and data of the entry named exactly `name`, up
// to the next local header or central record: nothing of it can be read,
// while its central record still claims it.
void LoseEntry(std::string& bytes, const std::string& name) {
  // Every local header signature is tried in turn; each search resumes 4 bytes past the last hit,
  // so the same header is never matched twice.
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 4)) {
    // 30 bytes is the fixed part of a local header; the name length at offset 26 and the extra
    // length at offset 28 have to be in range before they are read.
    if (at + 30 > bytes.size()) break;
    // Reads a little-endian 16-bit field, as zip headers store them.
    const auto le16 = [&](std::size_t o) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[o])) |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[o + 1])) << 8;
    };
    // Only a header whose stored name has exactly the length and bytes of name counts, so an entry
    // whose name merely starts with name is passed over.
    if (bytes.compare(at + 30, le16(at + 26), name) != 0 || le16(at + 26) != name.size()) {
      continue;
    }
    // Data starts after the fixed header, the name and the extra field: for content.xml, 11 name
    // bytes and no extra give at + 41.
    const std::size_t data = at + 30 + le16(at + 26) + le16(at + 28);
    // std::string::npos is the largest size_t, so taking the minimum ignores whichever signature
    // is absent; only when both are absent does end stay npos and the assertion fail.
    const std::size_t end =
        std::min(bytes.find("PK\x03\x04", data), bytes.find("PK\x01\x02", data));
    ASSERT_NE(end, std::string::npos);
    // The filled span has the same length, so later entries keep their offsets, and the fill byte
    // leaves no signature behind for a scan to find.
    test::Overwrite(bytes, at, std::string(end - at, '\xA5'));
    return;
  }
  // Reached only when no local header carries the name.
  FAIL() << "no entry " << name;
}

// Reports made with LibreOffice's report builder (body office:report), one
// titled in its meta.xml, survive a lost descriptor and manifest: the new
// descriptor registers both, the new manifest gives them the report type
// (with a text type LibreOffice opens an empty text document instead).
TEST_F(RepairPipelineTest, ReportBuilderReportsSurviveALostDescriptorAndManifest) {
  std::string bytes =
      test::ReadFileBytes(fs::path(KEELMEND_SOURCE_DIR) / "tests/data/odb/hsqldb_reports.odb");
  ASSERT_FALSE(bytes.empty());
  // Losing the descriptor and the manifest means both must be rebuilt from what the report folders
  // hold.
  LoseEntry(bytes, "content.xml");
  LoseEntry(bytes, "META-INF/manifest.xml");
  const std::string src = Source("r.odb", bytes).string();
  Job job;
  JobSinks sinks = job.Sinks();
  RunRepairJob({src}, workRoot, sinks);
  const fs::path work = workRoot / "r.odb0";
  // The descriptor the repair wrote is parsed back, so the test checks its structure rather than
  // its exact text.
  const DescriptorParts written = ReadDescriptorParts(ReadFileBytes(work / "content.xml"));
  std::vector<std::string> reports;
  // Each report is turned into href=name, so both where it points and its title are checked, in
  // the order written.
  for (const auto& r : written.reports) reports.push_back(r.href + "=" + r.name);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"reports/Obj11=Sales report", "reports/Obj21=Report 1"}));
  EXPECT_TRUE(written.forms.empty());
  const std::string manifest = ReadFileBytes(work / "META-INF" / "manifest.xml");
  for (const std::string folder : {"reports/Obj11/", "reports/Obj21/"}) {
    EXPECT_NE(manifest.find("full-path=\"" + folder +
                            "\" manifest:media-type=\"application/vnd.sun.xml.report\""),
              std::string::npos)
        << manifest;
  }
}

// Something that is not a file, listed by mistake, is reported as a file
// that cannot be opened; a named pipe does not hold the job up waiting for
// a writer, and a character device is not read without end.
TEST_F(RepairPipelineTest, PipesAndDevicesAreNotFilesToRepair) {
  // Reading a named pipe would wait for a writer, so the job has to notice it is not a regular
  // file before reading it.
  const fs::path pipe = dir / "in" / "pipe.odb";
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string good = Source("good.odb", SmallDatabase("good")).string();
  Job job;
  JobSinks sinks = job.Sinks();
  // /dev/zero never runs out of bytes; the good file comes last to show the job carries on after
  // both failures.
  const auto summaries = RunRepairJob({pipe.string(), "/dev/zero", good}, workRoot, sinks);
  EXPECT_FALSE(summaries[0].opened);
  EXPECT_FALSE(summaries[1].opened);
  EXPECT_TRUE(summaries[2].opened);
  // One notice for each of the two items that are not regular files; the good file adds none.
  EXPECT_EQ(job.notify.messages,
            (std::vector<std::string>{"Not a regular file", "Not a regular file"}));
  const std::string log = job.log.Text();
  EXPECT_NE(log.find(pipe.string() + " extraction of file failed....\r\n"), std::string::npos);
  EXPECT_NE(log.find("/dev/zero extraction of file failed....\r\n"), std::string::npos);
}

TEST_F(RepairPipelineTest, RefusesAWorkRootThatIsASymlink) {
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  // Only the parent is created, so the symlink can take the work root's own name.
  fs::create_directories(workRoot.parent_path());
  fs::create_directory_symlink(elsewhere, workRoot);
  const std::string src = Source("a.odb", SmallDatabase("a")).string();
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summaries = RunRepairJob({src}, workRoot, sinks);
  EXPECT_FALSE(summaries[0].opened);
  EXPECT_EQ(job.observer.calls, std::vector<std::string>{"open failed 0"});
  EXPECT_EQ(job.notify.messages.size(), 1u);
  // The repair is refused before anything is written, so the link's target stays empty.
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written through the link";
}

// Reuses the repair fixture, because a save works from the work folders a repair leaves behind.
class SaveJobTest : public RepairPipelineTest {
 protected:
  // Repairs `items` and returns a save request for them into Out().
  SaveRequest Repaired(const std::vector<std::string>& items, bool media) {
    // A job of its own keeps the repair's log and observer rows out of those the save test checks.
    Job job;
    JobSinks sinks = job.Sinks();
    const auto summaries = RunRepairJob(items, workRoot, sinks);
    SaveRequest request;
    request.destination = Out();
    request.workRoot = workRoot;
    request.extractMedia = media;
    for (std::size_t i = 0; i < items.size(); ++i)
      request.items.push_back({items[i], summaries[i].opened});
    return request;
  }
};

TEST_F(SaveJobTest, SavesArchivesAndPicturesWithTheirLogLines) {
  const std::string a = Source("a.odb", SmallDatabase("a")).string();
  ZipBuilder bare;
  bare.AddDeflated("content.xml", test::TextBytes(1200, 2));
  // b holds only content.xml, so it has no pictures to extract.
  const std::string b = Source("b.odb", bare.Bytes()).string();
  SaveRequest request = Repaired({a, b}, true);
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summaries = RunSaveJob(request, sinks);

  EXPECT_EQ(job.Lines(),
            (std::vector<std::string>{
                a + " saving of file starts....\r\n", a + " Media extraction is done....\r\n",
                a + " saving of file done....\r\n", kAsterisks + "\r\n",
                b + " saving of file starts....\r\n",
                b + " no media content is present in the file....\r\n",
                b + " saving of file done....\r\n", kAsterisks + "\r\n",
                "Saving processing completed....\r\n", std::string(64, '_') + "\r\n\r\n"}));
  // The archive is named with the prefix followed by the source's file name.
  EXPECT_EQ(summaries[0].archive, Out() / "VANTRELREP_a.odb");
  EXPECT_TRUE(fs::exists(Out() / "VANTRELREP_b.odb"));
  // Pictures/logo.png lands directly inside the media folder, without its Pictures folder.
  EXPECT_EQ(ReadFileBytes(Out() / "a.odb_MediaContent" / "logo.png"), "not really a png a");
  EXPECT_FALSE(fs::exists(Out() / "b.odb_MediaContent")) << "an empty media folder is removed";
  EXPECT_EQ(job.observer.calls, (std::vector<std::string>{"saved 0", "saved 1"}));
}

// Two sources share the name db.odb; the second gets " (2)" before the extension, in its archive
// name and in its media folder name alike.
TEST_F(SaveJobTest, FilesOfOneNameGetNumberedOutputsWithinOneSave) {
  const std::string first = Source("x/db.odb", SmallDatabase("first")).string();
  const std::string second = Source("y/db.odb", SmallDatabase("second")).string();
  SaveRequest request = Repaired({first, second}, true);
  for (int round = 0; round < 2; ++round) {  // a second save replaces, it does not number on
    Job job;
    JobSinks sinks = job.Sinks();
    const auto summaries = RunSaveJob(request, sinks);
    EXPECT_EQ(summaries[0].archive, Out() / "VANTRELREP_db.odb");
    EXPECT_EQ(summaries[1].archive, Out() / "VANTRELREP_db (2).odb");
    EXPECT_NE(job.log.Text().find(second + " is saved as VANTRELREP_db (2).odb"),
              std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(Out() / "db.odb_MediaContent" / "logo.png"), "not really a png first");
  EXPECT_EQ(ReadFileBytes(Out() / "db (2).odb_MediaContent" / "logo.png"),
            "not really a png second");
  std::size_t archives = 0;
  // Media folders are not regular files, so this counts archives only: two after both rounds,
  // since the second round replaced them rather than adding more.
  for (const auto& e : fs::directory_iterator(Out())) archives += e.is_regular_file();
  EXPECT_EQ(archives, 2u);
}

// Whatever already stands at a media folder's name belongs to the user: a
// file stays as it was (the pictures are not copied, in red), a folder
// holding files keeps them and gets the pictures beside them.
TEST_F(SaveJobTest, MediaFolderNameTakenKeepsWhatIsThere) {
  const std::string a = Source("a.odb", SmallDatabase("a")).string();
  const std::string b = Source("b.odb", SmallDatabase("b")).string();
  SaveRequest request = Repaired({a, b}, true);
  // A file already stands at a's media folder name, and a folder with the user's own file stands
  // at b's.
  ASSERT_TRUE(test::WriteFileBytes(Out() / "a.odb_MediaContent", "the user's own file"));
  fs::create_directories(Out() / "b.odb_MediaContent");
  ASSERT_TRUE(test::WriteFileBytes(Out() / "b.odb_MediaContent" / "notes.txt", "kept"));
  Job job;
  JobSinks sinks = job.Sinks();
  RunSaveJob(request, sinks);

  EXPECT_EQ(ReadFileBytes(Out() / "a.odb_MediaContent"), "the user's own file");
  const std::string log = job.log.Text();
  EXPECT_NE(log.find(a + " media content not copied, its folder cannot be made ("),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(a + " no media content is present"), std::string::npos);
  EXPECT_EQ(log.find(a + " Media extraction is done"), std::string::npos);
  // The only red line is a's media failure; b's save and both archives succeed.
  EXPECT_EQ(job.log.Count(kLogRed), 1u);
  EXPECT_TRUE(fs::exists(Out() / "VANTRELREP_a.odb")) << "the archive itself is saved";
  EXPECT_EQ(ReadFileBytes(Out() / "b.odb_MediaContent" / "notes.txt"), "kept");
  EXPECT_EQ(ReadFileBytes(Out() / "b.odb_MediaContent" / "logo.png"), "not really a png b");
  EXPECT_NE(log.find(b + " Media extraction is done....\r\n"), std::string::npos);
}

// Saving into the folder of the damaged files never writes over one of
// them: an archive whose name a listed file has gets a numbered name.
TEST_F(SaveJobTest, ArchiveNeverReplacesAListedFile) {
  const std::string db = Source("db.odb", SmallDatabase("db")).string();
  // This listed source already has the name db's archive would get.
  const std::string earlier = Source("VANTRELREP_db.odb", SmallDatabase("earlier")).string();
  const std::string earlierBytes = ReadFileBytes(earlier);
  SaveRequest request = Repaired({db, earlier}, false);
  // Saving into the sources' own folder is what puts the listed file in the way.
  request.destination = dir / "in";
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summaries = RunSaveJob(request, sinks);

  EXPECT_EQ(ReadFileBytes(earlier), earlierBytes) << "a listed file is only ever read";
  EXPECT_EQ(summaries[0].archive, dir / "in" / "VANTRELREP_db (2).odb");
  // The listed file's own archive just gets the prefix added once more, a name nobody holds.
  EXPECT_EQ(summaries[1].archive, dir / "in" / "VANTRELREP_VANTRELREP_db.odb");
  EXPECT_NE(
      job.log.Text().find(db + " is saved as VANTRELREP_db (2).odb, as a listed file has the name "
                               "VANTRELREP_db.odb....\r\n"),
      std::string::npos)
      << job.log.Text();
  // Taking a numbered name is reported as a normal save, not as an error.
  EXPECT_EQ(job.log.Count(kLogRed), 0u);
}

// Two repairs of one damaged file, made at different moments, give the same
// package byte for byte: every entry keeps the date and time the damaged
// package recorded, and what was made anew (here the manifest) the newest
// of them.
TEST_F(SaveJobTest, TwoRepairsOfOneFileGiveTheSameBytes) {
  const std::string a = Source("a.odb", SmallDatabase("a")).string();
  std::string first;
  fs::path archive;
  for (int round = 0; round < 2; ++round) {
    if (round == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past a DOS time step
    // The work root is removed so that each round repairs the source from scratch.
    fs::remove_all(workRoot);
    SaveRequest request = Repaired({a}, false);
    Job job;
    JobSinks sinks = job.Sinks();
    const auto summaries = RunSaveJob(request, sinks);
    ASSERT_EQ(summaries[0].outcome, SaveOutcome::Saved) << job.log.Text();
    archive = summaries[0].archive;
    if (round == 0) first = ReadFileBytes(archive);
  }
  // The second round ran past a 2-second DOS time step, so a clock-based stamp would have changed
  // these bytes.
  EXPECT_TRUE(ReadFileBytes(archive) == first) << "the second repair gave other bytes";

  Job scan;
  JobSinks sinks = scan.Sinks();
  std::vector<SalvagedEntry> entries;
  ASSERT_TRUE(SalvageScan(archive, entries, sinks.log, sinks.stop, sinks.notify));
  // The scan of the saved archive has to find the original four entries plus the manifest the
  // repair made.
  ASSERT_EQ(entries.size(), 5u);  // mimetype, content.xml, script, picture, the new manifest
  for (const SalvagedEntry& e : entries) {
    EXPECT_EQ(e.dosDate, 0x3864) << e.name;  // 4 March 2008, as the damaged file says
    EXPECT_EQ(e.dosTime, 0x70A0) << e.name;  // 14:05:00
  }
}

// Each entry of an archive: its method, its data bytes as stored, its content.
struct ArchivedEntry {
  // The zip method number: 0 is stored, 8 is deflated.
  std::uint16_t method = 0;
  std::string packed;
  std::string content;
};

// Scans the saved archive, slices each entry's data by its offset and compressed size, inflates
// deflated ones and checks the CRC; the map is keyed by the name ShownEntryName gives.
std::map<std::string, ArchivedEntry> ReadEntries(const fs::path& archive) {
  Job scan;
  JobSinks sinks = scan.Sinks();
  std::vector<SalvagedEntry> entries;
  EXPECT_TRUE(SalvageScan(archive, entries, sinks.log, sinks.stop, sinks.notify));
  const std::string bytes = ReadFileBytes(archive);
  std::map<std::string, ArchivedEntry> out;
  for (const SalvagedEntry& e : entries) {
    ArchivedEntry a;
    a.method = e.method;
    a.packed = bytes.substr(static_cast<std::size_t>(e.dataOffset), e.compressedSize);
    // A stored entry's content is its packed bytes themselves.
    a.content = e.method == 8 ? test::RawInflate(a.packed) : a.packed;
    EXPECT_EQ(test::Crc32(a.content), e.crc32) << e.name;
    out[ShownEntryName(e.name)] = a;
  }
  return out;
}

// A database whose entries were deflated at level 1: bytes that a new
// compression at level 8 would not give again.
struct QuickDatabase {
  std::string bytes;
  std::string data, content;              // what the entries hold
  std::string packedData, packedContent;  // their compressed bytes in the source
};

// The level-1 compressed bytes are kept, so a test can check whether the save copied them or
// compressed the content again.
QuickDatabase MakeQuickDatabase() {
  QuickDatabase db;
  db.data = test::TextBytes(300000, 5);
  db.content = test::TextBytes(1500, 6);
  ZipBuilder zip;
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.base");
  db.packedContent = zip.AddDeflated("content.xml", db.content, 1).data;
  test::ZipEntryOptions descriptor;
  descriptor.level = 1;
  // With a data descriptor the sizes and CRC follow the data, so the scan must find the end of the
  // deflate stream itself.
  descriptor.dataDescriptor = true;
  db.packedData = zip.Add("database/data", db.data, descriptor).data;
  zip.AddStored("database/script", "CREATE TABLE T(X INT)\n");
  // Without a central directory the repair has to rely on the local headers and on its own
  // verification of each entry.
  db.bytes = zip.Bytes();  // no central directory: it is lost
  return db;
}

TEST_F(SaveJobTest, UnchangedEntriesKeepTheCompressedBytesOfTheSource) {
  const QuickDatabase db = MakeQuickDatabase();
  const std::string a = Source("a.odb", db.bytes).string();
  SaveRequest request = Repaired({a}, false);
  // The repair leaves a record of the entries it verified in the work folder; the save consults it
  // to decide which source bytes it may copy unchanged.
  EXPECT_TRUE(fs::exists(VerifiedEntriesPath(workRoot / WorkFolderName(a, 0))));
  Job job;
  JobSinks sinks = job.Sinks();
  ASSERT_EQ(RunSaveJob(request, sinks)[0].outcome, SaveOutcome::Saved) << job.log.Text();

  const auto entries = ReadEntries(Out() / "VANTRELREP_a.odb");
  // A new compression at level 8 would give other bytes, so matching the source proves they were
  // copied.
  EXPECT_EQ(entries.at("database/data").packed, db.packedData);
  EXPECT_EQ(entries.at("database/data").content, db.data);
  EXPECT_EQ(entries.at("content.xml").packed, db.packedContent);
  EXPECT_EQ(entries.at("database/script").method, 0) << "a stored entry stays stored";
  EXPECT_EQ(entries.at("database/script").content, "CREATE TABLE T(X INT)\n");
  // The manifest exists only in the work folder, so there are no source bytes to copy and it is
  // deflated.
  EXPECT_EQ(entries.at("META-INF/manifest.xml").method, 8) << "a file the repair made is deflated";
}

// Whatever is not as the repair verified it is compressed anew from the work
// file, and the package still holds the right bytes.
TEST_F(SaveJobTest, ChangedFilesAndChangedSourcesAreCompressedAnew) {
  const QuickDatabase db = MakeQuickDatabase();
  // Same size as the original data but a different seed, so only the content can tell the two
  // apart.
  const std::string edited = test::TextBytes(db.data.size(), 9);
  struct Case {
    const char* what;
    std::function<void(const fs::path& source, const fs::path& work)> change;
    bool dataEdited;
  };
  const Case cases[] = {
      {"work file rewritten",
       [&](const fs::path&, const fs::path& work) {
         ASSERT_TRUE(test::WriteFileBytes(work / "database" / "data", edited));
       },
       true},
      {"source touched",
       [&](const fs::path& source, const fs::path&) {
         // Moving the modification time 5 seconds forward leaves the bytes as they were; a change
         // of time alone must still stop the copy.
         fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
       },
       false},
      {"source bytes changed, size and time kept",
       [&](const fs::path& source, const fs::path&) {
         // The time is saved first and put back after the write, so only the bytes differ from
         // what the repair saw.
         const auto time = fs::last_write_time(source);
         std::string bytes = ReadFileBytes(source);
         // The altered byte sits in the middle of database/data's compressed bytes; XOR with 0x55
         // changes it while keeping the file's size.
         const std::size_t at = bytes.find(db.packedData) + db.packedData.size() / 2;
         bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
         ASSERT_TRUE(test::WriteFileBytes(source, bytes));
         fs::last_write_time(source, time);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(workRoot);
    const fs::path source = Source("a.odb", db.bytes);
    SaveRequest request = Repaired({source.string()}, false);
    // The change is made after the repair and before the save, in the folder of item 0.
    c.change(source, workRoot / WorkFolderName(source.string(), 0));
    Job job;
    JobSinks sinks = job.Sinks();
    ASSERT_EQ(RunSaveJob(request, sinks)[0].outcome, SaveOutcome::Saved) << job.log.Text();
    const auto entries = ReadEntries(Out() / "VANTRELREP_a.odb");
    EXPECT_NE(entries.at("database/data").packed, db.packedData);
    // Only when the work file was rewritten does the content change; a changed source still leaves
    // the repaired work file, which holds the original data.
    EXPECT_EQ(entries.at("database/data").content, c.dataEdited ? edited : db.data);
    EXPECT_EQ(entries.at("content.xml").content, db.content);
  }
}

TEST_F(SaveJobTest, FailuresAreRedAndNeverLoggedAsDone) {
  const std::string ok = Source("ok.odb", SmallDatabase("ok")).string();
  const std::string gone = Source("gone.odb", SmallDatabase("gone")).string();
  const std::string blocked = Source("blocked.odb", SmallDatabase("blocked")).string();
  const std::string never = (dir / "in" / "never.odb").string();
  SaveRequest request = Repaired({ok, gone, blocked, never}, false);
  // Item gone is index 1, so its work folder is gone.odb1.
  fs::remove_all(workRoot / "gone.odb1");  // its repair was cleared away
  // A folder that holds a file stands at blocked's archive name, so the save cannot put the
  // archive there.
  fs::create_directories(Out() / "VANTRELREP_blocked.odb" /
                         "keep");  // the target cannot be replaced
  Job job;
  JobSinks sinks = job.Sinks();
  const auto summaries = RunSaveJob(request, sinks);

  // never.odb was never created, so its repair did not open it and the save skips it as not
  // repaired.
  EXPECT_EQ(job.observer.calls, (std::vector<std::string>{"saved 0", "save failed 1",
                                                          "save failed 2", "not repaired 3"}));
  EXPECT_EQ(summaries[1].outcome, SaveOutcome::Failed);
  const std::string log = job.log.Text();
  EXPECT_EQ(log.find(gone + " saving of file done"), std::string::npos);
  EXPECT_EQ(log.find(blocked + " saving of file done"), std::string::npos);
  EXPECT_NE(log.find(never + " cannot be saved,as it is not Repaired.\r\n"), std::string::npos);
  // One red line for each of gone, blocked and never.
  EXPECT_EQ(job.log.Count(kLogRed), 3u);
  EXPECT_TRUE(fs::exists(Out() / "VANTRELREP_blocked.odb" / "keep")) << "what was there stays";
  EXPECT_FALSE(fs::exists(Out() / "VANTRELREP_gone.odb"));
}

TEST_F(SaveJobTest, StopSkipsTheRemainingFiles) {
  std::vector<std::string> items;
  for (const char* name : {"1.odb", "2.odb", "3.odb"})
    items.push_back(Source(name, SmallDatabase(name)).string());
  SaveRequest request = Repaired(items, false);
  Job job;
  // One row allowed means item 0 is saved and items 1 and 2 are stopped.
  StopAfterRows stop(job.observer, 1);
  job.stop = &stop;
  JobSinks sinks = job.Sinks();
  RunSaveJob(request, sinks);
  EXPECT_EQ(job.observer.calls,
            (std::vector<std::string>{"saved 0", "save stopped 1", "save stopped 2"}));
  // The stop line and the not-saved line follow each other directly, the stop line ending in a
  // space before \r\n.
  EXPECT_NE(job.log.Text().find(
                items[2] + " file is not saving as process has been stop by the user.... \r\n" +
                items[2] + " not saved....\r\n"),
            std::string::npos);
  // A stopped item leaves no archive behind.
  EXPECT_FALSE(fs::exists(Out() / "VANTRELREP_2.odb"));
  // Stopped items still advance the overall progress to the item count, 3.
  EXPECT_EQ(job.totalProgress.positions.back(), 3u);
}

}  // namespace
}  // namespace keelmend
