// The About box: its texts, its links and the keys it ignores.
#include <QPushButton>
#include <QtTest>

#include "controls/hyperlink.h"
#include "controls/transparent_static.h"
#include "shell/about_dlg.h"
#include "shell_test_support.h"

using namespace keelmend;

// Each slot builds its own CAboutDlg, so no state carries over between tests; a slot with a _data
// partner runs once for each row that partner adds.
class AboutDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void textsAndCaption() {
    CAboutDlg about;
    // The version line carries the major and minor number of the build's
    // version, the one the command-line tool and the package report.
    const QStringList version = QStringLiteral(KEELMEND_VERSION).split(u'.');
    // Checked before indexing, so a version with no dot fails here instead of reading past the
    // list.
    QVERIFY(version.size() >= 2);
    const QString line = QStringLiteral("VantrelWorks Keelmend v%1.%2").arg(version[0], version[1]);
    QCOMPARE(about.windowTitle(), QStringLiteral("About ") + line);
    QCOMPARE(about.VersionLabel()->text(), line);
    QVERIFY(about.VersionLabel()->font().bold());
    QCOMPARE(about.SoftwareLabel()->text(), QStringLiteral("VantrelWorks Keelmend Software"));
    QVERIFY(!about.RightsLabel()->text().isEmpty());
    QCOMPARE(about.OkButton()->text(), QStringLiteral("OK"));
    QVERIFY(!about.OkButton()->icon().isNull());
  }

  void textsFitTheirLabels() {
    CAboutDlg about;
    about.show();
    // The box is shown and exposed first, so widths and geometry are checked after layout.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    for (QLabel* label :
         {static_cast<QLabel*>(about.VersionLabel()), static_cast<QLabel*>(about.RightsLabel()),
          static_cast<QLabel*>(about.SoftwareLabel())}) {
      // Text wider than its label counts as clipped; on failure the label's text is printed.
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
               qPrintable(label->text()));
      QVERIFY(about.rect().contains(label->geometry()));
    }
  }

  void linksAreUnderlinedFromTheStartAndOpenTheirTargets_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    // The which column indexes the web, support and sales links in that order; the e-mail links
    // show the bare address but target it with a mailto: prefix.
    QTest::newRow("web site") << 0 << "https://vantrelworks.example/keelmend"
                              << "https://vantrelworks.example/keelmend";
    QTest::newRow("support") << 1 << "support@vantrelworks.example"
                             << "mailto:support@vantrelworks.example";
    QTest::newRow("sales") << 2 << "sales@vantrelworks.example"
                           << "mailto:sales@vantrelworks.example";
  }
  void linksAreUnderlinedFromTheStartAndOpenTheirTargets() {
    QFETCH(int, which);
    QFETCH(QString, text);
    QFETCH(QString, target);
    test::RecordedLinks links;
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    CHyperLink* link =
        QList<CHyperLink*>{about.WebLink(), about.SupportLink(), about.SalesLink()}[which];
    QCOMPARE(link->text(), text);
    QCOMPARE(link->GetLinkTarget(), target);
    // Always-underlined means the underline shows before any hover, which IsUnderlined confirms.
    QCOMPARE(link->GetUnderlineMode(), int(CHyperLink::kUnderlineAlways));
    QVERIFY(link->IsUnderlined());
    QVERIFY(about.rect().contains(link->geometry()));
    // The click lands three pixels from the link's left edge at half its height, e.g. (3, 10) for
    // a 20-pixel link.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));
    // One click must open exactly one target, the row's target.
    QCOMPARE(links.Opened(), QStringList{target});
    QVERIFY(link->GetVisited());
    QVERIFY(about.isVisible());
  }

  // Neither Enter nor Escape closes the box or acts on the focused control.
  void enterAndEscapeDoNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    // Three keys times three focus targets give nine rows, named like "Escape on OK".
    for (const auto& [name, key] :
         {std::pair{"Enter", Qt::Key_Enter}, std::pair{"Return", Qt::Key_Return},
          std::pair{"Escape", Qt::Key_Escape}}) {
      QTest::newRow(QByteArray(name) + " on the box") << int(key) << "box";
      QTest::newRow(QByteArray(name) + " on OK") << int(key) << "ok";
      QTest::newRow(QByteArray(name) + " on a link") << int(key) << "link";
    }
  }
  void enterAndEscapeDoNothing() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    test::RecordedLinks links;
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Any focus value other than "ok" or "link" sends the key to the box itself.
    QWidget* target = focus == "ok"     ? static_cast<QWidget*>(about.OkButton())
                      : focus == "link" ? static_cast<QWidget*>(about.WebLink())
                                        : static_cast<QWidget*>(&about);
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY(about.isVisible());
    // QDialog::Rejected is also 0, so the visibility check is what rules out a rejecting close.
    QCOMPARE(about.result(), 0);
    QVERIFY(links.Opened().isEmpty());
  }

  void okAndSpaceClose_data() {
    QTest::addColumn<bool>("space");
    QTest::newRow("click") << false;
    QTest::newRow("space on OK") << true;
  }
  void okAndSpaceClose() {
    QFETCH(bool, space);
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    if (space) {
      // Focus goes to OK first, as when a user tabs to it before pressing Space.
      about.OkButton()->setFocus();
      QTest::keyClick(about.OkButton(), Qt::Key_Space);
    } else {
      QTest::mouseClick(about.OkButton(), Qt::LeftButton);
    }
    QVERIFY(!about.isVisible());
    // Both ways must close the box as accepted.
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }

  void everyControlHasAnAccessibleName() {
    CAboutDlg about;
    QVERIFY(!about.accessibleName().isEmpty());
    // findChildren searches all descendants, so nested widgets need names too; a failure prints
    // the widget's class name.
    for (QWidget* child : about.findChildren<QWidget*>())
      QVERIFY2(!child->accessibleName().isEmpty(), child->metaObject()->className());
  }
};

// QTEST_MAIN runs every private slot; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(AboutDlgTest)
#include "shell_about_dlg_test.moc"
