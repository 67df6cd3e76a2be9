// The working states of the workspace window: what each enables, shows and
// says, reached through the same commands the user gives.
#include <thread>

#include <QCheckBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "controls/edit_prompt.h"
#include "controls/est_progress_ctrl.h"
#include "view_fixture.h"
#include "workspace/job_log.h"
#include "workspace/salvor_doc.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"
#include "workspace/workspace_texts.h"

using namespace keelmend;
using namespace keelmend::testing;

namespace {

// How a test reaches a state: the commands, in order.
enum Route {
  // No commands: the window as it is built.
  kIdle,
  kListed,
  kRepairing,
  kRepaired,
  kSaving,
  kSaved,
  // A second selection after a repair, to check that the Save group stays enabled.
  kListedAfterRepair,
  // A new repair after an earlier one, also with the Save group still enabled.
  kRepairingAfterRepair,
  // A repaired list emptied through Remove files.
  kIdleAfterRemovingAll,
};

// Only a name handed to the scripted file dialog; these tests never write this file.
const QString kFile = QStringLiteral("/data/sales.odb");

// The answer must be queued before SelectFiles, which asks the scripted query for files.
void SelectOneFile(CSalvorView& view, ScriptedUserQuery& query) {
  query.AnswerFiles({kFile});
  view.SelectFiles();
}

// Stands in for a repair job: the starter installed by Follow does nothing, so this appends the
// one log line a job would write and applies the state the job's end applies. The \r\n ending
// shows in the log box as a single \n, as jobLines expects.
void Repair(CSalvorView& view) {
  view.StartRepair();
  view.AppendLog(kFile.toStdString() + " file is open....\r\n", kLogBlack);
  view.ApplyWindowState(WindowState::Repaired);  // what the end of the repair job does
}

// Installs starters that run no job, so StartRepair and a Saving state leave jobRunning at 1 with
// nothing to end them; that is what the Repairing and Saving rows check.
void Follow(Route route, CSalvorView& view, ScriptedUserQuery& query) {
  view.SetRepairJobStarter([](JobContext*) {});
  view.SetSaveJobStarter([](JobContext*) {});
  switch (route) {
    case kIdle: break;
    case kListed: SelectOneFile(view, query); break;
    case kRepairing:
      SelectOneFile(view, query);
      view.StartRepair();
      break;
    case kRepaired:
      SelectOneFile(view, query);
      Repair(view);
      break;
    case kSaving:
      SelectOneFile(view, query);
      Repair(view);
      view.ApplyWindowState(WindowState::Saving);  // what the save job does at its start
      break;
    case kSaved:
      SelectOneFile(view, query);
      Repair(view);
      view.ApplyWindowState(WindowState::Saving);
      view.ShowPreview(QString(), PreviewState::NoImage);  // a preview asked for meanwhile
      // Ends the save as the job would, from the Saving state.
      view.FinishSave();
      break;
    case kListedAfterRepair:
      SelectOneFile(view, query);
      Repair(view);
      // The second selection adds to a list that already holds repair results.
      SelectOneFile(view, query);
      break;
    case kRepairingAfterRepair:
      SelectOneFile(view, query);
      Repair(view);
      view.StartRepair();
      break;
    case kIdleAfterRemovingAll:
      SelectOneFile(view, query);
      Repair(view);
      // Remove acts on the selected rows, so everything is selected first to empty the list.
      view.FileList()->selectAll();
      view.RemoveFiles();
      break;
  }
}

bool Enabled(CSalvorView& view, int id) { return view.Control(id)->isEnabled(); }
bool Shown(CSalvorView& view, int id) { return !view.Control(id)->isHidden(); }

// The texts of the bold runs of a rich text box, in order.
QStringList BoldRuns(const QTextEdit& box) {
  // Joins adjacent bold fragments into one run; a non-bold fragment, a line break between blocks
  // or the end of the document closes the current run.
  QStringList runs;
  QString current;
  for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Any weight at or above Bold counts as bold.
      if (fragment.charFormat().fontWeight() >= QFont::Bold) {
        current += fragment.text();
      } else if (!current.isEmpty()) {
        runs << current;
        current.clear();
      }
    }
    if (!current.isEmpty() && block.next().isValid()) {
      // a run does not continue over the line break in these texts
      runs << current;
      current.clear();
    }
  }
  // A run that reaches the end of the last block is added here.
  if (!current.isEmpty()) runs << current;
  return runs;
}

}  // namespace

