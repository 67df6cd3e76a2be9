// What a screen reader gets from the self-drawn controls: the progress bar's
// value and text, the partial position that moves the bar within a step, a
// readout widget's text, and the hyperlink as a link that a press follows.
// (Change events reach a reader only through a platform bridge; the
// accessibility-bus script test hears them.)
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QtTest>

#include "controls/accessible_readout.h"
#include "controls/est_progress_ctrl.h"
#include "controls/hyperlink.h"
#include "controls/link_opener.h"

using namespace keelmend;

namespace {

QString FullText(QAccessibleInterface* iface) {
  QAccessibleTextInterface* text = iface->textInterface();
  return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

class Readout final : public QWidget, public AccessibleReadout {
 public:
  QString shown;
  Readout() {
    InstallAccessibleInterfaces();
    setAccessibleName(QStringLiteral("Panel"));
  }
  QString ReadoutText() const override { return shown; }
};

}  // namespace

class AccessibleReadoutTest : public QObject {
  Q_OBJECT

 private:
  QDateTime now_{QDate(2026, 3, 10), QTime(14, 0, 0)};

 private slots:
  // The bar is a progress bar whose value is its position and whose text is
  // what it draws.
  void progressBarExposesValueAndText() {
    CEstProgressCtrl bar;
    bar.SetClock([this] { return now_; });
    bar.ResetEstimate();
    bar.SetRange(8);
    bar.SetPos(0);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Progress"));
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 8);
    QCOMPARE(value->currentValue().toDouble(), 0.0);
    QCOMPARE(FullText(iface), QString());  // no estimate yet

    bar.SetPos(1);
    bar.UpdateEstimate();  // as a repaint does: the run starts at 14:00:00
    now_ = now_.addSecs(10);
    bar.SetPos(2);
    const QString expected = QStringLiteral("25.00% complete. Estimated completion: %1")
                                 .arg(TimeOfDayText(QTime(14, 0, 40), QLocale()));
    QCOMPARE(FullText(iface), expected);
    QCOMPARE(iface->text(QAccessible::Description), expected);
    QCOMPARE(iface->text(QAccessible::Value), expected);
    QCOMPARE(value->currentValue().toDouble(), 2.0);
    QVERIFY(iface->state().readOnly);
  }

  // The partial position between whole steps: clamped, never back within a
  // step, dropped by the next whole step; the fraction follows it.
  void partialPosition_data() {
    QTest::addColumn<int>("pos");
    QTest::addColumn<QList<double>>("partials");
    QTest::addColumn<double>("position");
    QTest::newRow("within the step") << 2 << QList<double>{2.25, 2.5} << 2.5;
    QTest::newRow("below the step: the step") << 2 << QList<double>{1.5} << 2.0;
    QTest::newRow("above the range: the range") << 2 << QList<double>{9.0} << 4.0;
    QTest::newRow("never back within a step") << 1 << QList<double>{1.75, 1.25} << 1.75;
    QTest::newRow("not a number: ignored") << 1 << QList<double>{1.5, qQNaN()} << 1.5;
  }
  void partialPosition() {
    QFETCH(int, pos);
    QFETCH(QList<double>, partials);
    QFETCH(double, position);
    CEstProgressCtrl bar;
    bar.SetRange(4);
    bar.SetPos(pos);
    for (double p : partials) bar.SetPartialPos(p);
    QCOMPARE(bar.Pos(), pos);
    QCOMPARE(bar.Position(), position);
    QCOMPARE(bar.Fraction(), position / 4.0);
    bar.SetPos(pos);
    QCOMPARE(bar.Position(), static_cast<double>(pos));
    bar.SetPartialPos(position);
    bar.SetRange(4);
    QCOMPARE(bar.Position(), static_cast<double>(pos));
  }

  // The percentage moves with the partial position.
  void partialPositionMovesThePercentage() {
    CEstProgressCtrl bar;
    bar.SetClock([this] { return now_; });
    bar.ResetEstimate();
    bar.SetRange(4);
    bar.SetPos(1);
    bar.SetPartialPos(1.5);
    QVERIFY(bar.ReadoutText().startsWith(QStringLiteral("37.50% complete.")));
  }

  // Any widget with a readout: static text named as before, its readout as
  // text and description.
  void readoutWidget() {
    Readout panel;
    panel.shown = QStringLiteral("Select .odb file(s) to see preview");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&panel);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Panel"));
    QCOMPARE(iface->text(QAccessible::Description), panel.shown);
    QCOMPARE(FullText(iface), panel.shown);
    QAccessibleTextInterface* text = iface->textInterface();
    QCOMPARE(text->text(7, 11), QStringLiteral(".odb"));
    QCOMPARE(text->text(-3, 500), panel.shown);
    QCOMPARE(text->selectionCount(), 0);
  }

  // The hyperlink is a link: its text as name, its target as description,
  // and a press action that follows it (after the reader's call returns).
  void hyperlinkIsAFollowableLink() {
    QStringList opened;
    const LinkOpener previous = SetLinkOpener([&opened](const QString& target) {
      opened << target;
      return kOpenSucceeded;
    });
    CHyperLink link(QStringLiteral("Product web page"),
                    QStringLiteral("https://example.org/keelmend"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&link);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Product web page"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("https://example.org/keelmend"));
    QVERIFY(iface->state().linked);
    QVERIFY(!iface->state().traversed);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(opened.isEmpty());  // not inside the reader's call
    QTRY_COMPARE(opened, QStringList{QStringLiteral("https://example.org/keelmend")});
    QVERIFY(iface->state().traversed);
    actions->doAction(QAccessibleActionInterface::setFocusAction());
    QCoreApplication::processEvents();
    QCOMPARE(opened.size(), 1);  // focusing does not follow the link
    SetLinkOpener(previous);
  }

  // A rich-text label marked for it has its links as children: one per
  // link (pieces of one link joined), pressing one activates the label's link.
  void labelLinksAreChildLinks() {
    InstallAccessibleInterfaces();
    QLabel label;
    label.setProperty(kLinksAsChildren, true);
    label.setTextFormat(Qt::RichText);
    label.setText(
        QStringLiteral("Saved in <a href=\"/srv/out\">/srv/<b>out</b></a>; see "
                       "<a href=\"https://example.org/help\">help</a>."));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(iface);
    QCOMPARE(iface->childCount(), 2);
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("/srv/out"), QStringLiteral("/srv/out")},
        {QStringLiteral("help"), QStringLiteral("https://example.org/help")}};
    for (int i = 0; i < 2; ++i) {
      QAccessibleInterface* link = iface->child(i);
      QVERIFY(link);
      QCOMPARE(link->role(), QAccessible::Link);
      QCOMPARE(link->text(QAccessible::Name), expected[i].first);
      QCOMPARE(link->text(QAccessible::Description), expected[i].second);
      QCOMPARE(link->parent(), iface);
      QCOMPARE(iface->indexOfChild(link), i);
    }
    // A new text brings its own links.
    label.setText(QStringLiteral("<a href=\"mailto:a@b.example\">a@b.example</a>"));
    QCOMPARE(iface->childCount(), 1);
    QCOMPARE(iface->child(0)->text(QAccessible::Description), QStringLiteral("mailto:a@b.example"));
    QSignalSpy activated(&label, &QLabel::linkActivated);
    iface->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("mailto:a@b.example"));

    QLabel plain(QStringLiteral("<a href=\"x\">x</a>"));  // not marked: no children
    QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->childCount(), 0);
  }
};

QTEST_MAIN(AccessibleReadoutTest)
#include "accessible_readout_test.moc"
