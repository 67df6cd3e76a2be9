// The file list and the commands that change it: Select files, drops and
// Remove files, with the work folders that belong to the rows.
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "controls/edit_prompt.h"
#include "view_fixture.h"
#include "workspace/job_log.h"
#include "workspace/path_text.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"
#include "workspace/workspace_texts.h"

using namespace keelmend;
using namespace keelmend::testing;
namespace fs = std::filesystem;

namespace {

// Texts of all rows from top to bottom, for comparing the list with an expected order.
QStringList Items(const CTrelListCtrl& list) {
  QStringList items;
  for (int row = 0; row < list.Count(); ++row) items << list.ItemText(row);
  return items;
}

void Select(CTrelListCtrl& list, std::initializer_list<int> rows) {
  // Marks the items selected directly, so RemoveFiles sees them as the selection without any click
  // reaching the list.
  for (int row : rows) list.topLevelItem(row)->setSelected(true);
}

// A listed file that the repair has handled: image, mark and work folder.
void MarkRepaired(CSalvorView& view, int row, const std::string& marker) {
  CTrelListCtrl& list = *view.FileList();
  // Image Repaired together with data 1 is what the tests read as the repaired mark.
  list.ReplaceItem(row, list.ItemText(row), CTrelListCtrl::Repaired);
  list.SetItemData(row, 1);
  // The folder path comes from the row's text and number, and the marker is written as its
  // content.xml, so a test can later tell whose data a folder holds.
  MakeWorkFolder(list.ItemText(row), row, marker);
}

// The window's drag-and-drop handlers, called as a drag would call them.
class DropTarget : public CSalvorView {
 public:
  using CSalvorView::dragEnterEvent;
  using CSalvorView::dropEvent;
};

// Looks up a command control by its id and reports whether it can be used.
bool Enabled(CSalvorView& view, int id) { return view.Control(id)->isEnabled(); }

}  // namespace

// Tests that touch work folders create a PrivateTempDir before the window, so the work root lives
// under a temporary TMPDIR and is removed with it.
class FileListTest : public QObject {
  Q_OBJECT

 private slots:
  void isNotInListIgnoresOnlyTheCaseOfAToZ_data();
  void isNotInListIgnoresOnlyTheCaseOfAToZ();
  void selectSkipsListedNamesWithAMessage();
  void selectOfOnlyListedNamesStillEnablesRepair();
  void cancelledSelectionChangesNothing();
  void selectionAfterARepairStartsAFreshList();
  void dropFiltering_data();
  void dropFiltering();
  void dropEventListsFilesAndMovesNothing();
  void dropWithoutFilesIsRefused();
  void dropOnAnyControlReachesTheWindow();
  void dropIntoIdleLeavesCommandsDisabled();
  void removeWithoutSelectionSaysSo();
  void removeClearsEachFolderAndMovesTheRestUp();
  void removeKeepsSameNamedFilesApart();
  void folderThatCannotMoveLosesTheRepairedMark();
  void removingTheLastFileReturnsToIdle();
  void removingSomeFilesAsksToSelectAPreview();
  void clickAndKeysAskForThePreview();
  void moreThanAHundredNamesAreAllListed();
  void nonAsciiNamesKeepTheirFolders();
};

void FileListTest::isNotInListIgnoresOnlyTheCaseOfAToZ_data() {
  QTest::addColumn<QString>("listed");
  QTest::addColumn<QString>("asked");
  QTest::addColumn<bool>("notInList");
  QTest::newRow("same text") << "C:\\a\\db.odb"
                             << "C:\\a\\db.odb" << false;
  // Only the letters A to Z are folded: c:\A\DB.ODB matches C:\a\db.odb.
  QTest::newRow("other case of A-Z") << "c:\\A\\DB.ODB"
                                     << "C:\\a\\db.odb" << false;
  // Accented letters differ only in case here, but they are not folded, so the name counts as new.
  QTest::newRow("other case outside A-Z") << "/d/\u00C9t\u00E9.odb"
                                          << "/d/\u00E9t\u00E9.odb" << true;
  // No trimming happens in this check: the trailing blank makes the name new.
  QTest::newRow("trailing blank") << "/d/db.odb"
                                  << "/d/db.odb " << true;
  QTest::newRow("other folder") << "/d/db.odb"
                                << "/e/db.odb" << true;
}

