// The main frame: menus and their enabled states, accelerators, looks kept
// across runs, status bar and logo, help, and the guarded exit.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/app_message_box.h"
#include "controls/splash_screen.h"
#include "engine/work_folder.h"
#include "shell/app_looks.h"
#include "shell/app_settings.h"
#include "shell/help_locator.h"
#include "shell/main_frame.h"
#include "shell_test_support.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"

using namespace keelmend;
namespace fs = std::filesystem;

namespace {

// The first field off means no splash is created, as splashAtCreation's rows show; the second true
// gives the frame its workspace view, which {false, false} leaves null.
constexpr FrameOptions kNoSplash{false, true};

// Writes the view's enable flags directly; the commands follow only when UpdateCommandStates or
// the idle tick runs.
void SetFlags(CSalvorView& view, int select, int repair, int save) {
  view.State().selectEnabled = select;
  view.State().repairEnabled = repair;
  view.State().saveEnabled = save;
}

// An invalid QVariant removes the key, so the next frame starts as if no look had been stored;
// sync writes it out before that frame reads the settings.
void StoreLook(const QVariant& value) {
  QSettings settings = OpenAppSettings();
  settings.beginGroup(kWorkspaceGroup);
  if (value.isValid()) {
    settings.setValue("ApplicationLook", value);
  } else {
    settings.remove("ApplicationLook");
  }
  settings.endGroup();
  settings.sync();
}

QVariant StoredLook() {
  QSettings settings = OpenAppSettings();
  return settings.value("Workspace/ApplicationLook");
}

// Gives the id of the one checked look, 0 when none is checked and -1 when more than one is; with
// 210 and 218 both checked, the first sets 210 and the second finds checked non-zero and gives -1.
int CheckedLook(const CMainFrame& frame) {
  int checked = 0;
  for (const AppLook& look : AllLooks()) {
    if (frame.Command(look.id)->isChecked()) checked = checked == 0 ? look.id : -1;
  }
  return checked;
}

// A work root holding one work folder with one file, as a repair leaves it.
fs::path MakeWorkRoot() {
  const fs::path folder = GetWorkRoot() / "sales.odb0";
  fs::create_directories(folder);
  // The content file gives the work folder something inside, so the checks can tell whether the
  // folder's contents survive.
  std::ofstream(folder / "content.xml") << "<x/>";
  return GetWorkRoot();
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private:
  test::IsolatedUserFiles files_;

 private slots:
  // Resizing below the minimum is held at 650 by 450; there are exactly four status panes, and
  // index 4 gives null.
  void captionSizeAndStatusPanes() {
    CMainFrame frame(kNoSplash);
    QCOMPARE(frame.windowTitle(), QStringLiteral("VantrelWorks Keelmend - Version 1.0"));
    QCOMPARE(frame.minimumSize(), QSize(650, 450));
    frame.show();
    frame.resize(300, 200);
    QVERIFY(frame.width() >= 650);
    QVERIFY(frame.height() >= 450);
    QCOMPARE(frame.StatusPane(0)->text(), QStringLiteral("VantrelWorks Keelmend"));
    QVERIFY(frame.StatusPane(0)->minimumWidth() >= 500);
    QCOMPARE(frame.StatusPane(1)->text(), QStringLiteral("CAP"));
    QCOMPARE(frame.StatusPane(2)->text(), QStringLiteral("NUM"));
    QCOMPARE(frame.StatusPane(3)->text(), QStringLiteral("SCRL"));
    QVERIFY(frame.StatusPane(4) == nullptr);
  }

  // The lock panes light while their key is on; a reader hears each pane's
  // state, also when the platform does not tell it.
  void lockPanesFollowTheKeyboard_data() {
    QTest::addColumn<int>("caps");  // -1 not known, 0 off, 1 on
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("scroll");
    QTest::newRow("all off") << 0 << 0 << 0;
    QTest::newRow("caps and scroll on") << 1 << 0 << 1;
    QTest::newRow("num on, others not known") << -1 << 1 << -1;
    QTest::newRow("nothing known") << -1 << -1 << -1;
  }
  void lockPanesFollowTheKeyboard() {
    QFETCH(int, caps);
    QFETCH(int, num);
    QFETCH(int, scroll);
    // Maps -1 to an empty optional meaning not known, 1 to true and any other value to false.
    const auto state = [](int value) {
      return value < 0 ? std::optional<bool>() : std::optional<bool>(value == 1);
    };
    CMainFrame frame(kNoSplash);
    // The reader captures caps by reference, so changing caps below changes what the next read
    // returns.
    frame.SetLockKeyReader([&] {
      return platform::LockKeyState{state(caps), state(num), state(scroll)};
    });
    const std::array<int, 3> values = {caps, num, scroll};
    for (int i = 0; i < 3; ++i) {
      QLabel* pane = frame.StatusPane(i + 1);
      // A pane is enabled only for a key known to be on; an unknown key is disabled like an off
      // one, but its description differs.
      QCOMPARE(pane->isEnabled(), values[i] == 1);
      QCOMPARE(pane->accessibleDescription(), values[i] < 0    ? QStringLiteral("State not known")
                                              : values[i] == 1 ? QStringLiteral("On")
                                                               : QStringLiteral("Off"));
    }
    // The idle tick reads the keys again.
    caps = 1;
    // QTRY_VERIFY keeps processing events until pane 1 turns on or the timeout passes.
    QTRY_VERIFY(frame.StatusPane(1)->isEnabled());
    QCOMPARE(frame.StatusPane(1)->accessibleDescription(), QStringLiteral("On"));
  }

  // Pane 0's text is its accessible name, whoever writes it: the workspace,
  // and a menu command's prompt, after which the earlier text comes back.
  void statusTextIsReadable() {
    CMainFrame frame(kNoSplash);
    QLabel* pane = frame.StatusPane(0);
    QCOMPARE(pane->accessibleName(), QStringLiteral("VantrelWorks Keelmend"));
    QCOMPARE(pane->accessibleDescription(), QStringLiteral("Status"));
    emit frame.View()->statusTextChanged(QStringLiteral("Repair file(s)"));
    QCOMPARE(pane->accessibleName(), QStringLiteral("Repair file(s)"));

    // A status tip event is what Qt sends for a hovered menu item; the frame puts its text in pane
    // 0 instead of showing a status bar message.
    QStatusTipEvent prompt(QStringLiteral("About VantrelWorks Keelmend"));
    QCoreApplication::sendEvent(&frame, &prompt);
    QCOMPARE(pane->text(), QStringLiteral("About VantrelWorks Keelmend"));
    QCOMPARE(pane->accessibleName(), QStringLiteral("About VantrelWorks Keelmend"));
    QVERIFY(frame.statusBar()->currentMessage().isEmpty());  // not drawn over the bar
    QStatusTipEvent otherPrompt(QStringLiteral("Save the repaired file(s)"));
    QCoreApplication::sendEvent(&frame, &otherPrompt);
    // An empty tip ends the prompt; pane 0 returns to the text it had before the first prompt, not
    // the second one, so the earlier text is kept only once.
    QStatusTipEvent closed{QString()};
    QCoreApplication::sendEvent(&frame, &closed);
    QCOMPARE(pane->text(), QStringLiteral("Repair file(s)"));
    QCOMPARE(pane->accessibleName(), QStringLiteral("Repair file(s)"));

    emit frame.View()->statusTextChanged(QString());
    QCOMPARE(pane->accessibleName(), QStringLiteral("Status"));  // never nameless
  }

  void splashAtCreation_data() {
    QTest::addColumn<bool>("splash");
    QTest::newRow("with splash") << true;
    QTest::newRow("without") << false;
  }
  void splashAtCreation() {
    QFETCH(bool, splash);
    // Counts splash widgets across the whole application, so subtracting before leaves out
    // splashes from earlier slots.
    auto splashes = [] {
      int count = 0;
      for (QWidget* widget : QApplication::allWidgets())
        count += qobject_cast<CSplashScreenEx*>(widget) != nullptr ? 1 : 0;
      return count;
    };
    const int before = splashes();
    CMainFrame frame(FrameOptions{splash, true});
    QCOMPARE(splashes() - before, splash ? 1 : 0);
    // Each splash found is checked and hidden, so none stays up into later slots.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (auto* shown = qobject_cast<CSplashScreenEx*>(widget)) {
        QVERIFY(!shown->Picture().isNull());
        QCOMPARE(shown->Style(), CSplashScreenEx::kProgramStyle);
        QCOMPARE(shown->TimeoutMs(), 2000);
        shown->HideSplash();
      }
    }
  }

  void menuLabels_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("select") << 32773 << "&Select File(s)\tCtrl+N"
                            << "Select file(s)";
    QTest::newRow("remove") << 32774 << "&Remove File(s)\tCtrl+O"
                            << "Remove file(s)";
    QTest::newRow("repair") << 32775 << "&Repair File(s)\tCtrl+S"
                            << "Repair file(s)";
    QTest::newRow("browse") << 32802 << "Browse folder"
                            << "Browse Folder";
    QTest::newRow("save") << 32804 << "Save file(s)"
                          << "Save file(s)";
    QTest::newRow("exit") << 57665 << "E&xit"
                          << "Exit";
    QTest::newRow("about") << 32785 << "&About VantrelWorks Keelmend"
                           << "About";
    QTest::newRow("help") << 32788 << "Software Help"
                          << "Help";
    QTest::newRow("web page") << 32805 << "Visit Software WebPage"
                              << "Visit Software Page";
  }
  void menuLabels() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    CMainFrame frame(kNoSplash);
    QAction* action = frame.Command(id);
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->toolTip(), tip);
    // The keys are the accelerators' business, not the menu items'.
    QVERIFY(action->shortcut().isEmpty());
  }

  void menuOrderAndToolbar() {
    CMainFrame frame(kNoSplash);
    QStringList menus;
    for (QAction* menu : frame.menuBar()->actions()) menus << menu->text();
    QCOMPARE(menus, (QStringList{"&File", "&View", "&Help"}));
    QList<int> file;
    for (QAction* item : frame.menuBar()->actions().first()->menu()->actions())
      file << (item->isSeparator() ? 0 : item->data().toInt());
    // The File menu reads: select, separator, remove and repair, separator, browse and save,
    // separator, exit.
    QCOMPARE(file, (QList<int>{32773, 0, 32774, 32775, 0, 32802, 32804, 0, 57665}));
    QList<int> buttons;
    for (QAction* button : frame.StandardToolBar()->actions()) buttons << button->data().toInt();
    // The toolbar holds the file commands without exit, then help and about; the web page command
    // has no button.
    QCOMPARE(buttons, (QList<int>{32773, 32774, 32775, 32802, 32804, 32788, 32785}));
    QCOMPARE(frame.StandardToolBar()->windowTitle(), QStringLiteral("Standard"));
    // The failure message names the action's tooltip, so a missing icon shows which button lacks
    // it.
    for (QAction* button : frame.StandardToolBar()->actions())
      QVERIFY2(!button->icon().isNull(), qPrintable(button->toolTip()));
  }

  void commandStatesFollowTheFlags_data() {
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("repair");
    QTest::addColumn<int>("save");
    QTest::newRow("idle") << 1 << 0 << 0;
    QTest::newRow("listed") << 1 << 1 << 0;
    QTest::newRow("repairing") << 0 << 0 << 0;
    QTest::newRow("repaired") << 1 << 1 << 1;
    QTest::newRow("repairing again, save group kept") << 0 << 0 << 1;
  }
  // In each row the select flag drives select only, the repair flag drives remove and repair, and
  // the save flag drives browse and save; exit, about, help and web page stay enabled in every
  // row.
  void commandStatesFollowTheFlags() {
    QFETCH(int, select);
    QFETCH(int, repair);
    QFETCH(int, save);
    CMainFrame frame(kNoSplash);
    SetFlags(*frame.View(), select, repair, save);
    frame.UpdateCommandStates();
    const QList<std::pair<int, int>> expected = {{32773, select}, {32774, repair}, {32775, repair},
                                                 {32802, save},   {32804, save},   {57665, 1},
                                                 {32785, 1},      {32788, 1},      {32805, 1}};
    for (const auto& [id, on] : expected) {
      QAction* action = frame.Command(id);
      QVERIFY2(action->isEnabled() == (on != 0), qPrintable(QString::number(id)));
      // widgetForAction gives null for actions without a toolbar button, such as exit and web
      // page, which are then checked as actions only.
      if (QWidget* button = frame.StandardToolBar()->widgetForAction(action))
        QVERIFY2(button->isEnabled() == (on != 0), qPrintable(QString::number(id)));
    }
  }

  // UpdateCommandStates is never called here, so only the frame's own idle update can switch
  // select off, and QTRY_VERIFY waits for it.
  void idleUpdateFollowsWithoutBeingAsked() {
    CMainFrame frame(kNoSplash);
    SetFlags(*frame.View(), 0, 1, 1);
    QTRY_VERIFY(!frame.Command(32773)->isEnabled());
    QVERIFY(frame.Command(32804)->isEnabled());
  }

  void withoutWorkspaceTheStatesStay() {
    // Without a workspace, UpdateCommandStates leaves each action as it was: select stays on, and
    // repair stays off after being switched off by hand.
    CMainFrame frame(FrameOptions{false, false});
    QVERIFY(frame.View() == nullptr);
    frame.Command(32775)->setEnabled(false);
    frame.UpdateCommandStates();
    QVERIFY(frame.Command(32773)->isEnabled());
    QVERIFY(!frame.Command(32775)->isEnabled());
    // Commands without a workspace window do nothing (no dialog, no crash).
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    frame.OnSelectFiles();
    frame.OnRemoveFiles();
    frame.OnRepairFiles();
    frame.OnBrowse();
    frame.OnSave();
    QVERIFY(query.Asked().isEmpty());
  }

  // Ctrl+O selects files although the menu shows it beside Remove; Ctrl+S
  // saves although it stands beside Repair.
  void accelerators_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("save");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<int>("saves");
    QTest::newRow("Ctrl+N selects") << int(Qt::Key_N) << 1 << 0 << 1 << 0;
    QTest::newRow("Ctrl+O selects") << int(Qt::Key_O) << 1 << 0 << 1 << 0;
    QTest::newRow("Ctrl+N while selecting is off") << int(Qt::Key_N) << 0 << 1 << 0 << 0;
    QTest::newRow("Ctrl+O while selecting is off") << int(Qt::Key_O) << 0 << 1 << 0 << 0;
    QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << 1 << 1 << 0 << 1;
    QTest::newRow("Ctrl+S while saving is off") << int(Qt::Key_S) << 1 << 0 << 0 << 0;
  }
  void accelerators() {
    QFETCH(int, key);
    QFETCH(int, select);
    QFETCH(int, save);
    QFETCH(int, dialogs);
    QFETCH(int, saves);
    ScriptedUserQuery query(ScriptedUserQuery::OnUnscripted::kRecordUnscripted);
    ScopedUserQuery installed(query);
    query.AnswerFiles({});  // the dialog is cancelled
    CMainFrame frame(kNoSplash);
    int started = 0;
    // The save starter is replaced by a counter, so a save that starts is counted and no real job
    // runs.
    frame.View()->SetSaveJobStarter([&started](JobContext*) { ++started; });
    SetFlags(*frame.View(), select, 1, save);
    frame.show();
    // Shortcuts reach only the active window, so the key is pressed once activation is confirmed.
    QApplication::setActiveWindow(&frame);
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    // Per the rows, Ctrl+N and Ctrl+O open the file dialog only while selecting is on, and Ctrl+S
    // starts a save only while saving is on.
    QTest::keyClick(&frame, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(test::CountAsked(query, ScriptedUserQuery::Kind::kOpenFiles), dialogs);
    QCOMPARE(started, saves);
  }

  void menuCommandsReachTheWorkspace() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    int saves = 0;
    frame.View()->SetSaveJobStarter([&saves](JobContext*) { ++saves; });
    SetFlags(*frame.View(), 1, 1, 1);
    frame.UpdateCommandStates();
    // Each answer is queued just before its command; no answers left pending shows each command
    // used its own dialog, while save asks nothing and only starts the counted job.
    query.AnswerFiles({});
    frame.Command(32773)->trigger();
    query.AnswerFolder({});
    frame.Command(32802)->trigger();
    frame.Command(32804)->trigger();
    QCOMPARE(test::CountAsked(query, ScriptedUserQuery::Kind::kOpenFiles), 1);
    QCOMPARE(test::CountAsked(query, ScriptedUserQuery::Kind::kChooseFolder), 1);
    QCOMPARE(saves, 1);
    QCOMPARE(query.PendingAnswers(), 0);
  }

  void lookIsStoredAndRestored_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("look");
    QTest::addColumn<int>("checked");
    // A stored id is used as the look even when it lies outside the menu's range, but then no item
    // is checked; a value that is not a number falls back to kDefaultLook.
    QTest::newRow("nothing stored: Office 2007 blue") << QVariant() << kDefaultLook << kDefaultLook;
    QTest::newRow("Windows 2000") << QVariant(210) << 210 << 210;
    QTest::newRow("Office 2007 aqua") << QVariant(218) << 218 << 218;
    QTest::newRow("below the range: kept, no item checked") << QVariant(209) << 209 << 0;
    QTest::newRow("above the range: kept, no item checked") << QVariant(300) << 300 << 0;
    QTest::newRow("not a number: default") << QVariant("blue") << kDefaultLook << kDefaultLook;
  }
  void lookIsStoredAndRestored() {
    QFETCH(QVariant, stored);
    QFETCH(int, look);
    QFETCH(int, checked);
    StoreLook(stored);
    CMainFrame frame(kNoSplash);
    QCOMPARE(frame.ApplicationLook(), look);
    QCOMPARE(CheckedLook(frame), checked);
    // The frame writes its look back, so an out-of-range number stays stored, while a non-number
    // is replaced by the default.
    QCOMPARE(StoredLook().toInt(), look);  // written back unchanged
    // The look sets both the application style and the window colour of the palette, each compared
    // with the entry LookFor gives.
    QCOMPARE(QApplication::style()->name().toLower(),
             QString::fromLatin1(LookFor(look).styleName).toLower());
    QCOMPARE(QApplication::palette().color(QPalette::Window), LookFor(look).window);
  }

  void choosingALookSurvivesARestart() {
    // Clearing the stored look at both ends keeps this slot's choice out of the other slots.
    StoreLook(QVariant());
    {
      CMainFrame frame(kNoSplash);
      // Triggering a look command checks that item and stores it at once; the first frame is then
      // destroyed at the end of the scope, and next reads the last look chosen.
      frame.Command(kLookOffice2007Black)->trigger();
      QCOMPARE(frame.ApplicationLook(), kLookOffice2007Black);
      QCOMPARE(CheckedLook(frame), kLookOffice2007Black);
      QCOMPARE(StoredLook().toInt(), kLookOffice2007Black);
      frame.Command(kLookWindowsXP)->trigger();
      QCOMPARE(CheckedLook(frame), kLookWindowsXP);
    }
    CMainFrame next(kNoSplash);
    QCOMPARE(next.ApplicationLook(), kLookWindowsXP);
    QCOMPARE(CheckedLook(next), kLookWindowsXP);
    StoreLook(QVariant());
  }

  void workspaceAndLogoWriteTheStatusPane() {
    // Links the frame opens are collected in links and read back below.
    test::RecordedLinks links;
    CMainFrame frame(kNoSplash);
    frame.resize(1280, 800);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    emit frame.View()->statusTextChanged(QStringLiteral("Save..."));
    QCOMPARE(frame.StatusPane(0)->text(), QStringLiteral("Save..."));
    QLabel* logo = frame.Logo();
    QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
    // Moving the mouse over the logo replaces the workspace text with the product name.
    QTest::mouseMove(logo, QPoint(20, 20));
    QTRY_COMPARE(frame.StatusPane(0)->text(), QStringLiteral("VantrelWorks Keelmend"));
    // The logo is 245 by 50, and its left edge sits 250 pixels from the frame's right side,
    // leaving a 5 pixel margin.
    QCOMPARE(logo->size(), QSize(245, 50));
    QCOMPARE(logo->x(), frame.width() - 250);
    // Clicking the logo opens the maker's home page, and the web page command then opens the
    // product page.
    QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(links.Opened(), QStringList{kMakerHomePage});
    frame.Command(32805)->trigger();
    QCOMPARE(links.Opened().last(), kProductPage);
  }

  // In the narrowest window the logo keeps clear of the toolbar's buttons.
  void logoNeverCoversAButton_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("narrowest") << 650;
    QTest::newRow("wide") << 1280;
  }
  void logoNeverCoversAButton() {
    QFETCH(int, width);
    CMainFrame frame(kNoSplash);
    frame.resize(width, 600);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // QTRY_COMPARE waits until the window system has applied the requested width.
    QTRY_COMPARE(frame.width(), width);
    QToolBar* bar = frame.StandardToolBar();
    for (QAction* action : bar->actions()) {
      QWidget* button = bar->widgetForAction(action);
      // Each button's rectangle is mapped into frame coordinates before being compared with the
      // logo's geometry; the logo must still overlap the toolbar's strip.
      const QRect onFrame(button->mapTo(&frame, QPoint(0, 0)), button->size());
      QVERIFY2(!onFrame.intersects(frame.Logo()->geometry()), qPrintable(action->toolTip()));
    }
    QVERIFY(frame.Logo()->geometry().intersects(bar->geometry()));
  }

  void chromeHasAccessibleNames() {
    CMainFrame frame(kNoSplash);
    frame.show();
    QList<QWidget*> chrome = {frame.menuBar(), frame.StandardToolBar(), frame.statusBar(),
                              frame.Logo()};
    for (int i = 0; i < 4; ++i) chrome << frame.StatusPane(i);
    for (QAction* action : frame.StandardToolBar()->actions())
      chrome << frame.StandardToolBar()->widgetForAction(action);
    for (QWidget* widget : frame.statusBar()->findChildren<QWidget*>())
      if (widget->isVisible()) chrome << widget;  // the size grip among them
    for (QWidget* widget : chrome)
      QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
  }

  void help_data() {
    QTest::addColumn<bool>("chm");
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<QString>("guideIn");  // "", "program" or "docs"
    QTest::addColumn<QString>("opened");   // "", "chm", "program" or "docs"
    // The rows show the choice: the chm is opened when it can be viewed or when no guide exists,
    // otherwise the guide is opened, and with neither a message is shown.
    QTest::newRow("chm where it can be shown") << true << true << "docs"
                                               << "chm";
    QTest::newRow("guide beside the program") << false << false << "program"
                                              << "program";
    QTest::newRow("guide in docs") << false << false << "docs"
                                   << "docs";
    QTest::newRow("guide preferred to an unviewable chm") << true << false << "docs"
                                                          << "docs";
    QTest::newRow("only an unviewable chm") << true << false << ""
                                            << "chm";
    QTest::newRow("nothing at all") << false << true << ""
                                    << "";
  }
  void help() {
    QFETCH(bool, chm);
    QFETCH(bool, viewer);
    QFETCH(QString, guideIn);
    QFETCH(QString, opened);
    QTemporaryDir dir;
    const QString program = dir.filePath("program");
    const QString docs = dir.filePath("docs");
    QDir().mkpath(program);
    QDir().mkpath(docs);
    auto touch = [](const QString& path) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
    };
    if (chm) touch(program + "/VantrelWorks for Keelmend.chm");
    if (guideIn == "program") touch(program + "/user-guide.html");
    if (guideIn == "docs") touch(docs + "/user-guide.html");
    const QHash<QString, QString> paths = {{"chm", program + "/VantrelWorks for Keelmend.chm"},
                                           {"program", program + "/user-guide.html"},
                                           {"docs", docs + "/user-guide.html"}};

    test::RecordedLinks links;
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(FrameOptions{false, false});
    // The chm's folder, the guide search folders in order with one that does not exist, and
    // whether a chm viewer is available.
    frame.SetHelpPlaces(HelpPlaces{program, {program, dir.filePath("absent"), docs}, viewer});
    // Only the not-found case shows a message, so OK is queued only then.
    if (opened.isEmpty()) query.AnswerMessage(kIdOk);
    frame.Command(32788)->trigger();
    if (opened.isEmpty()) {
      QVERIFY(links.Opened().isEmpty());
      QCOMPARE(test::MessageTexts(query),
               QStringList{
                   "VantrelWorks Keelmend help file not found, please re-install the software. "});
      QCOMPARE(query.Asked().first().style, 64);
    } else {
      QVERIFY(query.Asked().isEmpty());
      QCOMPARE(links.Opened(), QStringList{paths.value(opened)});
    }
  }

  void theShippedGuideIsFound() {
    // The default places must find the guide shipped with the build; the failure message shows
    // what was found instead.
    const QString found = FindHelpDocument(DefaultHelpPlaces());
    QVERIFY2(found.endsWith("user-guide.html"), qPrintable(found));
  }

  // An installed program (PREFIX/bin) finds the guide its package put into
  // PREFIX/share/doc/keelmend, before any other copy of the guide.
  void anInstalledProgramFindsItsInstalledGuide() {
    QTemporaryDir dir;
    const QString prefix = dir.filePath("usr");
    QVERIFY(QDir().mkpath(prefix + "/bin"));
    QVERIFY(QDir().mkpath(prefix + "/share/doc/keelmend"));
    const QString guide = prefix + "/share/doc/keelmend/user-guide.html";
    QFile file(guide);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // HelpPlacesFor is given the bin folder and must reach share/doc/keelmend under its parent.
    QCOMPARE(FindHelpDocument(HelpPlacesFor(prefix + "/bin")), guide);
  }

  // A job that still lives, also one whose Stop has been confirmed but whose
  // thread is still writing, keeps the window open without a question.
  void exitRefusedWhileAJobLives_data() {
    QTest::addColumn<int>("jobRunning");
    QTest::addColumn<int>("threadAlive");
    QTest::newRow("job running") << 1 << 1;
    QTest::newRow("stop confirmed, thread still ending") << 0 << 1;
    QTest::newRow("flag only") << 1 << 0;
  }
  // The rows set both flags, only the thread flag, or only jobRunning; close is refused in each of
  // them.
  void exitRefusedWhileAJobLives() {
    QFETCH(int, jobRunning);
    QFETCH(int, threadAlive);
    const fs::path root = MakeWorkRoot();
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    frame.show();
    // The folder is made again once the frame exists; both calls return GetWorkRoot(), so root
    // names the same place.
    MakeWorkRoot();
    frame.View()->State().jobRunning = jobRunning;
    frame.View()->State().jobThreadAlive = threadAlive;
    query.AnswerMessage(kIdOk);
    // The close is refused after one message answered with OK; the message has no owner window,
    // and the work folder is left in place.
    QVERIFY(!frame.close());
    QVERIFY(frame.isVisible());
    QCOMPARE(test::MessageTexts(query),
             QStringList{"Please stop the running process before closing the application."});
    QCOMPARE(query.Asked().first().style, 64);
    QVERIFY(query.Asked().first().owner == nullptr);
    QVERIFY(fs::exists(root / "sales.odb0" / "content.xml"));
    // With both flags cleared, close goes on to the exit question, and answering No keeps the
    // window open.
    frame.View()->State().jobRunning = 0;
    frame.View()->State().jobThreadAlive = 0;
    query.AnswerMessage(kIdNo);
    QVERIFY(!frame.close());
  }

  void exitAnsweredOtherThanYesKeepsEverything_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << kIdNo;
    QTest::newRow("no box could be shown") << kIdCancel;
  }
  // Any answer other than Yes, including kIdCancel for a box that could not be shown, leaves the
  // window, the listed file and the work folder as they were.
  void exitAnsweredOtherThanYesKeepsEverything() {
    QFETCH(int, answer);
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    frame.show();
    const fs::path root = MakeWorkRoot();
    frame.View()->FileList()->AppendItem("/data/sales.odb");
    query.AnswerMessage(answer);
    QVERIFY(!frame.close());
    QVERIFY(frame.isVisible());
    QCOMPARE(test::MessageTexts(query), QStringList{"Do you really want to exit the application?"});
    QCOMPARE(query.Asked().first().style, 36);
    QCOMPARE(frame.View()->FileList()->Count(), 1);
    QVERIFY(fs::exists(root / "sales.odb0" / "content.xml"));
  }

  void exitAnsweredYesClearsTheWorkRoot() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    frame.show();
    const fs::path root = MakeWorkRoot();
    query.AnswerMessage(kIdYes);
    // Yes closes and hides the frame and deletes the work root with its folders.
    QVERIFY(frame.close());
    QVERIFY(!frame.isVisible());
    QVERIFY(!fs::exists(root));
  }

  void exitFromTheMenuAndTheWorkspaceButtonAsk() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    frame.show();
    query.AnswerMessage(kIdNo);
    // The Exit command and the view's exitRequested signal both lead to the exit question; two No
    // answers give two messages, and the window stays.
    frame.Command(57665)->trigger();
    query.AnswerMessage(kIdNo);
    emit frame.View()->exitRequested();
    QCOMPARE(test::MessageTexts(query).size(), 2);
    QVERIFY(frame.isVisible());
  }

  void closingWhileMinimisedFirstShowsTheWindowMaximised() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(kNoSplash);
    frame.showMinimized();
    query.AnswerMessage(kIdNo);
    // Closing a minimised window brings it back maximised before asking, and it stays maximised
    // after the No.
    QVERIFY(!frame.close());
    QVERIFY(frame.windowState() & Qt::WindowMaximized);
    QVERIFY(!(frame.windowState() & Qt::WindowMinimized));
  }
};

QTEST_MAIN(MainFrameTest)
#include "shell_main_frame_test.moc"