// Builds a fresh CSalvorView in every test, each inside a PrivateTempDir.
class WorkspaceStateTest : public QObject {
  Q_OBJECT

 private slots:
  void stateRules_data();
  void stateRules();
  void noticeBoldRuns_data();
  void noticeBoldRuns();
  void startupClearsLeftoverWorkRoot();
  void startupWithoutLeftoverShowsNoFiles();
  void extractMediaStartsCheckedAndKeepsItsState();
  void everyControlHasAnAccessibleName();
  void controlsCarryTheirCaptionsAndTooltips();
  void stopAsksAndOnlyYesStops();
  void saveRefusedWhileAJobRuns();
  void clearingCommandsWaitForTheJobThread();
  void documentKeysFollowTheFlags();
  void repairClearsTheLastRunAndHandsTheJobItsRecord();
  void aJobThreadDrivesTheWindow();
};

void WorkspaceStateTest::stateRules_data() {
  QTest::addColumn<int>("route");
  QTest::addColumn<bool>("select");
  QTest::addColumn<bool>("repair");
  QTest::addColumn<bool>("saveGroup");
  QTest::addColumn<bool>("stop");
  QTest::addColumn<bool>("fileRow");
  QTest::addColumn<bool>("totalRow");
  QTest::addColumn<int>("preview");
  QTest::addColumn<QString>("log");
  QTest::addColumn<QString>("notice");
  QTest::addColumn<int>("jobRunning");

  const QString idleNotice = NoticeTextOf(Notice::Idle).text;
  // The line written by Repair, with its \r\n shown as \n.
  const QString jobLines = kFile + " file is open....\n";
  // PreviewState is kept as an int column so it can travel through the test data.
  const auto P = [](PreviewState s) { return static_cast<int>(s); };
  // The boolean columns follow addColumn's order: select, repair, save group, Stop shown, file
  // row, total row.
  QTest::newRow("Idle") << int(kIdle) << true << false << false << false << false << false
                        << P(PreviewState::NoFiles) << texts::kIdleLog << idleNotice << 0;
  QTest::newRow("Listed") << int(kListed) << true << true << false << false << false << false
                          << P(PreviewState::SelectToRepair) << texts::kListedLog << idleNotice
                          << 0;
  // While a repair runs, select, repair and the save group are all disabled, Stop and both
  // progress rows show, and the log starts empty.
  QTest::newRow("Repairing") << int(kRepairing) << false << false << false << true << true << true
                             << P(PreviewState::Repairing) << QString()
                             << NoticeTextOf(Notice::Repairing).text << 1;
  QTest::newRow("Repaired") << int(kRepaired) << true << true << true << false << false << false
                            << P(PreviewState::SelectToPreview) << jobLines
                            << NoticeTextOf(Notice::Repaired).text << 0;
  // Saving shows only the total row, not the file row.
  QTest::newRow("Saving") << int(kSaving) << false << false << false << true << false << true
                          << P(PreviewState::SelectToPreview) << QString()
                          << NoticeTextOf(Notice::Saving).text << 1;
  // The preview asked for during the save is still shown after FinishSave.
  QTest::newRow("end of saving") << int(kSaved) << true << true << true << false << false << false
                                 << P(PreviewState::NoImage) << QString()
                                 << NoticeTextOf(Notice::Saved).text << 0;
  // After a repair the Save group stays enabled and the Repaired notice stays, even once the list
  // changes.
  QTest::newRow("Listed keeps the save group")
      << int(kListedAfterRepair) << true << true << true << false << false << false
      << P(PreviewState::SelectToRepair) << texts::kListedLog << NoticeTextOf(Notice::Repaired).text
      << 0;
  QTest::newRow("Repairing keeps the save group")
      << int(kRepairingAfterRepair) << false << false << true << true << true << true
      << P(PreviewState::Repairing) << QString() << NoticeTextOf(Notice::Repairing).text << 1;
  QTest::newRow("Idle after removing every file")
      << int(kIdleAfterRemovingAll) << true << false << false << false << false << false
      << P(PreviewState::NoFiles) << texts::kIdleLog << idleNotice << 0;
}

