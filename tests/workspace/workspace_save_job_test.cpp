// The save job as the window runs it: repaired databases packed into the
// destination on the job thread, with and without their pictures, the
// refusals, files of one name, saving twice, a confirmed Stop, archives that
// could not be written, and the completion message with its folder link.
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

#include "controls/est_progress_ctrl.h"
#include "job_fixture.h"
#include "workspace/workspace_texts.h"

using namespace keelmend;
using namespace keelmend::testing;

namespace {

// Refusal text the window shows when Save is given while a job is still running;
// refusedWhileAJobLives expects it once per refused attempt, so twice in that test.
const QString kStopBeforeSaving =
    QStringLiteral("Please stop the running process before saving the file(s).");

// Converts a filesystem path to QString through its narrow string form, so paths compare equal to
// those the window logs and to the text typed into the destination box.
QString Text(const fs::path& p) { return QString::fromStdString(p.string()); }

std::string PngBytes(const QColor& colour) {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// hsqldb_40.odb cut before its content.xml, with a picture stored behind the
// cut, as a damaged file may carry one.
std::string DatabaseWithPicture(const std::string& picture) {
  // The returned bytes carry the same picture the caller passes in, so a saved media file can
  // later be compared byte for byte with it.
  return CutShort(SampleBytes("hsqldb_40.odb"), 3333) + StoredEntry("Pictures/logo.png", picture);
}

// Expected log block for one file that was saved: a black start line, an optional media line, a
// green done line and the asterisk separator. An empty mediaLine means Extract Media was off, so
// SavedLines(p) gives three lines and SavedLines(p, kNoMedia) gives four.
QList<LogLine> SavedLines(const QString& p, const QString& mediaLine = QString()) {
  QList<LogLine> lines{{p + " saving of file starts....", Black()}};
  if (!mediaLine.isEmpty()) lines << LogLine{p + mediaLine, Black()};
  lines << LogLine{p + " saving of file done....", Green()} << LogLine{kAsterisks, Black()};
  return lines;
}

// Block for a file skipped because it is not repaired: one red line and the separator. The text,
// with no space after the comma, must match the window's wording exactly.
QList<LogLine> NotRepairedLines(const QString& p) {
  return {{p + " cannot be saved,as it is not Repaired.", Red()}, {kAsterisks, Black()}};
}

// Block for each file after the one being packed when Stop is confirmed; the trailing space in the
// first line is part of the expected text.
QList<LogLine> StoppedLines(const QString& p) {
  return {{p + " file is not saving as process has been stop by the user.... ", Black()},
          {p + " not saved....", Red()},
          {kAsterisks, Black()}};
}

// Closing block written once after every file has been handled: the completion line, a line of
// underscores and two empty lines.
QList<LogLine> EndLines() {
  return {{"Saving processing completed....", Black()},
          {kUnderscores, Black()},
          {"", Black()},
          {"", Black()}};
}

// Both suffixes are appended to the file path, like the other log lines.
const QString kMediaDone = QStringLiteral(" Media extraction is done....");
const QString kNoMedia = QStringLiteral(" no media content is present in the file....");

// An independent reader's verdict where one is installed.
bool UnzipAccepts(const fs::path& archive) {
  // Without an unzip on the search path this check passes, so GoodArchive falls back to the
  // fixture's own check alone.
  if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) return true;
  QProcess unzip;
  // unzip -t tests every entry's data against its CRC without extracting; -qq keeps it silent, so
  // only the exit code matters.
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), Text(archive)});
  // A timeout after 30 seconds, a crash or a non-zero exit code all count as rejection.
  return unzip.waitForFinished(30000) && unzip.exitStatus() == QProcess::NormalExit &&
         unzip.exitCode() == 0;
}

// Requires both the fixture's rebuilt-database check and, where available, the independent unzip
// test.
bool GoodArchive(const fs::path& archive) {
  return IsRebuiltDatabase(archive) && UnzipAccepts(archive);
}