void FileListTest::isNotInListIgnoresOnlyTheCaseOfAToZ() {
  QFETCH(QString, listed);
  QFETCH(QString, asked);
  QFETCH(bool, notInList);
  CTrelListCtrl list;
  // An empty list holds nothing, so any name is reported as not in it.
  QVERIFY(list.IsNotInList(asked));
  list.AppendItem("/other/first.odb");
  list.AppendItem(listed);
  // Rows before and after the listed name make sure the search looks at every row, not only the
  // first or the last.
  list.AppendItem("/other/last.odb");
  QCOMPARE(list.IsNotInList(asked), notInList);
}

void FileListTest::selectSkipsListedNamesWithAMessage() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  view.FileList()->AppendItem("c:\\A\\DB.ODB");
  query.AnswerFiles({"/x/one.odb", "C:\\a\\db.odb", "/x/two.odb"});
  // One OK is queued for the single notice about the skipped name.
  query.AnswerMessage(kIdOk);
  view.SelectFiles();

  // New names are appended after the rows already there, in the order the dialog answered them.
  QCOMPARE(Items(*view.FileList()), (QStringList{"c:\\A\\DB.ODB", "/x/one.odb", "/x/two.odb"}));
  const auto asked = query.Asked();
  QCOMPARE(asked.size(), 2);
  QCOMPARE(asked[0].filter, texts::kOdbFilter);
  // The notice text is the skipped name followed directly by the fixed message; it is asked with
  // no owner window.
  QCOMPARE(asked[1].text, QString("C:\\a\\db.odbalready exist in the list."));
  QCOMPARE(asked[1].style, kStyleNotice);
  QCOMPARE(asked[1].owner, nullptr);
  for (int row = 0; row < 3; ++row) {
    // New rows start with the Listed image and data 0, the not-repaired mark.
    QCOMPARE(view.FileList()->ItemImage(row), int(CTrelListCtrl::Listed));
    QCOMPARE(view.FileList()->ItemData(row), 0);
  }
}

void FileListTest::selectOfOnlyListedNamesStillEnablesRepair() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  // A drop while idle lists the file but leaves Repair off.
  view.AddDroppedFiles({"/x/a.odb"});
  QVERIFY(!view.IsRepairEnabled());
  query.AnswerFiles({"/X/A.odb"});
  query.AnswerMessage(kIdOk);
  view.SelectFiles();
  QCOMPARE(view.FileList()->Count(), 1);
  // Selecting only a name that is already listed adds no row, yet it still turns Repair and Remove
  // on.
  QVERIFY(view.IsRepairEnabled());
  QVERIFY(Enabled(view, workspace_id::kRepairFiles));
  QVERIFY(Enabled(view, workspace_id::kRemoveFiles));
}

void FileListTest::cancelledSelectionChangesNothing() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  query.AnswerFiles({"/x/a.odb"});
  view.SelectFiles();
  // The results flag is set directly in the window state instead of running a real repair.
  view.State().listHoldsResults = 1;
  MarkRepaired(view, 0, "result");
  view.AppendLog(std::string("/x/a.odb  Repaired....\r\n"), kLogGreen);
  const QString log = view.LogBox()->toPlainText();

  // An empty list of files is how the scripted dialog cancels.
  query.AnswerFiles({});
  view.SelectFiles();
  QCOMPARE(Items(*view.FileList()), QStringList{"/x/a.odb"});
  QCOMPARE(view.FileList()->ItemData(0), 1);
  QCOMPARE(ReadFile(WorkFolderPath("/x/a.odb", 0) / "content.xml"), std::string("result"));
  QCOMPARE(view.LogBox()->toPlainText(), log);
  // After the cancel, the rows, the mark, the folder contents, the log and the results flag are
  // all unchanged.
  QVERIFY(view.ListHoldsResults());
}

