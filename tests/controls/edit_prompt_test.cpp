// The prompting edit's state machine, and what it shows.
#include <QFocusEvent>
#include <QtTest>

#include "controls/edit_prompt.h"

using keelmend::CXEditPrompt;

namespace {

// The trailing space is part of the prompt text, as CaretStandsAfterThePrompt measures it.
const QString kDestinationPrompt =
    QStringLiteral("<Please enter valid path to save repaired Base file(s)> ");

// One step done to the edit, written as a short word:
//   "set:TEXT" (also "set:" for ""), "null", "prompt:TEXT", "key:NAME",
//   "click:left|middle|right", "focus", "base-set:TEXT", "restore".
void Apply(CXEditPrompt& edit, const QString& step) {
  // section(':', 1) takes the text between the first and a second colon, so texts used in the rows
  // hold no colon. Steps without a colon give a null string. A null text is ignored by SetText, as
  // the "null" row shows, so it is turned into an empty one.
  QString argument = step.section(':', 1);
  if (argument.isNull()) argument = QLatin1String("");  // "set:" sets "", not a null text
  if (step.startsWith("set:")) {
    // "<prompt>" stands for whatever prompt text the edit holds at that moment.
    edit.SetText(argument == "<prompt>" ? edit.GetPromptText() : argument);
  } else if (step == "null") {
    edit.SetText(QString());
  } else if (step.startsWith("prompt:")) {
    edit.SetPromptText(argument);
  } else if (step.startsWith("key:")) {
    // QKeySequence parses names such as "A" or "Right"; the first key and its modifiers are
    // clicked. With no Shift modifier, "A" types a lower-case "a".
    const QKeySequence key(argument);
    QTest::keyClick(&edit, Qt::Key(key[0].key()), key[0].keyboardModifiers());
  } else if (step == "key-shift") {
    QTest::keyClick(&edit, Qt::Key_Shift);
  } else if (step.startsWith("click:")) {
    const Qt::MouseButton button = argument == "left"     ? Qt::LeftButton
                                   : argument == "middle" ? Qt::MiddleButton
                                                          : Qt::RightButton;
    // (5, 5) lies inside the edit, which StateMachine sizes to 300 by 24 before any step.
    QTest::mouseClick(&edit, button, {}, QPoint(5, 5));
  } else if (step == "focus") {
    // The focus event is sent directly, so no window has to be shown or activated.
    QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&edit, &event);
  } else if (step.startsWith("base-set:")) {
    // Calling setText through a QLineEdit reference reaches the base class's own setText, not
    // SetText, and checks that this path also ends prompting.
    static_cast<QLineEdit&>(edit).setText(argument);
  } else if (step == "restore") {
    edit.RestorePrompt();
  } else {
    // QFAIL returns from Apply only; the test still ends as failed.
    QFAIL(qPrintable("unknown step " + step));
  }
}

}  // namespace

class EditPromptTest : public QObject {
  Q_OBJECT

