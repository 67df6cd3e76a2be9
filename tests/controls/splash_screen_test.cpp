// The splash screen: its shape, its window kind, placement, focus, and how
// it goes away.
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include "controls/artwork.h"
#include "controls/splash_screen.h"

using keelmend::CSplashScreenEx;
using keelmend::DrawSplashPicture;
using keelmend::kSplashKeyColour;

namespace {

// Lets deleteLater() take effect.
void FlushDeletes() {
  // Delivering the posted DeferredDelete events directly is what runs pending deleteLater() calls
  // here; processEvents() then handles whatever the deletions posted in turn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Builds a picture from rows of characters: '#' a picture pixel, '.' key.
QImage Picture(const QStringList& rows) {
  // Width comes from the first row, so rows must be non-empty and every row at least that long.
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Format_RGB32 keeps every pixel opaque, so a '.' pixel equals kSplashKeyColour.rgb()
      // exactly; the '#' colour only has to differ from the key.
      image.setPixel(x, y, rows[y][x] == u'#' ? qRgb(10, 40, 80) : kSplashKeyColour.rgb());
    }
  }
  return image;
}

// The splash has no parent, so it is its own top-level window; each test either deletes it or
// leaves it to its timeout.
CSplashScreenEx* MakeSplash(int style = CSplashScreenEx::kProgramStyle) {
  auto* splash = new CSplashScreenEx;
  splash->CreateSplash(nullptr, style);
  return splash;
}

}  // namespace

class SplashScreenTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows cover a run inside a row with key gaps on both sides, a run ending at the right edge,
  // rows with no key at all, and one lone pixel.
  void RegionCoversTheNonKeyPixels_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("runs with gaps") << QStringList{"#..#", ".##.", "...."};
    QTest::newRow("run reaching the right edge") << QStringList{"..##", "###."};
    QTest::newRow("full rows") << QStringList{"###", "###"};
    QTest::newRow("single pixel") << QStringList{"...", ".#.", "..."};
  }
  void RegionCoversTheNonKeyPixels() {
    QFETCH(QStringList, rows);
    const QRegion region = CSplashScreenEx::RegionFromPicture(Picture(rows), kSplashKeyColour);
    for (int y = 0; y < rows.size(); ++y) {
      for (int x = 0; x < rows[y].size(); ++x) {
        // Every pixel is checked both ways: a '#' must be inside the region and a '.' must be
        // outside it.
        QCOMPARE(region.contains(QPoint(x, y)), rows[y][x] == u'#');
      }
    }
  }

  // Pixel 0 has the key's RGB with alpha 0, and pixel 1 is opaque with blue one below the key's,
  // so the key match must ignore alpha and allow no tolerance.
  void KeyIsComparedWithoutAlpha() {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 255, 0));    // key colour, transparent
    image.setPixel(1, 0, qRgba(255, 0, 254, 255));  // one off the key
    const QRegion region = CSplashScreenEx::RegionFromPicture(image, kSplashKeyColour);
    QVERIFY(!region.contains(QPoint(0, 0)));
    QVERIFY(region.contains(QPoint(1, 0)));
  }

  void ArtworkIsShapedByItsKeyColour() {
    const QImage picture = DrawSplashPicture();
    QCOMPARE(picture.size(), QSize(480, 300));
    // ORing in 0xFF000000 makes the alpha opaque, so only RGB is compared; both corners must be
    // key, and the centre must not be.
    QCOMPARE(picture.pixel(0, 0) | 0xFF000000, kSplashKeyColour.rgb());
    QCOMPARE(picture.pixel(479, 299) | 0xFF000000, kSplashKeyColour.rgb());
    QVERIFY((picture.pixel(240, 150) | 0xFF000000) != kSplashKeyColour.rgb());
    // Every pixel is the key or clearly not: no pink fringe at the outline.
    int fringe = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c(picture.pixel(x, y));
        // A near-magenta pixel that is not exactly the key would escape the mask and show at the
        // outline; the thresholds catch such blends.
        if (c != kSplashKeyColour && c.red() > 200 && c.blue() > 200 && c.green() < 90) ++fringe;
      }
    }
    QCOMPARE(fringe, 0);
  }

  void IsAFramelessTopmostWindowThatTakesNoFocus() {
    QPointer<CSplashScreenEx> splash = MakeSplash();
    const Qt::WindowFlags flags = splash->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QCOMPARE(splash->windowType(), Qt::SplashScreen);
    QVERIFY(splash->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(splash->focusPolicy(), Qt::NoFocus);
    // For kProgramStyle the timeout reads back as 2000 ms and the style as 15.
    QCOMPARE(splash->TimeoutMs(), 2000);
    QCOMPARE(splash->Style(), 15);
    delete splash;
  }

  void PictureShapesAndCentresIt() {
    QPointer<CSplashScreenEx> splash = MakeSplash();
    // A picture with non-key pixels is accepted; the widget takes its size, and its mask is the
    // region from the key.
    QVERIFY(splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour));
    QCOMPARE(splash->size(), QSize(480, 300));
    QCOMPARE(splash->mask(), splash->Shape());
    QVERIFY(!splash->mask().contains(QPoint(0, 0)));
    QVERIFY(splash->mask().contains(QPoint(240, 150)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The splash is centred in the primary screen's available area; for example, 1920x1040 at the
    // origin gives (720, 370).
    QCOMPARE(splash->pos(), QPoint(screen.x() + (screen.width() - 480) / 2,
                                   screen.y() + (screen.height() - 300) / 2));
    delete splash;
  }

  void CentresOnItsParentWithThatStyle() {
    QWidget frame;
    frame.setGeometry(100, 100, 800, 600);
    auto* splash = new CSplashScreenEx;
    // With kCenterParent the splash centres on the frame of the parent and still stays a separate
    // window.
    splash->CreateSplash(&frame, CSplashScreenEx::kCenterParent);
    QVERIFY(splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour));
    QCOMPARE(splash->frameGeometry().center(), frame.frameGeometry().center());
    QCOMPARE(splash->parentWidget(), &frame);
    QVERIFY(splash->isWindow());
  }

  void ShowingLeavesTheFocusAlone() {
    QWidget frame;
    auto* edit = new QLineEdit(&frame);
    frame.show();
    frame.activateWindow();
    // The frame must be active before the splash shows, or the test could not tell whether the
    // splash took the activation.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    edit->setFocus();
    QPointer<CSplashScreenEx> splash = MakeSplash();
    splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour);
    splash->ShowSplash();
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    // Waiting lets any activation change arrive before the focus is checked.
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &frame; }));
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(splash->isVisible());
    delete splash;
  }

  void TimeOutHidesAndDeletesIt() {
    QPointer<CSplashScreenEx> splash = MakeSplash();
    splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour);
    splash->ShowSplash();
    QVERIFY(splash->isVisible());
    auto* timer = splash->findChild<QTimer*>();
    // ShowSplash starts a single-shot child timer.
    QVERIFY(timer != nullptr && timer->isActive() && timer->isSingleShot());
    QCOMPARE(timer->interval(), 2000);
    // The timer's signal is emitted directly, so the connected slots run without waiting 2000 ms.
    QMetaObject::invokeMethod(timer, "timeout");  // as if two seconds passed
    // Where a fade is possible, hiding may wait for it, so visibility is checked at once only
    // without a fade.
    if (!CSplashScreenEx::PlatformCanFade()) QVERIFY(!splash->isVisible());
    // Deferred deletes are flushed on each poll, for up to 5000 ms, until the QPointer becomes
    // null.
    QVERIFY(QTest::qWaitFor(
        [&] {
          FlushDeletes();
          return splash.isNull();
        },
        5000));
  }

  void WithoutPictureItStaysInvisibleAndStillGoes() {
    QPointer<CSplashScreenEx> splash = MakeSplash();
    QVERIFY(!splash->SetSplashPicture(QImage(), kSplashKeyColour));
    // A null image and a picture that is all key are both refused.
    QVERIFY(!splash->SetSplashPicture(Picture({"...", "..."}), kSplashKeyColour));
    splash->ShowSplash();
    // Without a picture ShowSplash shows nothing, yet the timer still runs, so the splash still
    // deletes itself.
    QVERIFY(!splash->isVisible());
    auto* timer = splash->findChild<QTimer*>();
    QVERIFY(timer != nullptr && timer->isActive());
    QMetaObject::invokeMethod(timer, "timeout");
    FlushDeletes();
    QVERIFY(splash.isNull());
  }

  // Clicks and keys do nothing with the program's style; with the
  // hide-on-click bit they end the splash.
  void ClickOrKey_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("use_key");
    QTest::addColumn<bool>("gone");
    QTest::newRow("program style, click") << int(CSplashScreenEx::kProgramStyle) << false << false;
    QTest::newRow("program style, key") << int(CSplashScreenEx::kProgramStyle) << true << false;
    QTest::newRow("hide on click, click") << int(CSplashScreenEx::kHideOnClick) << false << true;
    QTest::newRow("hide on click, key") << int(CSplashScreenEx::kHideOnClick) << true << true;
  }
  void ClickOrKey() {
    QFETCH(int, style);
    QFETCH(bool, use_key);
    QFETCH(bool, gone);
    QPointer<CSplashScreenEx> splash = MakeSplash(style);
    splash->SetSplashPicture(DrawSplashPicture(), kSplashKeyColour);
    splash->ShowSplash();
    if (use_key) {
      QTest::keyClick(splash, Qt::Key_Escape);
    } else {
      // The click lands at the picture's centre, inside the mask.
      QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(240, 150));
    }
    FlushDeletes();
    QCOMPARE(splash.isNull(), gone);
    // When the splash is already gone, the QPointer is null and deleting it does nothing.
    delete splash;
  }

  void HasAnAccessibleName() {
    QPointer<CSplashScreenEx> splash = MakeSplash();
    QCOMPARE(splash->accessibleName(), QString("VantrelWorks Keelmend"));
    delete splash;
  }
};

QTEST_MAIN(SplashScreenTest)
#include "splash_screen_test.moc"