void FileListTest::selectionAfterARepairStartsAFreshList() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  query.AnswerFiles({"/x/a.odb", "/x/b.odb"});
  view.SelectFiles();
  view.State().listHoldsResults = 1;
  MarkRepaired(view, 0, "a");
  view.EnableSaveGroup(true);
  view.ShowPreview(QString(), PreviewState::SelectToPreview);

  query.AnswerFiles({"/y/c.odb"});
  // A new selection while results are shown drops the old rows and deletes the whole work root
  // before listing the new file.
  view.SelectFiles();
  QCOMPARE(Items(*view.FileList()), QStringList{"/y/c.odb"});
  QVERIFY(!fs::exists(GetWorkRoot()));
  QVERIFY(!view.ListHoldsResults());
  // Only the save group is left untouched; the preview and the log return to how they are for a
  // freshly listed file.
  QVERIFY(view.IsSaveEnabled());  // the save group stays as it was
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::SelectToRepair);
  QCOMPARE(view.LogBox()->toPlainText(), texts::kListedLog);
}

void FileListTest::dropFiltering_data() {
  QTest::addColumn<QStringList>("dropped");
  QTest::addColumn<QStringList>("listed");
  // The extension check is case sensitive, so .ODB is refused.
  QTest::newRow("extension in another case") << QStringList{"/d/x.ODB"} << QStringList{};
  QTest::newRow("not a database") << QStringList{"/d/readme.txt"} << QStringList{};
  // Any path that contains .odb passes, so this path and the next are listed even though neither
  // ends with .odb.
  QTest::newRow(".odb inside the name")
      << QStringList{"/d/notes.odb.txt"} << QStringList{"/d/notes.odb.txt"};
  QTest::newRow(".odb as a folder name")
      << QStringList{"/d/backup.odb/data.bin"} << QStringList{"/d/backup.odb/data.bin"};
  // Blanks around a dropped path are trimmed before it is listed.
  QTest::newRow("blanks around the path")
      << QStringList{"  /d/a.odb \t"} << QStringList{"/d/a.odb"};
  // Unlike Select files, a drop is not checked against the list or against itself, so both copies
  // are listed.
  QTest::newRow("the same file twice")
      << QStringList{"/d/a.odb", "/d/a.odb"} << QStringList{"/d/a.odb", "/d/a.odb"};
  QTest::newRow("mixed, in drop order")
      << QStringList{"/d/b.odb", "/d/x.ODB", "/d/a.odb"} << QStringList{"/d/b.odb", "/d/a.odb"};
}

void FileListTest::dropFiltering() {
  QFETCH(QStringList, dropped);
  QFETCH(QStringList, listed);
  PrivateTempDir temp;
  CSalvorView view;
  view.AddDroppedFiles(dropped);
  QCOMPARE(Items(*view.FileList()), listed);
}