// The entries of an archive's central directory as "name crc size", in
// order: what an archive holds, without the times the writer records.
QStringList Entries(const fs::path& archive) {
  // Reads the whole archive into memory and walks the central directory by hand, so the result
  // depends only on names, CRCs and sizes and not on the modification times.
  const std::string b = ReadFile(archive);
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.data());
  QStringList entries;
  // A file shorter than one end record cannot hold a directory; the list comes back empty.
  if (b.size() < zip::EndRecordLayout::kSize) return entries;
  const std::size_t end = b.size() - zip::EndRecordLayout::kSize;  // the writer adds no comment
  const zip::EndRecord record = zip::DecodeEndRecord(bytes + end);
  // The walk starts at the central directory offset that the end record stores.
  std::size_t at = record.centralOffset;
  // The loop ends after the recorded entry count or when the next fixed header would run into the
  // end record, so a bad count or offset cannot read past the buffer.
  for (std::uint32_t i = 0; i < record.entriesTotal && at + zip::CentralHeaderLayout::kSize <= end;
       ++i) {
    const zip::CentralHeader h = zip::DecodeCentralHeader(bytes + at);
    // The name follows the fixed header; the CRC is printed as eight zero-padded hex digits, e.g.
    // a CRC of 0x1a2b becomes "00001a2b".
    entries << QStringLiteral("%1 %2 %3")
                   .arg(QString::fromStdString(
                       b.substr(at + zip::CentralHeaderLayout::kSize, h.nameLength)))
                   .arg(h.crc, 8, 16, QLatin1Char('0'))
                   .arg(h.uncompressedSize);
    // The next header begins after the fixed part plus this entry's variable name, extra and
    // comment fields.
    at += zip::CentralHeaderLayout::kSize + h.nameLength + h.extraLength + h.commentLength;
  }
  return entries;
}

// Plain byte search; it finds entry names because ZIP stores them uncompressed in the local and
// central headers.
bool Contains(const fs::path& archive, const std::string& text) {
  return ReadFile(archive).find(text) != std::string::npos;
}

// What the window must show once a save has ended: the Saved notice, the select, repair and save
// groups enabled, Stop and both progress bars hidden, no job marked running and the job thread
// ended.
void CheckSavedState(CSalvorView& view) {
  QCOMPARE(view.NoticeBox()->toPlainText(), NoticeTextOf(Notice::Saved).text);
  QVERIFY(view.IsSaveEnabled());
  QVERIFY(view.IsSelectEnabled());
  QVERIFY(view.IsRepairEnabled());
  QVERIFY(view.Control(workspace_id::kSave)->isEnabled());
  QVERIFY(view.Control(workspace_id::kRepairFiles)->isEnabled());
  QVERIFY(view.Control(workspace_id::kStop)->isHidden());
  QVERIFY(view.TotalProgress()->isHidden());
  QVERIFY(view.FileProgress()->isHidden());
  QCOMPARE(view.State().jobRunning.load(), 0);
  QVERIFY(!view.IsJobThreadAlive());
}

// Files with pictures, without, and one that cannot be read, repaired.
struct RepairedSet {
  // Source paths exactly as they appear in the file list and the log.
  QString pictures, plain, missing;
};

// Writes a damaged database with a picture, a Firebird sample with a 512-byte block zeroed at
// offset 2000, and a path that is never written, then lists and repairs all three.
RepairedSet RepairThree(JobWindow& w, const std::string& picture) {
  const fs::path in = w.Dir("in");
  RepairedSet set{
      WriteSource(in, "pictures.odb", DatabaseWithPicture(picture)),
      WriteSource(in, "plain.odb", WithZeroedBlock(SampleBytes("firebird_300.odb"), 2000, 512)),
      Text(in / "missing.odb")};
  w.List({set.pictures, set.plain, set.missing});
  // The answer is queued before the repair so the scan's message about the unreadable file is
  // dismissed without blocking.
  w.query.AnswerMessage(kIdOk);  // the scan's report about the missing file
  // qFatal stops the whole run, because every later check assumes the repaired state.
  if (!w.Repair()) qFatal("the repair did not end");
  return set;
}

}  // namespace

// Each slot builds its own JobWindow, so no state carries over from one test to the next.
class SaveJobTest : public QObject {
  Q_OBJECT

