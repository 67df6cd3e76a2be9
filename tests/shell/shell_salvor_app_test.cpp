// Start-up: the files of the command line and what the user meets first.
#include <QApplication>
#include <QDir>
#include <QtTest>

#include "shell/main_frame.h"
#include "shell/salvor_app.h"
#include "shell_test_support.h"
#include "workspace/salvor_view.h"
#include "workspace/trel_list_ctrl.h"

using namespace keelmend;

// Start-up cases: FileArguments turning a command line into absolute local paths, and CMainFrame
// with OpenWorkspace either listing the given files or opening the Select files dialog by itself.
class SalvorAppTest : public QObject {
  Q_OBJECT

 private:
  // Held for the life of the test object, so every case below runs with it in place.
  test::IsolatedUserFiles files_;

 private slots:
  // The first argument is the program name and never appears in the result. A relative path is
  // joined to the current folder (sub/a.odb with current folder /w gives /w/sub/a.odb), a file URL
  // is decoded (b%20c becomes "b c"), and remote URLs and empty arguments are dropped.
  void fileArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    const QString here = QDir::currentPath();
    QTest::newRow("no arguments") << QStringList{"keelmend"} << QStringList{};
    QTest::newRow("absolute paths") << QStringList{"keelmend", "/data/a.odb", "/data/b c.odb"}
                                    << QStringList{"/data/a.odb", "/data/b c.odb"};
    QTest::newRow("relative path made absolute")
        << QStringList{"keelmend", "sub/a.odb"} << QStringList{here + "/sub/a.odb"};
    QTest::newRow("file URL") << QStringList{"keelmend", "file:///data/b%20c.odb"}
                              << QStringList{"/data/b c.odb"};
    QTest::newRow("remote URL skipped")
        << QStringList{"keelmend", "https://example.org/a.odb"} << QStringList{};
    QTest::newRow("empty argument skipped")
        << QStringList{"keelmend", "", "/data/a.odb"} << QStringList{"/data/a.odb"};
  }
  void fileArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QCOMPARE(FileArguments(arguments), files);
  }

  // Without files the Select files dialog opens by itself once the window
  // is up.
  void withoutFilesTheDialogOpensAtOnce() {
    ScriptedUserQuery query;
    // The scripted query stands in for real dialogs while installed; the empty file answer lets
    // the dialog return at once instead of waiting for a user.
    ScopedUserQuery installed(query);
    query.AnswerFiles({});
    CMainFrame frame(FrameOptions{false, true});
    OpenWorkspace(frame, {});
    QVERIFY(frame.isVisible());
    QVERIFY(frame.windowState() & Qt::WindowMaximized);
    // Polled, because the dialog comes after the window is shown rather than inside OpenWorkspace.
    QTRY_COMPARE(test::CountAsked(query, ScriptedUserQuery::Kind::kOpenFiles), 1);
    QCOMPARE(frame.View()->FileList()->Count(), 0);
  }

  void filesOfTheCommandLineAreListedReadyToRepair() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    CMainFrame frame(FrameOptions{false, true});
    // /data/a.odb is given twice but listed once, and the first-seen order is kept, as the count
    // of 2 and the item texts check.
    OpenWorkspace(frame, {"/data/a.odb", "/data/b.odb", "/data/a.odb"});
    QTest::qWait(50);  // a dialog, were one to come, would come now
    QVERIFY(query.Asked().isEmpty());
    CTrelListCtrl* list = frame.View()->FileList();
    QCOMPARE(list->Count(), 2);
    QCOMPARE(list->ItemText(0), QStringLiteral("/data/a.odb"));
    QCOMPARE(list->ItemText(1), QStringLiteral("/data/b.odb"));
    QVERIFY(frame.View()->IsRepairEnabled());
    QVERIFY(frame.View()->IsSelectEnabled());
  }

  void argumentsThatAreNoBaseFilesFallBackToTheDialog() {
    ScriptedUserQuery query;
    ScopedUserQuery installed(query);
    query.AnswerFiles({});
    CMainFrame frame(FrameOptions{false, true});
    // A .txt path is not taken as a file to repair, so the start-up behaves as if no files were
    // given.
    OpenWorkspace(frame, {"/data/notes.txt"});
    QTRY_COMPARE(test::CountAsked(query, ScriptedUserQuery::Kind::kOpenFiles), 1);
    QCOMPARE(frame.View()->FileList()->Count(), 0);
    QVERIFY(!frame.View()->IsRepairEnabled());
  }
};

QTEST_MAIN(SalvorAppTest)
#include "shell_salvor_app_test.moc"