void FileListTest::dropEventListsFilesAndMovesNothing() {
  PrivateTempDir temp;
  DropTarget view;
  QMimeData data;
  // A local .odb file, a local .txt file and a non-local URL ending in .odb: only the first is
  // listed.
  data.setUrls({QUrl::fromLocalFile("/d/a.odb"), QUrl::fromLocalFile("/d/b.txt"),
                QUrl("https://example.org/c.odb")});
  QDragEnterEvent enter(QPoint(50, 50), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  view.dragEnterEvent(&enter);
  QVERIFY(enter.isAccepted());
  // The drag is accepted as a move.
  QCOMPARE(enter.dropAction(), Qt::MoveAction);
  QDropEvent drop(QPointF(50, 50), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  view.dropEvent(&drop);
  QVERIFY(drop.isAccepted());
  QCOMPARE(drop.dropAction(), Qt::IgnoreAction);  // the source keeps its files
  // The .txt file and the non-local URL are dropped without any message.
  QCOMPARE(Items(*view.FileList()), QStringList{"/d/a.odb"});
}

// A drop is delivered to the innermost widget that takes drops; only the
// window itself does, so a file dropped on the log, the notice or the
// destination edit is listed like any other.
void FileListTest::dropOnAnyControlReachesTheWindow() {
  PrivateTempDir temp;
  CSalvorView view;
  QStringList takers;
  for (QWidget* child : view.findChildren<QWidget*>()) {
    // Records every child that takes drops by its class and accessible name, so a failure shows
    // which widget would swallow the drop.
    if (child->acceptDrops())
      takers << child->metaObject()->className() + QStringLiteral(" ") + child->accessibleName();
  }
  QCOMPARE(takers, QStringList());
  QVERIFY(view.acceptDrops());
}

void FileListTest::dropWithoutFilesIsRefused() {
  PrivateTempDir temp;
  DropTarget view;
  QMimeData data;
  // A path given as plain text is not a file URL, so the drop is refused and nothing is listed.
  data.setText("/d/a.odb");
  QDropEvent drop(QPointF(50, 50), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  view.dropEvent(&drop);
  QVERIFY(!drop.isAccepted());
  QCOMPARE(view.FileList()->Count(), 0);
}

void FileListTest::dropIntoIdleLeavesCommandsDisabled() {
  PrivateTempDir temp;
  CSalvorView view;
  view.AddDroppedFiles({"/d/a.odb"});
  QVERIFY(!view.IsRepairEnabled());
  QVERIFY(!Enabled(view, workspace_id::kRepairFiles));
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::NoFiles);
  // The window stays idle after the drop: the preview shows no files and the log shows the idle
  // text.
  QCOMPARE(view.LogBox()->toPlainText(), texts::kIdleLog);
}

void FileListTest::removeWithoutSelectionSaysSo() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  view.AddDroppedFiles({"/d/a.odb"});
  MarkRepaired(view, 0, "a");
  query.AnswerMessage(kIdOk);
  // Row 0 is marked repaired but not selected, so Remove only shows kNothingToRemove and leaves
  // both the row and its folder.
  view.RemoveFiles();
  QCOMPARE(query.Asked().size(), 1);
  QCOMPARE(query.Asked()[0].text, texts::kNothingToRemove);
  QCOMPARE(view.FileList()->Count(), 1);
  QVERIFY(fs::exists(WorkFolderPath("/d/a.odb", 0) / "content.xml"));
}

void FileListTest::removeClearsEachFolderAndMovesTheRestUp() {
  PrivateTempDir temp;
  CSalvorView view;
  CTrelListCtrl& list = *view.FileList();
  view.AddDroppedFiles({"/p/a.odb", "/p/b.odb", "/p/c.odb", "/p/d.odb", "/p/e.odb"});
  for (int row : {0, 1, 2, 3}) MarkRepaired(view, row, list.ItemText(row).toStdString());
  // A nested file in a.odb's folder checks that a folder is removed together with its whole tree.
  WriteFile(WorkFolderPath("/p/a.odb", 0) / "Pictures" / "deep" / "x.png", "picture");
  // e.odb (row 4) was not repaired: it has no work folder.

  Select(list, {0, 2});
  // Rows 0 and 2 go; b and d move up to rows 0 and 1, and their folders are renamed to match,
  // because a folder's name joins the file name with the row, as b.odb0 shows.
  view.RemoveFiles();

  QCOMPARE(Items(list), (QStringList{"/p/b.odb", "/p/d.odb", "/p/e.odb"}));
  const struct {
    const char* item;
    int row;
    int mark;
  } expected[] = {{"/p/b.odb", 0, 1}, {"/p/d.odb", 1, 1}, {"/p/e.odb", 2, 0}};
  for (const auto& e : expected) {
    QCOMPARE(list.ItemData(e.row), e.mark);
    if (e.mark)
      QCOMPARE(ReadFile(WorkFolderPath(e.item, e.row) / "content.xml"), std::string(e.item));
  }
  // No folder is left under a name that no row has.
  std::vector<std::string> folders;
  // Lists the work root directly, so a leftover folder of a removed row (a.odb0, c.odb2) or a
  // folder under an old row number (b.odb1, d.odb3) would show up.
  for (const auto& entry : fs::directory_iterator(GetWorkRoot()))
    folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  QCOMPARE(folders, (std::vector<std::string>{"b.odb0", "d.odb1"}));
  // Rows remain, so the preview asks for a row to be selected.
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::SelectToPreview);
}