 private slots:
  void savesEveryRepairedFile_data();
  void savesEveryRepairedFile();
  void savingStateWhileTheJobRuns();
  void destinationRefused_data();
  void destinationRefused();
  void refusedWhileAJobLives();
  void destinationTypedWithSeparator();
  void filesOfOneNameFromTwoFolders();
  void sameRepairSavedTwice();
  void stopConfirmedWhileTheSecondFileIsPacked();
  void archiveNotWrittenIsReportedRed();
};

// One row per state of the Extract Media box at save time.
void SaveJobTest::savesEveryRepairedFile_data() {
  QTest::addColumn<bool>("media");
  QTest::newRow("Extract Media checked") << true;
  QTest::newRow("Extract Media unchecked") << false;
}

void SaveJobTest::savesEveryRepairedFile() {
  QFETCH(bool, media);
  JobWindow w;
  const std::string picture = PngBytes(Qt::darkCyan);
  const RepairedSet set = RepairThree(w, picture);
  // The box is set after the repair, so only the save job reads it.
  w.view.ExtractMediaCheck()->setChecked(media);
  const fs::path out = w.Dir("out");

  QVERIFY(w.Save(Text(out)));

  // The file with a picture gets the media-done line and the plain one the no-media line, but only
  // when media is on; the unreadable file gets the not-repaired block.
  QList<LogLine> expected = SavedLines(set.pictures, media ? kMediaDone : QString()) +
                            SavedLines(set.plain, media ? kNoMedia : QString()) +
                            NotRepairedLines(set.missing) + EndLines();
  COMPARE_LOG(LogLines(w.view), expected);
  QVERIFY(GoodArchive(out / "VANTRELREP_pictures.odb"));
  QVERIFY(GoodArchive(out / "VANTRELREP_plain.odb"));
  QVERIFY(Contains(out / "VANTRELREP_pictures.odb", "Pictures/logo.png"));
  // A file that was not repaired leaves no archive behind.
  QVERIFY(!fs::exists(out / "VANTRELREP_missing.odb"));
  // The media folder is named after the source file with _MediaContent appended, and it holds the
  // picture under its own file name.
  QCOMPARE(fs::exists(out / "pictures.odb_MediaContent" / "logo.png"), media);
  if (media) QCOMPARE(ReadFile(out / "pictures.odb_MediaContent" / "logo.png"), picture);
  QVERIFY(!fs::exists(out / "plain.odb_MediaContent"));  // removed again when nothing was copied
  // Saving leaves each row's mark as the repair set it.
  QCOMPARE(Marks(w.view), (QStringList{"1/1", "1/1", "0/0"}));
  QVERIFY(fs::exists(GetWorkRoot() / "pictures.odb0"));  // the work folders are only read

  const auto messages = w.Messages();
  // The destination appears twice in the message, as the link target and as the link text.
  QCOMPARE(messages.last().text,
           "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
               Text(out) + "'>" + Text(out) + "</a>");
  QCOMPARE(messages.last().style, kStyleNotice);
  // This message is owned by the view, unlike the refusal in destinationRefused, which has no
  // owner.
  QCOMPARE(messages.last().owner, static_cast<QWidget*>(&w.view));
  // The total counts all three listed files, the skipped one included, so it ends at 3 of 3.
  QCOMPARE(w.view.TotalProgress()->Upper(), 3);
  QCOMPARE(w.view.TotalProgress()->Pos(), 3);
  CheckSavedState(w.view);
}