void WorkspaceStateTest::stateRules() {
  QFETCH(int, route);
  QFETCH(bool, select);
  QFETCH(bool, repair);
  QFETCH(bool, saveGroup);
  QFETCH(bool, stop);
  QFETCH(bool, fileRow);
  QFETCH(bool, totalRow);
  QFETCH(int, preview);
  QFETCH(QString, log);
  QFETCH(QString, notice);
  QFETCH(int, jobRunning);

  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  // A fixed size keeps the layout the same for every row.
  view.resize(1280, 800);
  Follow(static_cast<Route>(route), view, query);

  using namespace workspace_id;
  QCOMPARE(view.IsSelectEnabled(), select);
  QCOMPARE(Enabled(view, kSelectFiles), select);
  QCOMPARE(view.IsRepairEnabled(), repair);
  QCOMPARE(Enabled(view, kRepairFiles), repair);
  // Remove files follows the same flag as Repair files.
  QCOMPARE(Enabled(view, kRemoveFiles), repair);
  QCOMPARE(view.IsSaveEnabled(), saveGroup);
  for (int id : {kSave, kBrowse, kExtractMedia, kDestinationEdit})
    QCOMPARE(Enabled(view, id), saveGroup);
  QCOMPARE(Shown(view, kStop), stop);
  if (stop) QVERIFY(Enabled(view, kStop));
  QCOMPARE(!view.FileProgressLabel()->isHidden(), fileRow);
  QCOMPARE(Shown(view, kFileProgress), fileRow);
  QCOMPARE(!view.TotalProgressLabel()->isHidden(), totalRow);
  QCOMPARE(Shown(view, kTotalProgress), totalRow);
  QCOMPARE(static_cast<int>(view.PreviewPanel()->State()), preview);
  // No route leaves an image in the preview.
  QVERIFY(!view.PreviewPanel()->HasImage());
  QCOMPARE(view.LogBox()->toPlainText(), log);
  QCOMPARE(view.NoticeBox()->toPlainText(), notice);
  QCOMPARE(view.State().jobRunning.load(), jobRunning);
  // These controls stay enabled in every state.
  for (int id : {kExit, kFileList, kPreview}) QVERIFY(Enabled(view, id));
  // Every question the window asked had a scripted answer.
  QVERIFY(query.Unscripted().isEmpty());
}

void WorkspaceStateTest::noticeBoldRuns_data() {
  QTest::addColumn<int>("notice");
  QTest::addColumn<QStringList>("bold");
  // Spaces at the edges of a run are part of the bold text and must match.
  QTest::newRow("Idle") << int(Notice::Idle)
                        << QStringList{"Select files", ".odb", "Repair files ", "odb "};
  QTest::newRow("Repairing") << int(Notice::Repairing) << QStringList{"odb file(s)"};
  QTest::newRow("Repaired") << int(Notice::Repaired)
                            << QStringList{"item in the list", " Browse folder", " Save...",
                                           " .odb"};
  QTest::newRow("Saving") << int(Notice::Saving) << QStringList{"odb file(s)"};
  QTest::newRow("Saved") << int(Notice::Saved) << QStringList{"odb file(s)"};
}

void WorkspaceStateTest::noticeBoldRuns() {
  QFETCH(int, notice);
  QFETCH(QStringList, bold);
  PrivateTempDir temp;
  CSalvorView view;
  view.SetNotice(static_cast<Notice>(notice));
  QCOMPARE(BoldRuns(*view.NoticeBox()), bold);
  // Each new notice replaces the whole text, bold runs included.
  view.SetNotice(Notice::Repairing);
  QCOMPARE(BoldRuns(*view.NoticeBox()), QStringList{"odb file(s)"});
}