 private slots:
  // shown_prompt is the prompt drawn now, and is empty whenever prompting has ended. text is what
  // the edit reports and stays empty while the prompt is shown.
  void StateMachine_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("prompting");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown_prompt");
    const QString standard = "<Enter text here>";
    QTest::newRow("fresh") << QStringList{} << true << "" << standard;
    QTest::newRow("empty text keeps the prompt") << QStringList{"set:"} << true << "" << standard;
    QTest::newRow("null text is ignored") << QStringList{"null"} << true << "" << standard;
    QTest::newRow("the prompt's own text keeps the prompt")
        << QStringList{"set:<prompt>"} << true << "" << standard;
    QTest::newRow("a path ends the prompt") << QStringList{"set:/srv/out"} << false << "/srv/out"
                                            << "";
    QTest::newRow("focus keeps the prompt") << QStringList{"focus"} << true << "" << standard;
    QTest::newRow("a typed letter replaces it") << QStringList{"focus", "key:A"} << false << "a"
                                                << "";
    QTest::newRow("any key ends it, even an arrow") << QStringList{"key:Right"} << false << ""
                                                    << "";
    QTest::newRow("a modifier alone ends it") << QStringList{"key-shift"} << false << ""
                                              << "";
    QTest::newRow("left click ends it") << QStringList{"click:left"} << false << ""
                                        << "";
    QTest::newRow("middle click ends it") << QStringList{"click:middle"} << false << ""
                                          << "";
    QTest::newRow("right click ends it") << QStringList{"click:right"} << false << ""
                                         << "";
    QTest::newRow("clearing later does not bring it back")
        << QStringList{"set:/srv/out", "set:"} << false << ""
        << "";
    QTest::newRow("the prompt's text is plain text once ended")
        << QStringList{"click:left", "set:<prompt>"} << false << standard << "";
    QTest::newRow("a new prompt while prompting shows")
        << QStringList{"prompt:" + kDestinationPrompt} << true << "" << kDestinationPrompt;
    QTest::newRow("an empty prompt ends prompting") << QStringList{"prompt:"} << false << ""
                                                    << "";
    QTest::newRow("a new prompt after the end stays hidden")
        << QStringList{"key:Right", "prompt:<Folder>"} << false << ""
        << "";
    QTest::newRow("text through the base class ends it")
        << QStringList{"base-set:/srv/out"} << false << "/srv/out"
        << "";
    QTest::newRow("restore brings it back")
        << QStringList{"set:/srv/out", "restore"} << true << "" << standard;
    QTest::newRow("restore without a prompt does nothing")
        << QStringList{"prompt:", "set:x", "restore"} << false << "x"
        << "";
  }
  // The text is read both through the derived edit and through QLineEdit, and both must give the
  // expected value, so a prompt never leaks out through the base class.
  void StateMachine() {
    QFETCH(QStringList, steps);
    CXEditPrompt edit;
    edit.resize(300, 24);
    for (const QString& step : steps) Apply(edit, step);
    QTEST(edit.IsPrompting(), "prompting");
    QTEST(edit.text(), "text");
    QTEST(static_cast<QLineEdit&>(edit).text(), "text");
    QTEST(edit.ShownPrompt(), "shown_prompt");
  }

  // A destination that still shows its prompt reads as empty, however read.
  void PromptReadsAsEmpty() {
    // Reading through the meta-object's text property must also give an empty string while the
    // prompt shows.
    CXEditPrompt edit;
    edit.SetPromptText(kDestinationPrompt);
    QCOMPARE(edit.GetText(), QString());
    QCOMPARE(static_cast<QLineEdit&>(edit).text(), QString());
    QCOMPARE(edit.property("text").toString(), QString());
    QVERIFY(edit.GetText().isEmpty());
  }

  // Every pixel is compared with the placeholder grey (119, 121, 118). The grey must appear while
  // the prompt shows and must be gone once a path is set.
  void PromptIsGreyAndPathIsNot() {
    CXEditPrompt edit;
    edit.resize(300, 26);
    edit.SetPromptText(kDestinationPrompt);
    QCOMPARE(edit.palette().color(QPalette::PlaceholderText), QColor(119, 121, 118));
    auto has_grey = [&edit] {
      const QImage image = edit.grab().toImage().convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (QColor(image.pixel(x, y)) == QColor(119, 121, 118)) return true;
        }
      }
      return false;
    };
    QVERIFY(has_grey());
    edit.SetText("/srv/out");
    QVERIFY(!has_grey());
  }

  // Disabled during a job, the edit keeps the base colour of the window,
  // also after the program's look changes the palette.
  void DisabledKeepsTheBaseColour() {
    // The disabled base colour must equal the active one when the edit is made. It must still
    // equal it after the parent sets a different disabled base, whose palette then reaches the
    // child. The placeholder grey must survive that change too.
    QWidget parent;
    CXEditPrompt* edit = new CXEditPrompt(&parent);
    edit->setEnabled(false);
    QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base),
             edit->palette().color(QPalette::Active, QPalette::Base));
    QPalette look = parent.palette();
    look.setColor(QPalette::Base, QColor(250, 240, 200));
    look.setColor(QPalette::Disabled, QPalette::Base, QColor(120, 120, 120));
    parent.setPalette(look);
    QCOMPARE(edit->palette().color(QPalette::Active, QPalette::Base), QColor(250, 240, 200));
    QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(250, 240, 200));
    QCOMPARE(edit->palette().color(QPalette::PlaceholderText), QColor(119, 121, 118));
  }

  // With the focus the prompt stays and the caret stands right after it;
  // the first key removes the prompt and the text starts at the left.
  void CaretStandsAfterThePrompt() {
    // The caret's x is the centre of the input method's cursor rectangle. While prompting it must
    // stand at or beyond the prompt's full width; after typing X the text is "x" and the caret
    // sits within the first quarter of that width.
    QWidget window;
    CXEditPrompt* edit = new CXEditPrompt(&window);
    edit->setGeometry(0, 0, 400, 26);
    edit->SetPromptText(kDestinationPrompt);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    auto caret = [edit] {
      return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int promptWidth = edit->fontMetrics().horizontalAdvance(kDestinationPrompt);
    QVERIFY2(caret() >= promptWidth, qPrintable(QString::number(caret())));
    QVERIFY(edit->IsPrompting());
    QTest::keyClick(edit, Qt::Key_X);
    QCOMPARE(edit->GetText(), QStringLiteral("x"));
    QVERIFY2(caret() < promptWidth / 4, qPrintable(QString::number(caret())));
  }

  // While no name has been set, the accessible name follows the prompt text. Once a name is set
  // explicitly, a later prompt leaves it as it is.
  void AccessibleNameFollowsThePrompt() {
    CXEditPrompt edit;
    edit.SetPromptText(kDestinationPrompt);
    QCOMPARE(edit.accessibleName(), kDestinationPrompt);
    edit.setAccessibleName("Destination folder");
    edit.SetPromptText("<Folder>");
    QCOMPARE(edit.accessibleName(), QString("Destination folder"));
  }
};

QTEST_MAIN(EditPromptTest)
#include "edit_prompt_test.moc"