// Takes a snapshot of the window each time a file's start line is logged, in the middle of the
// job.
void SaveJobTest::savingStateWhileTheJobRuns() {
  JobWindow w;
  const RepairedSet set = RepairThree(w, PngBytes(Qt::red));
  struct Seen {
    bool fileRowHidden, totalRowShown, stopShown, groupsOff, savingNotice;
    int running, totalPos, totalUpper;
    QString firstLine;
  };
  QList<Seen> seen;
  // Runs from the log-line hook, so it sees the window between two files, before the file named in
  // that line is packed.
  auto look = [&] {
    CSalvorView& v = w.view;
    seen << Seen{
        v.FileProgress()->isHidden() && v.FileProgressLabel()->isHidden(),
        !v.TotalProgress()->isHidden() && !v.TotalProgressLabel()->isHidden(),
        !v.Control(workspace_id::kStop)->isHidden() && v.Control(workspace_id::kStop)->isEnabled(),
        !v.IsSaveEnabled() && !v.Control(workspace_id::kSave)->isEnabled() &&
            !v.Control(workspace_id::kBrowse)->isEnabled() && !v.ExtractMediaCheck()->isEnabled() &&
            !v.IsSelectEnabled() && !v.IsRepairEnabled() &&
            !v.Control(workspace_id::kRepairFiles)->isEnabled(),
        v.NoticeBox()->toPlainText() == NoticeTextOf(Notice::Saving).text,
        v.State().jobRunning.load(),
        v.TotalProgress()->Pos(),
        v.TotalProgress()->Upper(),
        LogLines(v).first().text};
  };
  // Only the two repaired files log a start line; the unreadable one does not, so exactly two
  // snapshots are expected.
  OnLogLine(w.view, set.pictures + " saving of file starts....", look);
  OnLogLine(w.view, set.plain + " saving of file starts....", look);
  QVERIFY(w.Save(Text(w.Dir("out"))));

  QCOMPARE(seen.size(), 2);
  for (int i = 0; i < 2; ++i) {
    QVERIFY(seen[i].fileRowHidden);
    QVERIFY(seen[i].totalRowShown);
    QVERIFY(seen[i].stopShown);
    QVERIFY(seen[i].groupsOff);
    QVERIFY(seen[i].savingNotice);
    QCOMPARE(seen[i].running, 1);
    QCOMPARE(seen[i].totalUpper, 3);
    // The total position counts files already handled: 0 when the first starts and 1 when the
    // second starts.
    QCOMPARE(seen[i].totalPos, i);
    QCOMPARE(seen[i].firstLine,
             set.pictures + " saving of file starts....");  // the repair's log was emptied
  }
}

void SaveJobTest::destinationRefused_data() {
  // A relative value is joined onto the temporary folder in the test, e.g. "nowhere" becomes
  // <temp>/nowhere.
  QTest::addColumn<QString>("destination");  // below the temporary folder; empty: the prompt
  QTest::newRow("prompt shown") << QString();
  // An existing file is not a folder and must be refused like a missing folder.
  QTest::newRow("a file") << QStringLiteral("in/pictures.odb");
  QTest::newRow("no such folder") << QStringLiteral("nowhere");
}

void SaveJobTest::destinationRefused() {
  QFETCH(QString, destination);
  JobWindow w;
  RepairThree(w, PngBytes(Qt::blue));
  const QList<LogLine> logBefore = LogLines(w.view);
  const int messagesBefore = w.Messages().size();
  // An empty value leaves the edit on its prompt text, so no destination is set.
  const QString typed = destination.isEmpty() ? QString() : w.temp.Text() + "/" + destination;
  w.view.SetDestination(typed);
  // Answers the refusal message the save is expected to show.
  w.query.AnswerMessage(kIdOk);

  // RunJob wraps StartSave so the test waits for whatever job it may start; here it starts none.
  QVERIFY(w.RunJob([&] { w.view.StartSave(); }));

  const auto messages = w.Messages();
  QCOMPARE(messages.size(), messagesBefore + 1);
  QCOMPARE(messages.last().text, QStringLiteral("Please select a valid folder path."));
  QCOMPARE(messages.last().style, kStyleNotice | kMbLeavesWindowUsable);  // holds up only the job
  // A null owner goes together with the style that leaves the window usable.
  QVERIFY(messages.last().owner == nullptr);
  // The refusal leaves the log, the notice, the Save group and the job flag as the repair left
  // them, and creates no folder.
  COMPARE_LOG(LogLines(w.view), logBefore);
  QCOMPARE(w.view.NoticeBox()->toPlainText(), NoticeTextOf(Notice::Repaired).text);
  QVERIFY(w.view.IsSaveEnabled());
  QVERIFY(w.view.Control(workspace_id::kStop)->isHidden());
  QCOMPARE(w.view.State().jobRunning.load(), 0);
  QVERIFY(!fs::exists(w.temp.Path() / "nowhere"));
}