// A work folder left from an earlier run is deleted when the view is built, and the preview then
// shows NoText instead of NoFiles.
void WorkspaceStateTest::startupClearsLeftoverWorkRoot() {
  PrivateTempDir temp;
  WriteFile(GetWorkRoot() / "old.odb0" / "content.xml", "left over");
  CSalvorView view;
  QVERIFY(!std::filesystem::exists(GetWorkRoot()));
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::NoText);
  QVERIFY(view.IsSelectEnabled());
}

void WorkspaceStateTest::startupWithoutLeftoverShowsNoFiles() {
  PrivateTempDir temp;
  CSalvorView view;
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::NoFiles);
  QCOMPARE(view.FileList()->Count(), 0);
  QCOMPARE(view.EntryList()->isHidden(), true);
  QCOMPARE(view.Destination(), QString());
  // The destination is empty while the edit shows its prompt text.
  QCOMPARE(view.DestinationEdit()->GetPromptText(), texts::kDestinationPrompt);
  QVERIFY(view.DestinationEdit()->IsPrompting());
}

void WorkspaceStateTest::extractMediaStartsCheckedAndKeepsItsState() {
  PrivateTempDir temp;
  CSalvorView view;
  QVERIFY(view.ExtractMediaChecked());
  view.EnableSaveGroup(true);
  // The click reaches the box only because the save group was enabled just before.
  view.ExtractMediaCheck()->click();
  QVERIFY(!view.ExtractMediaChecked());
  // Going through every state and FinishSave leaves the user's choice unchanged.
  for (WindowState state : {WindowState::Repairing, WindowState::Repaired, WindowState::Saving})
    view.ApplyWindowState(state);
  view.FinishSave();
  QVERIFY(!view.ExtractMediaChecked());
}

void WorkspaceStateTest::everyControlHasAnAccessibleName() {
  PrivateTempDir temp;
  CSalvorView view;
  // Only direct children are checked; the class name is printed for any child without a name.
  for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QVERIFY2(!child->accessibleName().isEmpty(), child->metaObject()->className());
  }
  using namespace workspace_id;
  const std::pair<int, const char*> named[] = {{kFileList, "File list"},
                                               {kPreview, "Preview"},
                                               {kDestinationEdit, "Destination folder"},
                                               {kLog, "Log"},
                                               {kNotice, "Notice"},
                                               {kFileProgress, "File progress"},
                                               {kTotalProgress, "Total progress"},
                                               {kSave, "Save..."},
                                               {kExtractMedia, "Extract Media.."},
                                               {kSelectFiles, "Select files"}};
  // For these controls the accessible name carries the visible caption.
  for (const auto& [id, name] : named) QCOMPARE(view.Control(id)->accessibleName(), QString(name));
}

void WorkspaceStateTest::controlsCarryTheirCaptionsAndTooltips() {
  PrivateTempDir temp;
  CSalvorView view;
  using namespace workspace_id;
  const struct {
    int id;
    const char* caption;
    const char* tooltip;
  } buttons[] = {{kSelectFiles, "Select files", "Select file(s)"},
                 {kRemoveFiles, "Remove files", "Remove file(s)"},
                 {kRepairFiles, "Repair files", "Repair file(s)"},
                 {kSave, "Save...", "Save file(s)"},
                 {kStop, "Stop", "Stop"},
                 {kExit, "Exit", "Exit"},
                 {kBrowse, "...", "Browse folder"}};
  for (const auto& b : buttons) {
    auto* button = qobject_cast<QPushButton*>(view.Control(b.id));
    QVERIFY(button);
    QCOMPARE(button->text(), QString(b.caption));
    QCOMPARE(button->toolTip(), QString(b.tooltip));
    QVERIFY(!button->icon().isNull());
  }
  QStringList labels;
  for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Labels are found through the control-id property, and their captions are read from the
    // accessible name, in child order.
    if (child->property(kControlIdProperty).toInt() == kLabel) labels << child->accessibleName();
  }
  QCOMPARE(labels, (QStringList{"Please select location to save repaired file(s):", "File preview:",
                                "File progress:", "Total files progress:"}));
  QCOMPARE(view.FileList()->headerItem()->text(0), QString("File Name"));
  QCOMPARE(view.FileList()->columnWidth(0), 900);
  QVERIFY(view.LogBox()->isReadOnly());
  QVERIFY(view.NoticeBox()->isReadOnly());
}