void FileListTest::removeKeepsSameNamedFilesApart() {
  // Two files of one name: after the first is removed, the second one's row
  // (and so its preview and its save) must reach its own data, not the
  // removed file's.
  PrivateTempDir temp;
  CSalvorView view;
  CTrelListCtrl& list = *view.FileList();
  view.AddDroppedFiles({"/old/db.odb", "/new/db.odb"});
  MarkRepaired(view, 0, "old data");
  // Both rows have the file name db.odb, so their folders differ only by the row number.
  MarkRepaired(view, 1, "new data");
  // A thumbnail in the newer file's folder gives the preview a picture it must find after the
  // move.
  WritePicture(WorkFolderPath("/new/db.odb", 1) / "Thumbnails" / "thumbnail.png", Qt::green);
  Select(list, {0});
  view.RemoveFiles();

  QCOMPARE(Items(list), QStringList{"/new/db.odb"});
  QCOMPARE(ReadFile(WorkFolderPath("/new/db.odb", 0) / "content.xml"), std::string("new data"));
  // The removed file's folder had the very name the survivor needs, so it must be cleared before
  // the survivor's folder moves into it; the old row-1 folder is then gone.
  QVERIFY(!fs::exists(WorkFolderPath("/new/db.odb", 1)));
  // Previewing the moved row returns 1, and the panel's image path must lie inside that row's new
  // folder.
  QCOMPARE(view.ShowFilePreview(0), 1);
  QVERIFY(
      view.PreviewPanel()->ImagePath().startsWith(TextFromPath(WorkFolderPath("/new/db.odb", 0))));
}

void FileListTest::folderThatCannotMoveLosesTheRepairedMark() {
  // A stray folder already holds the name the moving row needs: the row's
  // own folder cannot follow, so the item must not claim to be repaired.
  PrivateTempDir temp;
  CSalvorView view;
  CTrelListCtrl& list = *view.FileList();
  view.AddDroppedFiles({"/p/a.odb", "/p/b.odb"});
  MarkRepaired(view, 0, "a");
  MarkRepaired(view, 1, "b");
  // The stray folder takes the name b.odb0, which /p/b.odb needs once it moves up to row 0.
  MakeWorkFolder("/elsewhere/b.odb", 0, "stray");
  Select(list, {0});
  view.RemoveFiles();
  QCOMPARE(Items(list), QStringList{"/p/b.odb"});
  QCOMPARE(list.ItemData(0), 0);
  // The rename cannot happen, so the row drops to data 0 and shows the NotRepaired image instead
  // of Repaired.
  QCOMPARE(list.ItemImage(0), int(CTrelListCtrl::NotRepaired));
}

void FileListTest::removingTheLastFileReturnsToIdle() {
  PrivateTempDir temp;
  CSalvorView view;
  view.AddDroppedFiles({"/p/a.odb"});
  MarkRepaired(view, 0, "a");
  view.ApplyWindowState(WindowState::Repaired);
  // The window is put in the repaired state with a destination, so the test can see both being
  // reset.
  view.SetDestination(temp.Text());
  Select(*view.FileList(), {0});
  view.RemoveFiles();

  QCOMPARE(view.FileList()->Count(), 0);
  // Removing the last row resets everything to the start: the work root is deleted, the
  // destination is cleared, save and repair are off, and the preview, log and notice are idle.
  QVERIFY(!fs::exists(GetWorkRoot()));
  QCOMPARE(view.Destination(), QString());
  QVERIFY(!view.IsSaveEnabled());
  QVERIFY(!view.IsRepairEnabled());
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::NoFiles);
  QCOMPARE(view.LogBox()->toPlainText(), texts::kIdleLog);
  QCOMPARE(view.NoticeBox()->toPlainText(), NoticeTextOf(Notice::Idle).text);
}

