// The message box: buttons, results, dismissal rules, the seam it goes
// through, its links, and calls from a worker thread.
#include <atomic>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include "controls/app_message_box.h"
#include "controls/link_opener.h"
#include "controls/message_box_template.h"
#include "controls/scripted_user_query.h"

using namespace keelmend;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// The box that is up now, if any.
CPPMessageBoxTemplate* OpenBox() {
  return qobject_cast<CPPMessageBoxTemplate*>(QApplication::activeModalWidget());
}

// Runs `box` modally and lets `act` work on it once it is up; returns the
// box's result.
template <typename Act>
int RunWith(CPPMessageBoxTemplate& box, Act act) {
  // The zero-delay call is queued, and the event loop only runs it once Run() has entered its
  // modal loop, so act always works on a box that is up. Tying it to &box drops the call if the
  // box is gone. Act must end the box, with a click for instance, or Run never returns.
  QTimer::singleShot(0, &box, [&box, act] { act(box); });
  return box.Run();
}

// Collects the button captions in the order Buttons() gives them, so a row also checks the button
// order.
QStringList Labels(const CPPMessageBoxTemplate& box) {
  QStringList labels;
  for (QPushButton* button : box.Buttons()) labels << button->text();
  return labels;
}

// Records the targets it is asked to open.
struct RecordingOpener {
  // Every target the box asks to open is recorded here instead of being opened; kOpenSucceeded
  // tells the caller the open worked. The opener in place before is kept and put back by the
  // destructor, so an instance must outlive every link press it is meant to catch.
  QStringList targets;
  LinkOpener previous;
  RecordingOpener() {
    previous = SetLinkOpener([this](const QString& target) {
      targets << target;
      return kOpenSucceeded;
    });
  }
  ~RecordingOpener() { SetLinkOpener(previous); }
};

}  // namespace

class AppMessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // The locked column says whether Escape and the close box are refused. Of these rows only the
  // question style, 36, is locked, and it is the only one with two buttons.
  void ButtonsAndIconFollowTheStyle_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<bool>("locked");
    QTest::newRow("notice") << 64 << QStringList{"OK"} << QList<int>{kIdOk} << false;
    QTest::newRow("question") << 36 << QStringList{"Yes", "No"} << QList<int>{kIdYes, kIdNo}
                              << true;
    QTest::newRow("warning") << 48 << QStringList{"OK"} << QList<int>{kIdOk} << false;
    QTest::newRow("error") << 16 << QStringList{"OK"} << QList<int>{kIdOk} << false;
    QTest::newRow("no icon") << 0 << QStringList{"OK"} << QList<int>{kIdOk} << false;
  }
  void ButtonsAndIconFollowTheStyle() {
    QFETCH(int, style);
    QFETCH(QStringList, labels);
    QFETCH(QList<int>, ids);
    QFETCH(bool, locked);
    CPPMessageBoxTemplate box(nullptr, "Text", style);
    QCOMPARE(box.windowTitle(), QString("VantrelWorks Keelmend"));
    QCOMPARE(box.accessibleName(), QString("VantrelWorks Keelmend"));
    QCOMPARE(Labels(box), labels);
    for (int i = 0; i < ids.size(); ++i) {
      // Button(id) must hand back the same widget that sits at that place in Buttons(), so ids and
      // captions line up one to one.
      QCOMPARE(box.Button(ids[i]), box.Buttons()[i]);
      QCOMPARE(box.Buttons()[i]->accessibleName(), labels[i]);
    }
    // The first button is the default one, which is why Enter answers Yes in the question box.
    QVERIFY(box.Buttons().front()->isDefault());
    QCOMPARE(box.IsDismissalLocked(), locked);
    // The close box is offered exactly when dismissal is not locked.
    QCOMPARE(box.windowFlags().testFlag(Qt::WindowCloseButtonHint), !locked);
    // With icon bits in the style there is an icon label beside the text label. Style 0 masks to
    // zero, so only the text label is expected.
    const bool has_icon = (style & kMbIconMask) != 0;
    QCOMPARE(box.findChildren<QLabel*>().size(), has_icon ? 2 : 1);
  }

  void ButtonGivesItsResult_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("pressed");
    QTest::newRow("OK") << 64 << kIdOk;
    QTest::newRow("Yes") << 36 << kIdYes;
    QTest::newRow("No") << 36 << kIdNo;
  }
  // A click on a button ends the modal run with that button's id as the result.
  void ButtonGivesItsResult() {
    QFETCH(int, style);
    QFETCH(int, pressed);
    CPPMessageBoxTemplate box(nullptr, "Do you really want to exit the application?", style);
    const int result = RunWith(box, [pressed](CPPMessageBoxTemplate& shown) {
      QTest::mouseClick(shown.Button(pressed), Qt::LeftButton);
    });
    QCOMPARE(result, pressed);
  }

  void EnterPressesTheDefaultButton() {
    CPPMessageBoxTemplate box(nullptr, "Are you sure to stop the running process?", 36);
    const int result =
        RunWith(box, [](CPPMessageBoxTemplate& shown) { QTest::keyClick(&shown, Qt::Key_Return); });
    QCOMPARE(result, kIdYes);
  }

  // Escape and the close box end an OK box with kIdCancel, and do nothing
  // to a Yes/No box, which then still answers its buttons.
  void DismissalRules_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("use_escape");
    QTest::addColumn<int>("expected");
    QTest::newRow("notice, Escape") << 64 << true << kIdCancel;
    QTest::newRow("notice, close box") << 64 << false << kIdCancel;
    QTest::newRow("question, Escape refused") << 36 << true << kIdNo;
    QTest::newRow("question, close refused") << 36 << false << kIdNo;
  }
  // The visibility check runs right after Escape or close(), with no events in between. If the box
  // is still up, No is clicked so the modal run ends; without that click Run would never return.
  // still_up must then match the box's own lock flag.
  void DismissalRules() {
    QFETCH(int, style);
    QFETCH(bool, use_escape);
    CPPMessageBoxTemplate box(nullptr, "Do you really want to exit the application?", style);
    bool still_up = false;
    const int result = RunWith(box, [&still_up, use_escape](CPPMessageBoxTemplate& shown) {
      if (use_escape) {
        QTest::keyClick(&shown, Qt::Key_Escape);
      } else {
        shown.close();
      }
      still_up = shown.isVisible();
      if (still_up) QTest::mouseClick(shown.Button(kIdNo), Qt::LeftButton);
    });
    QTEST(result, "expected");
    QCOMPARE(still_up, box.IsDismissalLocked());
  }

  // The folder holds &, <, > and an apostrophe, so the test sees how they are escaped. The
  // accessible name turns <br> into a newline and drops the markup. The rendered href is
  // re-escaped inside double quotes: & becomes &amp;, < and > become &lt; and &gt;, and the
  // apostrophe stays as it is.
  void TextIsRenderedFromItsMarkup() {
    const QString folder = "/tmp/R&D <new>/o'neil";
    const QString text =
        "File(s) saving process has been completed.Saved file(s) location is:<br><a href='" +
        folder + "'>" + folder + "</a>";
    CPPMessageBoxTemplate box(nullptr, text, 64);
    QCOMPARE(box.TextLabel()->textFormat(), Qt::RichText);
    QCOMPARE(box.TextLabel()->accessibleName(),
             "File(s) saving process has been completed.Saved file(s) location is:\n" + folder);
    QVERIFY(box.TextLabel()->text().contains("<a href=\"/tmp/R&amp;D &lt;new&gt;/o'neil\">"));
  }

  // linkActivated is emitted directly rather than by a mouse click on the text. The box must still
  // be visible afterwards, and only the OK click ends it.
  void LinkOpensItsTargetAndKeepsTheBoxUp() {
    RecordingOpener opener;
    const QString folder = "/tmp/saved files";
    CPPMessageBoxTemplate box(nullptr, "Saved in:<br><a href='" + folder + "'>" + folder + "</a>",
                              64);
    bool still_up = false;
    const int result = RunWith(box, [&](CPPMessageBoxTemplate& shown) {
      emit shown.TextLabel()->linkActivated(folder);
      still_up = shown.isVisible();
      QTest::mouseClick(shown.Button(kIdOk), Qt::LeftButton);
    });
    QCOMPARE(opener.targets, QStringList{folder});
    QVERIFY(still_up);
    QCOMPARE(result, kIdOk);
  }

  // A screen reader finds the completion message's folder as a link and
  // follows it with its press action.
  void ReaderFollowsTheLinkOfTheMessage() {
    // The label's accessible interface exposes the folder as its single child link, with the
    // folder as both name and description. The press action is carried out later, inside the modal
    // loop, so QTRY_COMPARE waits for the opener before OK is clicked.
    RecordingOpener opener;
    const QString folder = "/tmp/saved files";
    CPPMessageBoxTemplate box(nullptr, "Saved in:<br><a href='" + folder + "'>" + folder + "</a>",
                              64);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(box.TextLabel());
    QVERIFY(label);
    QCOMPARE(label->childCount(), 1);
    QAccessibleInterface* link = label->child(0);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), folder);
    QCOMPARE(link->text(QAccessible::Description), folder);
    const int result = RunWith(box, [&](CPPMessageBoxTemplate& shown) {
      link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      QTRY_COMPARE(opener.targets, QStringList{folder});
      QTest::mouseClick(shown.Button(kIdOk), Qt::LeftButton);
    });
    QCOMPARE(result, kIdOk);
  }

  // ScriptedUserQuery hands out its answers in the order they were queued. While ScopedUserQuery
  // is alive, AppMessageBox goes to the script instead of showing a box, and the script records
  // each owner, text and style it is asked with.
  void GoesThroughTheSeam() {
    ScriptedUserQuery script;
    script.AnswerMessage(kIdNo);
    script.AnswerMessage(kIdOk);
    ScopedUserQuery installed(script);
    QWidget owner;
    QCOMPARE(AppMessageBox(nullptr, "Are you sure to stop the running process?", 36), kIdNo);
    QCOMPARE(AppMessageBox(&owner, "No file(s) selected to remove.", 64), kIdOk);
    const auto asked = script.Asked();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].text, QString("Are you sure to stop the running process?"));
    QCOMPARE(asked[0].style, 36);
    QCOMPARE(asked[1].owner, &owner);
    QCOMPARE(asked[1].style, 64);
  }

  // A null owner is replaced by the active window. qWaitForWindowActive is needed because
  // activation happens asynchronously.
  void NullOwnerIsTheActiveWindow() {
    ScriptedUserQuery script;
    script.AnswerMessage(kIdOk);
    ScopedUserQuery installed(script);
    QWidget frame;
    frame.show();
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    AppMessageBox(nullptr, "Please select a valid folder path.", 64);
    QCOMPARE(script.Asked().value(0).owner, &frame);
  }

  // From a job's thread the box comes up on the window thread, without an
  // owner and without modality: the job waits until it is answered, the
  // window meanwhile takes clicks (its Stop button, for one).
  void WorkerWaitsForTheAnswer() {
    // The timer polls the top-level widgets every 10 ms for a visible box. While the box is up,
    // result is still -1, which shows the job is blocked. The box is checked for having no parent,
    // living on the GUI thread and not being modal. Stop is clicked before Yes to show the window
    // still takes input. qWaitFor keeps events running, so the box can appear at all; result is
    // atomic because the worker writes it and the GUI thread reads it.
    QWidget window;
    QPushButton* stop = new QPushButton("Stop", &window);
    int stopClicks = 0;
    connect(stop, &QPushButton::clicked, this, [&stopClicks] { ++stopClicks; });
    window.show();
    std::atomic<int> result{-1};
    QThread* job = QThread::create([&result] {
      result = AppMessageBox(nullptr, "Are you sure to stop the running process?", 36);
    });
    int seen_while_up = 0;
    bool modal = true;
    bool had_owner = true;
    bool box_on_gui_thread = false;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
      CPPMessageBoxTemplate* box = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* candidate = qobject_cast<CPPMessageBoxTemplate*>(top);
        if (candidate != nullptr && candidate->isVisible()) box = candidate;
      }
      if (box == nullptr) return;
      answer.stop();
      seen_while_up = result;  // still unanswered: the job is blocked
      had_owner = box->parentWidget() != nullptr;
      box_on_gui_thread = box->thread() == QCoreApplication::instance()->thread();
      modal = box->isModal() || QApplication::activeModalWidget() != nullptr;
      QTest::mouseClick(stop, Qt::LeftButton);
      QTest::mouseClick(box->Button(kIdYes), Qt::LeftButton);
    });
    answer.start();
    job->start();
    QVERIFY(QTest::qWaitFor([job] { return job->isFinished(); }, 30000));
    delete job;
    QCOMPARE(seen_while_up, -1);
    QVERIFY(!had_owner);
    QVERIFY(box_on_gui_thread);
    QVERIFY(!modal);
    QCOMPARE(stopClicks, 1);
    QCOMPARE(result.load(), kIdYes);
  }

  // A scripted seam sees a worker's question on the window thread, too.
  void WorkerQuestionReachesTheSeamOnTheWindowThread() {
    // A question from a worker reaches the seam with a null owner and with kMbLeavesWindowUsable
    // added to its style: 36 becomes 36 | kMbLeavesWindowUsable.
    ScriptedUserQuery script;
    script.AnswerMessage(kIdYes);
    ScopedUserQuery installed(script);
    std::atomic<int> result{-1};
    QThread* job = QThread::create([&result] {
      result = AppMessageBox(nullptr, "Are you sure to stop the running process?", 36);
    });
    job->start();
    QVERIFY(QTest::qWaitFor([job] { return job->isFinished(); }, 30000));
    delete job;
    QCOMPARE(result.load(), kIdYes);
    QCOMPARE(script.Asked().value(0).owner, nullptr);
    QCOMPARE(script.Asked().value(0).style, 36 | kMbLeavesWindowUsable);
  }
};

QTEST_MAIN(AppMessageBoxTest)
#include "app_message_box_test.moc"