void WorkspaceStateTest::stopAsksAndOnlyYesStops() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  SelectOneFile(view, query);
  view.SetRepairJobStarter([](JobContext*) {});
  view.StartRepair();
  auto* stop = view.Control(workspace_id::kStop);

  // No leaves the job running and Stop enabled.
  query.AnswerMessage(kIdNo);
  view.StopJob();
  QCOMPARE(view.State().jobRunning.load(), 1);
  QVERIFY(stop->isEnabled());

  // Yes clears the running flag and disables Stop.
  query.AnswerMessage(kIdYes);
  view.StopJob();
  QCOMPARE(view.State().jobRunning.load(), 0);
  QVERIFY(!stop->isEnabled());
  QVERIFY(!stop->isHidden());  // hidden by the job's end, not by the stop
  const auto asked = query.Asked();
  QCOMPARE(asked.last().text, texts::kStopQuestion);
  QCOMPARE(asked.last().style, kStyleQuestion);
}

void WorkspaceStateTest::saveRefusedWhileAJobRuns() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  int saves = 0;
  view.SetSaveJobStarter([&saves](JobContext*) { ++saves; });
  const struct {
    int jobRunning;
    int threadAlive;
  } busy[] = {{1, 1}, {0, 1}};  // running, and stopped but its thread not yet ended
  for (const auto& b : busy) {
    // The state fields are written directly to fake a running job and a stopped job whose thread
    // has not yet ended.
    view.State().jobRunning = b.jobRunning;
    view.State().jobThreadAlive = b.threadAlive;
    query.AnswerMessage(kIdOk);
    view.StartSave();
    // Both cases are refused with the same message and start no save.
    QCOMPARE(query.Asked().last().text, texts::kStopBeforeSaving);
  }
  QCOMPARE(saves, 0);
  view.State().jobRunning = 0;
  view.State().jobThreadAlive = 0;
  // Nothing is queued here, because no message is expected once both flags are clear.
  view.StartSave();
  QCOMPARE(saves, 1);
  // Starting a save binds the job context to this view.
  QCOMPARE(view.State().jobContext.view, &view);
}

void WorkspaceStateTest::clearingCommandsWaitForTheJobThread() {
  // While a stopped job's thread still runs, nothing may clear or rename the
  // work folders it writes to.
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  SelectOneFile(view, query);
  // A work folder with content for the listed file, standing for the files the still-alive thread
  // is writing.
  const auto folder = MakeWorkFolder(kFile, 0, "being written");
  // Only the thread flag is set; jobRunning stays 0, as after a confirmed stop.
  view.State().jobThreadAlive = 1;
  int repairs = 0;
  view.SetRepairJobStarter([&repairs](JobContext*) { ++repairs; });
  // Repair, Remove and Select are all refused while the thread is alive, and none of them asks
  // anything.
  view.StartRepair();
  view.FileList()->selectAll();
  view.RemoveFiles();
  view.SelectFiles();
  QCOMPARE(repairs, 0);
  QCOMPARE(view.FileList()->Count(), 1);
  QVERIFY(std::filesystem::exists(folder / "content.xml"));
  // The single question is the file dialog from SelectOneFile before the thread flag was set.
  QVERIFY(query.Asked().size() == 1);  // only the first selection asked
}