void SaveJobTest::refusedWhileAJobLives() {
  // Save (Ctrl+S, the menu) while a repair or another save runs: refused,
  // and the running job goes on untouched.
  JobWindow w;
  const fs::path in = w.Dir("in");
  const QString a = WriteSource(in, "a.odb", SampleBytes("hsqldb_40.odb"));
  const QString b = WriteSource(in, "b.odb", SampleBytes("firebird_40.odb"));
  w.List({a, b});
  // With the group enabled, StartSave gets past the Save group flag, so the refusal seen here
  // comes from the running job.
  w.view.EnableSaveGroup(true);  // kept enabled from an earlier repair
  const fs::path out = w.Dir("out");
  w.view.SetDestination(Text(out));
  auto saveNow = [&w] { w.view.StartSave(); };
  // The save is attempted from the log hook while the repair is on its second file.
  OnLogLine(w.view, b + " file is open....", saveNow);
  // Answers that refusal message so the repair can go on.
  w.query.AnswerMessage(kIdOk);
  QVERIFY(w.Repair());
  QCOMPARE(Marks(w.view), (QStringList{"1/1", "1/1"}));
  // The refused save during the repair wrote nothing.
  QVERIFY(!fs::exists(out / "VANTRELREP_a.odb"));

  // The same attempt again, this time during the save, right after the first archive is done.
  OnLogLine(w.view, a + " saving of file done....", saveNow);
  // kIdOk dismisses the refusal raised by the hook during this save.
  QVERIFY(w.Save(Text(out), {kIdOk}));
  COMPARE_LOG(LogLines(w.view), SavedLines(a, kNoMedia) + SavedLines(b, kNoMedia) + EndLines());
  // Exactly two refusals, in the order they happened, then the completion message; the running
  // save still finished both files.
  QCOMPARE(w.MessageTexts(),
           (QStringList{
               kStopBeforeSaving, kStopBeforeSaving,
               "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
                   Text(out) + "'>" + Text(out) + "</a>"}));
  QVERIFY(GoodArchive(out / "VANTRELREP_a.odb"));
  QVERIFY(GoodArchive(out / "VANTRELREP_b.odb"));
}

void SaveJobTest::destinationTypedWithSeparator() {
  JobWindow w;
  const fs::path in = w.Dir("in");
  const QString a = WriteSource(in, "a.odb", SampleBytes("hsqldb_40.odb"));
  w.List({a});
  QVERIFY(w.Repair());
  const fs::path out = w.Dir("out");
  // The trailing separator is kept verbatim in the message, but the archive still lands directly
  // in the folder.
  const QString typed = Text(out) + "/";
  QVERIFY(w.Save(typed));
  QVERIFY(GoodArchive(out / "VANTRELREP_a.odb"));
  QCOMPARE(w.Messages().last().text,
           "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
               typed + "'>" + typed + "</a>");
}

