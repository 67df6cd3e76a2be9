// Closing the program while a job thread lives: refused while the job runs
// and while a stopped job still ends, with the work folders untouched; once
// the thread has been joined the usual exit question follows.
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>

#include "engine/work_folder.h"
#include "shell/main_frame.h"
#include "shell_test_support.h"
#include "workspace/job_fixture.h"
#include "workspace/salvor_view.h"

using namespace keelmend;
using namespace keelmend::testing;

class JobCloseTest : public QObject {
  Q_OBJECT

 private slots:
  // Three sample sources are selected; each OnLogLine hook runs when its source's "file is
  // open...." line is logged, so the close attempts happen while the job works on the first and
  // second files.
  void closeWaitsForTheJobThread() {
    test::IsolatedUserFiles files;
    ScriptedUserQuery query;
    ScopedUserQuery seam(query);
    CMainFrame frame(FrameOptions{false, true});
    frame.show();
    CSalvorView& view = *frame.View();
    const fs::path in = fs::path(files.Path("in").toStdString());
    QStringList sources;
    for (const char* name : {"one.odb", "two.odb", "three.odb"})
      sources << WriteSource(in, name, SampleBytes("hsqldb_40.odb"));
    query.AnswerFiles(sources);
    view.SelectFiles();

    // Both flags start true, so a hook that never fires leaves a value the checks below reject.
    bool closedWhileRunning = true, closedWhileStopping = true;
    OnLogLine(view, sources[0] + " file is open....", [&] {
      query.AnswerMessage(kIdOk);
      closedWhileRunning = frame.close();
    });
    OnLogLine(view, sources[1] + " file is open....", [&] {
      // Answers are queued in the order the questions come: Yes confirms the stop question, then
      // OK dismisses the refusal shown by close.
      query.AnswerMessage(kIdYes);
      view.StopJob();
      query.AnswerMessage(kIdOk);
      closedWhileStopping = frame.close();
    });
    QSignalSpy finished(&view, &CSalvorView::jobThreadFinished);
    frame.OnRepairFiles();  // the job the frame's own starter runs
    // Blocks until the job thread reports its end; only after that signal is a close expected to
    // succeed.
    QVERIFY(finished.wait(kJobTimeoutMs));

    QVERIFY(!closedWhileRunning);
    QVERIFY(!closedWhileStopping);
    QVERIFY(frame.isVisible());
    const QString refusal =
        QStringLiteral("Please stop the running process before closing the application.");
    QCOMPARE(test::MessageTexts(query),
             (QStringList{refusal, QStringLiteral("Are you sure to stop the running process?"),
                          refusal}));
    QCOMPARE(Marks(view), (QStringList{"1/1", "1/1", "0/0"}));
    // Work folders carry the source name plus its position in the list, and both are still on disk
    // after the refused closes.
    QVERIFY(fs::exists(GetWorkRoot() / "one.odb0" / "content.xml"));
    QVERIFY(fs::exists(GetWorkRoot() / "two.odb1" / "content.xml"));

    // With the thread joined, close asks the exit question; Yes lets it succeed and removes the
    // whole work root.
    query.AnswerMessage(kIdYes);
    QVERIFY(frame.close());
    QCOMPARE(test::MessageTexts(query).last(),
             QStringLiteral("Do you really want to exit the application?"));
    QVERIFY(!fs::exists(GetWorkRoot()));
  }
};

QTEST_MAIN(JobCloseTest)
#include "shell_job_close_test.moc"