void WorkspaceStateTest::documentKeysFollowTheFlags() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  CSalvorDoc doc;
  int saves = 0;
  view.SetSaveJobStarter([&saves](JobContext*) { ++saves; });

  doc.OnFileNew();  // no view known: nothing
  doc.SetView(&view);
  // With selection disabled, Open does not show the file dialog.
  view.State().selectEnabled = 0;
  doc.OnFileOpen();
  QVERIFY(query.Asked().isEmpty());
  view.State().selectEnabled = 1;
  // Open and New each show the file dialog once selection is enabled; the empty answers add no
  // files.
  query.AnswerFiles({});
  doc.OnFileOpen();
  query.AnswerFiles({});
  doc.OnFileNew();
  QCOMPARE(query.Asked().size(), 2);

  // Save from the document follows the Save group flag and starts a save job only once the group
  // is enabled.
  doc.OnFileSave();  // save group disabled
  QCOMPARE(saves, 0);
  view.EnableSaveGroup(true);
  doc.OnFileSave();
  QCOMPARE(saves, 1);
}

void WorkspaceStateTest::repairClearsTheLastRunAndHandsTheJobItsRecord() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  QWidget frame;
  // The frame is both the widget parent and the main window handed to the job.
  CSalvorView view(&frame);
  view.SetMainWindow(&frame);
  SelectOneFile(view, query);
  const auto oldRun = MakeWorkFolder(kFile, 0, "first run");
  WritePicture(oldRun / "Thumbnails" / "thumbnail.png", Qt::red);
  // ShowFilePreview returns 1 when the first run's picture is put on screen.
  QCOMPARE(view.ShowFilePreview(0), 1);  // a picture of the first run on screen
  // Progress left at 7 of 10 shows that starting a repair resets it.
  view.TotalProgress()->SetRange(10);
  view.TotalProgress()->SetPos(7);

  JobContext* handed = nullptr;
  bool rootGoneAtStart = false;
  // The starter records the context it gets and whether the work root was already gone at that
  // moment, which shows the old run is cleared before the job starts.
  view.SetRepairJobStarter([&](JobContext* context) {
    handed = context;
    rootGoneAtStart = !std::filesystem::exists(GetWorkRoot());
  });
  view.StartRepair();
  QVERIFY(rootGoneAtStart);
  QVERIFY(!view.PreviewPanel()->HasImage());
  QCOMPARE(handed, &view.State().jobContext);
  QCOMPARE(handed->view, &view);
  QCOMPARE(handed->mainWindow, &frame);
  // The list is flagged as holding results once a repair starts.
  QVERIFY(view.ListHoldsResults());
  QCOMPARE(view.TotalProgress()->Pos(), 0);
  QCOMPARE(view.FileProgress()->Pos(), 0);
}

void WorkspaceStateTest::aJobThreadDrivesTheWindow() {
  // What a job does from its thread: each call is carried out on the window
  // thread while the job waits.
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  SelectOneFile(view, query);
  view.SetRepairJobStarter([](JobContext*) {});
  view.StartRepair();
  std::atomic<bool> done{false};
  // Every call below comes from a thread other than the window's, as a job's calls do.
  std::thread job([&view, &done] {
    view.AppendLog(kFile.toStdString() + "  Repaired....\r\n", kLogGreen);
    view.FileList()->ReplaceItem(0, view.FileList()->ItemText(0), CTrelListCtrl::Repaired);
    view.FileList()->SetItemData(0, 1);
    view.ApplyWindowState(WindowState::Repaired);
    view.ApplyWindowState(WindowState::Saving);
    view.FinishSave();
    done = true;
  });
  // QTRY_VERIFY keeps the event loop running so the window thread can carry out the job's calls;
  // joining first would block the window thread while the job waits on it.
  QTRY_VERIFY(done.load());
  job.join();
  QCOMPARE(view.FileList()->ItemImage(0), int(CTrelListCtrl::Repaired));
  QCOMPARE(view.FileList()->ItemData(0), 1);
  QCOMPARE(view.NoticeBox()->toPlainText(), NoticeTextOf(Notice::Saved).text);
  QVERIFY(view.IsSaveEnabled());
  QVERIFY(view.Control(workspace_id::kStop)->isHidden());
  QCOMPARE(view.State().jobRunning.load(), 0);
}

// Generates main(), which runs each private slot in declaration order.
QTEST_MAIN(WorkspaceStateTest)
#include "workspace_state_test.moc"