void SaveJobTest::filesOfOneNameFromTwoFolders() {
  // Within one save the later file gets a numbered name instead of
  // replacing the earlier one's archive and pictures.
  JobWindow w;
  const std::string red = PngBytes(Qt::red), green = PngBytes(Qt::green);
  const QString first = WriteSource(w.Dir("a"), "db.odb", DatabaseWithPicture(red));
  // The second source is a different database type cut short with a green picture appended, so its
  // archive and picture are told apart from the first's.
  const QString second = WriteSource(
      w.Dir("b"), "db.odb",
      CutShort(SampleBytes("firebird_40.odb"), 1829) + StoredEntry("Pictures/logo.png", green));
  w.List({first, second});
  QVERIFY(w.Repair());
  // Work folders are numbered by list position, db.odb0 and db.odb1, so the two same-named sources
  // do not collide during the repair.
  QVERIFY(fs::exists(GetWorkRoot() / "db.odb0" / "database" / "script"));
  QVERIFY(fs::exists(GetWorkRoot() / "db.odb1" / "database" / "firebird.fbk"));
  const fs::path out = w.Dir("out");

  QVERIFY(w.Save(Text(out)));

  // The second file logs an extra line naming its numbered archive before its media line.
  QList<LogLine> expected = SavedLines(first, kMediaDone);
  expected << LogLine{second + " saving of file starts....", Black()}
           << LogLine{second +
                          " is saved as VANTRELREP_db (2).odb, as an earlier file of this save has "
                          "the same name....",
                      Black()}
           << LogLine{second + kMediaDone, Black()}
           << LogLine{second + " saving of file done....", Green()} << LogLine{kAsterisks, Black()}
           << EndLines();
  COMPARE_LOG(LogLines(w.view), expected);
  QVERIFY(GoodArchive(out / "VANTRELREP_db.odb"));
  QVERIFY(GoodArchive(out / "VANTRELREP_db (2).odb"));
  // Each archive holds its own source's database files and not the other's.
  QVERIFY(Contains(out / "VANTRELREP_db.odb", "database/script"));
  QVERIFY(!Contains(out / "VANTRELREP_db.odb", "firebird.fbk"));
  QVERIFY(Contains(out / "VANTRELREP_db (2).odb", "database/firebird.fbk"));
  QCOMPARE(ReadFile(out / "db.odb_MediaContent" / "logo.png"), red);
  // The media folder takes the same number, as "db (2).odb_MediaContent".
  QCOMPARE(ReadFile(out / "db (2).odb_MediaContent" / "logo.png"), green);
}

void SaveJobTest::sameRepairSavedTwice() {
  // The work folders are only read: a second save into the same folder
  // replaces the first one's archives (no numbering across saves), and a
  // save into another folder writes the same archives.
  JobWindow w;
  const RepairedSet set = RepairThree(w, PngBytes(Qt::yellow));
  const fs::path out = w.Dir("out"), other = w.Dir("other");
  QVERIFY(w.Save(Text(out)));
  const QList<LogLine> firstLog = LogLines(w.view);
  const QStringList firstEntries = Entries(out / "VANTRELREP_plain.odb");
  // More than three entries make the later comparisons of entry lists meaningful.
  QVERIFY(firstEntries.size() > 3);
  // Overwrites the first save's output with junk so the second save must replace it rather than
  // leave it alone.
  WriteFile(out / "VANTRELREP_plain.odb", "left by somebody");
  WriteFile(out / "pictures.odb_MediaContent" / "logo.png", "old picture");

  QVERIFY(w.Save(Text(out)));
  // The second save logs exactly what the first logged, with no renaming line.
  COMPARE_LOG(LogLines(w.view), firstLog);
  QVERIFY(GoodArchive(out / "VANTRELREP_plain.odb"));
  // Same names, CRCs and sizes: the archive is rebuilt from unchanged work folders.
  QCOMPARE(Entries(out / "VANTRELREP_plain.odb"), firstEntries);
  QCOMPARE(ReadFile(out / "pictures.odb_MediaContent" / "logo.png"), PngBytes(Qt::yellow));
  // Numbering applies only within one save, not to files already in the destination.
  QVERIFY(!fs::exists(out / "VANTRELREP_plain (2).odb"));

  QVERIFY(w.Save(Text(other)));
  QCOMPARE(Entries(other / "VANTRELREP_plain.odb"), firstEntries);
  QVERIFY(GoodArchive(other / "VANTRELREP_pictures.odb"));
  // Two saves leave the rows' marks unchanged.
  QCOMPARE(Marks(w.view), (QStringList{"1/1", "1/1", "0/0"}));
  Q_UNUSED(set);
}

