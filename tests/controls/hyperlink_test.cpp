// The hyperlink: text and target, colour and underline states, opening its
// target, and the report when that fails.
#include <QEnterEvent>
#include <QtTest>

#include "controls/hyperlink.h"
#include "controls/link_opener.h"
#include "controls/scripted_user_query.h"

using namespace keelmend;

namespace {

// Answers every target with `result` and records what was opened.
struct FakeOpener {
  // The value every open returns; tests change it between clicks to switch between success and
  // failure.
  int result = kOpenSucceeded;
  QStringList opened;
  // SetLinkOpener hands back the opener it replaces; keeping it lets the destructor put it back.
  LinkOpener previous;
  FakeOpener() {
    // The lambda captures this, so the FakeOpener must stay where it was built while it is
    // installed.
    previous = SetLinkOpener([this](const QString& target) {
      opened << target;
      return result;
    });
  }
  // Restoring the previous opener keeps a fake from leaking into later tests.
  ~FakeOpener() { SetLinkOpener(previous); }
};

void Enter(CHyperLink& link) {
  // The local, scene and global positions are all set to the same point inside the link; sending
  // the event directly avoids moving a real cursor.
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(&link, &event);
}

// A bare Leave event is enough to clear the hover state.
void Leave(CHyperLink& link) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(&link, &event);
}

}  // namespace

class HyperlinkTest : public QObject {
  Q_OBJECT