void FileListTest::removingSomeFilesAsksToSelectAPreview() {
  PrivateTempDir temp;
  CSalvorView view;
  view.AddDroppedFiles({"/p/a.odb", "/p/b.odb", "/p/c.odb"});
  Select(*view.FileList(), {0, 2});
  view.RemoveFiles();  // none of them has a work folder: removed all the same
  QCOMPARE(Items(*view.FileList()), QStringList{"/p/b.odb"});
  // Rows remain, so the preview asks for a selection, as it does after a remove with work folders.
  QCOMPARE(view.PreviewPanel()->State(), PreviewState::SelectToPreview);
}

void FileListTest::clickAndKeysAskForThePreview() {
  CTrelListCtrl list;
  list.resize(600, 300);
  list.show();
  for (const char* path : {"/p/a.odb", "/p/b.odb", "/p/c.odb"}) list.AppendItem(path);
  QList<int> asked;
  // The list is tested on its own and shown, so clicks land on real items; each preview request
  // records its row.
  list.SetPreviewRequest([&asked](int row) { asked << row; });

  const QRect second = list.visualItemRect(list.topLevelItem(1));
  // A click on the second item asks for row 1.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
  QCOMPARE(asked, QList<int>{1});

  asked.clear();
  QTest::keyClick(&list, Qt::Key_Down);  // key down and key up: two requests
  // Down moves the current row from 1 to 2, so both requests name row 2.
  QCOMPARE(asked, (QList<int>{2, 2}));

  asked.clear();
  // The three rows do not reach down to near the bottom of a 300-pixel list, so this click hits no
  // item.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.viewport()->height() - 5));
  QVERIFY(asked.isEmpty());  // below the last item
}

void FileListTest::moreThanAHundredNamesAreAllListed() {
  PrivateTempDir temp;
  ScriptedUserQuery query;
  ScopedUserQuery seam(query);
  CSalvorView view;
  QStringList names;
  // 150 names are answered in one go; every one of them must be listed, in order.
  for (int i = 0; i < 150; ++i) names << QString("/many/file%1.odb").arg(i);
  query.AnswerFiles(names);
  view.SelectFiles();
  QCOMPARE(Items(*view.FileList()), names);
}

void FileListTest::nonAsciiNamesKeepTheirFolders() {
  PrivateTempDir temp;
  CSalvorView view;
  // A name with non-ASCII characters, given as UTF-8 bytes.
  const QString name = QString::fromUtf8(
      "/p/Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC.odb");
  view.AddDroppedFiles({"/p/a.odb", name});
  MarkRepaired(view, 0, "a");
  MarkRepaired(view, 1, "euro");
  // The folder path is built from the name through toStdString, the same conversion that
  // MarkRepaired uses.
  WritePicture(WorkFolderPath(name.toStdString(), 1) / "Thumbnails" / "thumbnail.png", Qt::blue);
  Select(*view.FileList(), {0});
  view.RemoveFiles();
  // After row 0 is removed, the non-ASCII row's folder has moved to row 0 with its content.
  QCOMPARE(ReadFile(WorkFolderPath(name.toStdString(), 0) / "content.xml"), std::string("euro"));
  QCOMPARE(view.ShowFilePreview(0), 1);
  // The moved thumbnail is found through the non-ASCII path and still decodes as a picture.
  QVERIFY(view.PreviewPanel()->ImageDecoded());
}

QTEST_MAIN(FileListTest)
#include "workspace_file_list_test.moc"
