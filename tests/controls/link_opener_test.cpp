// What a link target stands for, and the opener the links go through.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "controls/link_opener.h"

using namespace keelmend;

class LinkOpenerTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs a target string with the URL the opener would hand to the desktop.
  void UrlForTarget_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("web") << "https://vantrelworks.example/keelmend"
                         << QUrl("https://vantrelworks.example/keelmend");
    QTest::newRow("plain http") << "http://x.example" << QUrl("http://x.example");
    QTest::newRow("mail") << "mailto:support@vantrelworks.example"
                          << QUrl("mailto:support@vantrelworks.example");
    // The scheme is matched in any case and comes out lowercase.
    QTest::newRow("mail, any case")
        << "MAILTO:sales@vantrelworks.example" << QUrl("mailto:sales@vantrelworks.example");
    // A target starting with www and no scheme is given http.
    QTest::newRow("www without scheme")
        << "www.vantrelworks.example" << QUrl("http://www.vantrelworks.example");
    // Paths become file URLs through QUrl::fromLocalFile, so blanks are encoded rather than
    // breaking the URL.
    QTest::newRow("folder with blanks")
        << "/tmp/saved files" << QUrl::fromLocalFile("/tmp/saved files");
    // Characters such as &, <, > and # in a path stay part of the file name and are not read as a
    // query or fragment.
    QTest::newRow("folder with markup characters")
        << "/tmp/R&D <1>/o'neil#2" << QUrl::fromLocalFile("/tmp/R&D <1>/o'neil#2");
    // A relative path is resolved against the current working directory.
    QTest::newRow("relative path")
        << "out" << QUrl::fromLocalFile(QDir::current().absoluteFilePath("out"));
    // An empty target gives an empty QUrl.
    QTest::newRow("empty") << "" << QUrl();
  }
  void UrlForTarget() {
    QFETCH(QString, target);
    QTEST(UrlForLinkTarget(target), "url");
  }

  // Converting back with toLocalFile gives the exact path, markup characters and all.
  void LocalPathRoundTrips() {
    const QString folder = "/tmp/R&D <1>/o'neil#2";
    QCOMPARE(UrlForLinkTarget(folder).toLocalFile(), folder);
  }

  // Missing files and folders fail without asking the desktop.
  void MissingLocalTargets() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing file in a folder that exists is reported as file not found.
    QCOMPARE(OpenWithDesktop(dir.filePath("missing.odb")), kOpenFileNotFound);
    // When the folder holding the file is missing too, the result is path not found instead.
    QCOMPARE(OpenWithDesktop(dir.filePath("gone/missing.odb")), kOpenPathNotFound);
    // An empty target counts as a missing file.
    QCOMPARE(OpenWithDesktop(""), kOpenFileNotFound);
    QVERIFY(!OpenSucceeded(kOpenFileNotFound));
    QVERIFY(OpenSucceeded(kOpenSucceeded));
  }

  // SetLinkOpener returns the opener it replaces; here the default opener is swapped for a fake
  // and then the desktop is restored.
  void InstalledOpenerIsUsedAndRestored() {
    QStringList opened;
    LinkOpener previous = SetLinkOpener([&opened](const QString& target) {
      opened << target;
      return 26;
    });
    // A default opener is installed before any test replaces it, so the returned function is
    // non-empty.
    QVERIFY(previous);
    QCOMPARE(OpenLinkTarget("mailto:support@vantrelworks.example"), 26);
    QCOMPARE(opened, QStringList{"mailto:support@vantrelworks.example"});
    // Installing an empty function brings back the desktop opener, and the call returns the fake
    // just removed.
    LinkOpener mine = SetLinkOpener({});  // back to the desktop
    QVERIFY(mine);
    // This fails on the missing folder before the desktop is involved, and the fake's list stays
    // at one entry.
    QCOMPARE(OpenLinkTarget("/nonexistent-keelmend-folder/x"), kOpenPathNotFound);
    QCOMPARE(opened.size(), 1);
  }
};

QTEST_MAIN(LinkOpenerTest)
#include "link_opener_test.moc"