 private slots:
  void TextAndTarget_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("opens");
    // When the text is empty, the target is shown as the text.
    QTest::newRow("empty text shows the target") << ""
                                                 << "mailto:support@vantrelworks.example"
                                                 << "mailto:support@vantrelworks.example"
                                                 << "mailto:support@vantrelworks.example";
    // When the target is empty, the text doubles as the target.
    QTest::newRow("empty target is the text") << "www.vantrelworks.example"
                                              << ""
                                              << "www.vantrelworks.example"
                                              << "www.vantrelworks.example";
    QTest::newRow("both given") << "Home page"
                                << "https://vantrelworks.example"
                                << "Home page"
                                << "https://vantrelworks.example";
  }
  void TextAndTarget() {
    QFETCH(QString, text);
    QFETCH(QString, target);
    CHyperLink link(text, target);
    // The link is polished before reading its cursor and other looks, so anything set at polish
    // time is in place.
    link.ensurePolished();
    QTEST(link.text(), "shown");
    QTEST(link.GetLinkTarget(), "opens");
    // The tooltip always shows the target that a click would open, not the shown text.
    QTEST(link.toolTip(), "opens");
    // The accessible name follows the shown text.
    QTEST(link.accessibleName(), "shown");
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
  }

  void TargetSetLaterFillsAnEmptyText() {
    CHyperLink link;
    // A link made with no text takes its text from a target set later.
    link.SetLinkTarget("mailto:sales@vantrelworks.example");
    QCOMPARE(link.text(), QString("mailto:sales@vantrelworks.example"));
    QCOMPARE(link.toolTip(), QString("mailto:sales@vantrelworks.example"));
  }

  // Colour and underline through enter and leave, for each underline mode.
  void HoverLook_data() {
    // The mode is stored as a plain int, so a value outside the named modes can be passed as well.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("underlined_at_rest");
    QTest::addColumn<bool>("underlined_hovered");
    QTest::newRow("while hovered") << int(CHyperLink::kUnderlineHover) << false << true;
    QTest::newRow("always") << int(CHyperLink::kUnderlineAlways) << true << true;
    QTest::newRow("never") << int(CHyperLink::kUnderlineNever) << false << false;
    // An unknown mode value behaves like never underlining.
    QTest::newRow("other values: never") << 7 << false << false;
  }
  void HoverLook() {
    QFETCH(int, mode);
    QFETCH(bool, underlined_at_rest);
    QFETCH(bool, underlined_hovered);
    CHyperLink link("Home page", "https://vantrelworks.example");
    link.SetUnderlineMode(mode);
    // Unvisited and not hovered, the link is drawn in 0,0,238.
    QCOMPARE(link.CurrentColour(), QColor(0, 0, 238));
    QCOMPARE(link.font().underline(), underlined_at_rest);

    Enter(link);
    QVERIFY(link.IsHovered());
    QCOMPARE(link.CurrentColour(), QColor(255, 0, 0));
    // The hover colour is also written into the palette's WindowText, which is what the label
    // paints with.
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(link.font().underline(), underlined_hovered);

    Leave(link);
    QVERIFY(!link.IsHovered());
    // Leaving restores the unvisited colour, since the link has not been opened.
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(0, 0, 238));
    QCOMPARE(link.font().underline(), underlined_at_rest);
  }

  void SuccessfulClickTurnsItVisited() {
    FakeOpener opener;
    // The script has no answers, so any question asked would show up in Asked(), which the test
    // checks is empty.
    ScriptedUserQuery script;  // nothing may be asked
    ScopedUserQuery installed(script);
    CHyperLink link("", "mailto:support@vantrelworks.example");
    link.resize(200, 20);
    QSignalSpy opened(&link, &CHyperLink::LinkOpened);
    Enter(link);
    // The link is entered first so the test can show that a click also clears the hover state.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(opener.opened, QStringList{"mailto:support@vantrelworks.example"});
    QVERIFY(link.GetVisited());
    QVERIFY(!link.IsHovered());
    // A visited link is drawn in 85,26,139, and that colour wins over the hover colour once
    // hovering has ended.
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(85, 26, 139));
    QCOMPARE(opened.size(), 1);
    // The second argument of the first LinkOpened emission is true because the open succeeded.
    QCOMPARE(opened[0][1].toBool(), true);
    QVERIFY(script.Asked().isEmpty());
  }

  void FailedClickReportsAndShowsUnvisited() {
    FakeOpener opener;
    // Any result other than kOpenSucceeded counts as a failure; 26 is used because its error text
    // is checked below.
    opener.result = 26;
    ScriptedUserQuery script;
    script.AnswerMessage(kIdOk);
    ScopedUserQuery installed(script);
    QWidget about;
    // The link is a child of about, which deletes it, and about is the expected owner of the error
    // message.
    auto* link = new CHyperLink("Home page", "https://vantrelworks.example", &about);
    link->SetVisited(true);  // visited before: a failure clears it
    // Activate opens the link directly, without a mouse, and returns whether the open succeeded.
    QVERIFY(!link->Activate());
    QVERIFY(!link->GetVisited());
    QCOMPARE(link->CurrentColour(), QColor(0, 0, 238));
    const auto asked = script.Asked();
    QCOMPARE(asked.size(), 1);
    // The report is the fixed heading, a blank line, then the text for code 26, including its
    // trailing blank.
    QCOMPARE(asked[0].text, QString("Unable to open hyperlink:\n\nA sharing violation occurred. "));
    QCOMPARE(asked[0].kind, ScriptedUserQuery::Kind::kSystemMessage);
    // The style is split with masks: the icon bits must give the exclamation icon and the button
    // bits a lone OK button.
    QCOMPARE(asked[0].style & kMbIconMask, kMbIconExclamation);
    QCOMPARE(asked[0].style & kMbButtonMask, kMbOk);
    QCOMPARE(asked[0].owner, &about);
    // The link stays usable.
    opener.result = kOpenSucceeded;
    // After a failure the link still opens, and a success marks it visited again.
    QVERIFY(link->Activate());
    QVERIFY(link->GetVisited());
  }

  // Both Return and Space open the link, one open each, for a total of two.
  void KeyboardOpensIt() {
    FakeOpener opener;
    CHyperLink link("Home page", "https://vantrelworks.example");
    QTest::keyClick(&link, Qt::Key_Return);
    QTest::keyClick(&link, Qt::Key_Space);
    QCOMPARE(opener.opened.size(), 2);
  }

  void OtherButtonsDoNotOpen() {
    FakeOpener opener;
    CHyperLink link("Home page", "https://vantrelworks.example");
    // A right click reaches the link but opens nothing.
    QTest::mouseClick(&link, Qt::RightButton, {}, QPoint(3, 3));
    QVERIFY(opener.opened.isEmpty());
  }

  void ErrorText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
    QTest::newRow("2") << 2 << "The specified file was not found.";
    QTest::newRow("3") << 3 << "The specified path was not found.";
    // The trailing blank is part of this message, and the exact comparison checks it.
    QTest::newRow("26") << 26 << "A sharing violation occurred. ";
    QTest::newRow("30") << 30
                        << "The DDE transaction could not\nbe completed because other DDE "
                           "transactions\nwere being processed.";
    QTest::newRow("31") << 31
                        << "There is no application associated\nwith the given filename extension.";
    QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
    QTest::newRow("unknown") << 99 << "Unknown Error (99) occurred.";
    // Code 1 has no message of its own even though 0 and 2 do, so it falls to the unknown form
    // with the number in brackets.
    QTest::newRow("unknown 1") << 1 << "Unknown Error (1) occurred.";
  }
  void ErrorText() {
    QFETCH(int, code);
    QFETCH(QString, message);
    // Every message, known or unknown, is preceded by the same heading and blank line.
    QCOMPARE(HyperlinkErrorText(code), "Unable to open hyperlink:\n\n" + message);
  }

  // Resizing to the text keeps the edge the alignment names.
  void FitsItsText_data() {
    // Alignment is carried as an int in the data table and turned back into Qt::Alignment in the
    // test.
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("kept");
    QTest::newRow("left") << int(Qt::AlignLeft | Qt::AlignTop) << "left";
    QTest::newRow("centred") << int(Qt::AlignHCenter | Qt::AlignTop) << "centre";
    QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignTop) << "right";
    QTest::newRow("vertically centred") << int(Qt::AlignLeft | Qt::AlignVCenter) << "middle";
  }
  void FitsItsText() {
    QFETCH(int, alignment);
    QFETCH(QString, kept);
    QWidget parent;
    parent.resize(600, 300);
    auto* link = new CHyperLink("x", "", &parent);
    link->setAlignment(Qt::Alignment(alignment));
    // The 60-pixel height is far taller than a line of text, so fitting must shrink it while
    // keeping the aligned edge or centre.
    link->setGeometry(200, 100, 40, 60);
    const QRect before = link->geometry();
    // Changing the text is what triggers the resize to fit the new text.
    link->SetLinkText("support@vantrelworks.example");
    const QRect after = link->geometry();
    QVERIFY(after.width() > before.width());
    // The fitted height is exactly one line of the link's font.
    QCOMPARE(after.height(), link->fontMetrics().height());
    if (kept == "left") QCOMPARE(after.left(), before.left());
    if (kept == "right") QCOMPARE(after.right(), before.right());
    // A tolerance of one pixel allows for halving an odd difference in width.
    if (kept == "centre") QVERIFY(qAbs(after.center().x() - before.center().x()) <= 1);
    // For example, rows 100 to 159 have centre row 129; with a 16-pixel font the fitted rect spans
    // rows 122 to 137, whose centre is also 129.
    if (kept == "middle") QVERIFY(qAbs(after.center().y() - before.center().y()) <= 1);
    // Any alignment other than vertical centring keeps the top edge where it was.
    if (kept != "middle") QCOMPARE(after.top(), before.top());
  }

  void NoFittingWhenTurnedOff() {
    QWidget parent;
    auto* link = new CHyperLink("x", "", &parent);
    // With fitting turned off, the geometry set by hand survives a text change unchanged.
    link->SetAutoSize(false);
    link->setGeometry(10, 10, 40, 60);
    link->SetLinkText("support@vantrelworks.example");
    QCOMPARE(link->geometry(), QRect(10, 10, 40, 60));
  }
};

QTEST_MAIN(HyperlinkTest)
#include "hyperlink_test.moc"