void SaveJobTest::stopConfirmedWhileTheSecondFileIsPacked() {
  // The file being packed is finished; the ones after it are not saved and
  // lose their repaired mark (their image stays) until repaired again.
  JobWindow w;
  const fs::path in = w.Dir("in");
  QStringList files;
  // Four copies of the same sample, so each file takes its own archive and any of them could be
  // the one being packed.
  for (const char* name : {"one.odb", "two.odb", "three.odb", "four.odb"})
    files << WriteSource(in, name, SampleBytes("hsqldb_40.odb"));
  w.List(files);
  QVERIFY(w.Repair());
  // With media off, each saved block has no media line.
  w.view.ExtractMediaCheck()->setChecked(false);
  const fs::path out = w.Dir("out");
  // Stop is requested from the hook that fires as the second file starts.
  OnLogLine(w.view, files[1] + " saving of file starts....", [&w] { w.view.StopJob(); });

  // kIdYes confirms the stop question.
  QVERIFY(w.Save(Text(out), {kIdYes}));
  QCOMPARE(w.MessageTexts().first(), texts::kStopQuestion);

  // The second file is still finished; the third and fourth are reported as stopped.
  COMPARE_LOG(LogLines(w.view), SavedLines(files[0]) + SavedLines(files[1]) +
                                    StoppedLines(files[2]) + StoppedLines(files[3]) + EndLines());
  // The stopped files' marks change from 1/1 to 1/0.
  QCOMPARE(Marks(w.view), (QStringList{"1/1", "1/1", "1/0", "1/0"}));
  // The total still reaches 4 of 4, since stopped files count as handled.
  QCOMPARE(w.view.TotalProgress()->Pos(), 4);
  QCOMPARE(w.view.TotalProgress()->Upper(), 4);
  QVERIFY(GoodArchive(out / "VANTRELREP_one.odb"));
  QVERIFY(GoodArchive(out / "VANTRELREP_two.odb"));
  QVERIFY(!fs::exists(out / "VANTRELREP_three.odb"));
  QVERIFY(!fs::exists(out / "VANTRELREP_four.odb"));
  CheckSavedState(w.view);

  // A later save treats the stopped files as not repaired and skips them.
  QVERIFY(w.Save(Text(out)));
  COMPARE_LOG(LogLines(w.view), SavedLines(files[0]) + SavedLines(files[1]) +
                                    NotRepairedLines(files[2]) + NotRepairedLines(files[3]) +
                                    EndLines());
}

void SaveJobTest::archiveNotWrittenIsReportedRed() {
  // An archive that cannot take the place of what is in the destination is
  // a failure in red, never "saving of file done"; what was there stays.
  JobWindow w;
  const fs::path in = w.Dir("in");
  const QString blocked = WriteSource(in, "blocked.odb", SampleBytes("hsqldb_40.odb"));
  const QString fine = WriteSource(in, "fine.odb", SampleBytes("firebird_40.odb"));
  w.List({blocked, fine});
  QVERIFY(w.Repair());
  w.view.ExtractMediaCheck()->setChecked(false);
  const fs::path out = w.Dir("out");
  // A folder already holding the archive's name, with a file inside, prevents the archive from
  // taking its place.
  WriteFile(out / "VANTRELREP_blocked.odb" / "keep", "a folder in the way");

  QVERIFY(w.Save(Text(out)));

  const QList<LogLine> lines = LogLines(w.view);
  QCOMPARE(lines[0], (LogLine{blocked + " saving of file starts....", Black()}));
  // The reason inside the parentheses depends on the system, so only the start and end of the line
  // are checked, and the line is printed if the check fails.
  QVERIFY2(lines[1].text.startsWith(blocked + " saving of file failed (") &&
               lines[1].text.endsWith(")...."),
           qPrintable(lines[1].text));
  QCOMPARE(lines[1].colour, Red());
  // The failed file's block ends with the separator and no done line; the next file is saved
  // normally.
  const QList<LogLine> rest = QList<LogLine>{{kAsterisks, Black()}} + SavedLines(fine) + EndLines();
  COMPARE_LOG(lines.mid(2), rest);
  // The folder that was in the way and its contents are kept.
  QCOMPARE(ReadFile(out / "VANTRELREP_blocked.odb" / "keep"), std::string("a folder in the way"));
  QVERIFY(GoodArchive(out / "VANTRELREP_fine.odb"));
  // The failure does not change the rows' marks.
  QCOMPARE(Marks(w.view), (QStringList{"1/1", "1/1"}));
}

// Generates main(), which creates the application object and runs every private slot with its data
// rows.
QTEST_MAIN(SaveJobTest)
#include "workspace_save_job_test.moc"
