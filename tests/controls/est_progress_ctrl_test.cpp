// The progress bar with estimated completion: the arithmetic of the estimate,
// its text, what it paints, and driving it from a worker thread.
#include <atomic>

#include <QImage>
#include <QLocale>
#include <QThread>
#include <QtTest>

#include "controls/est_progress_ctrl.h"

using keelmend::CEstProgressCtrl;

namespace {

// A clock the test moves by hand.
struct FakeClock {
  // The bar reads this field through the lambda each time it asks for the time, so moving it
  // between calls is how a test makes time pass.
  QDateTime now;
  CEstProgressCtrl::Clock Get() {
    // The lambda captures this, so the FakeClock must outlive every bar given the clock; here it
    // is a member of the test object and lives through every test.
    return [this] { return now; };
  }
};

// Builds the completion time exactly as the bar words it, so the tests compare against the same
// locale formatting rather than a hard-coded string.
QString TimeText(const QDateTime& when) { return keelmend::TimeOfDayText(when.time(), QLocale()); }

// The colours of the pixels of `image` within `area`.
QSet<QRgb> ColoursIn(const QImage& image, const QRect& area) {
  QSet<QRgb> colours;
  // Both bounds are inclusive, matching QRect's top/bottom and left/right, so every pixel of the
  // area is visited.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x)
      colours.insert(image.pixel(x, y) | 0xFF000000);
  }
  // The alpha byte is forced to full at insertion, so two pixels differing only in alpha count as
  // one colour and compare equal to QColor::rgb() values.
  return colours;
}

}  // namespace

class EstProgressCtrlTest : public QObject {
  Q_OBJECT

 private:
  // Shared by every test; init() puts it back to kStart before each one so no test sees time moved
  // by another.
  FakeClock clock_;
  const QDateTime kStart{QDate(2026, 3, 10), QTime(14, 0, 0)};

  // Prepares the bar for a new run in the order a job would: clear the old start time, set the
  // range, then go back to the beginning.
  void Drive(CEstProgressCtrl& bar, int upper) {
    bar.ResetEstimate();
    bar.SetRange(upper);
    bar.SetPos(0);
  }

 private slots:
  // QtTest calls init before each test function, so each test starts at kStart whatever the
  // previous one did.
  void init() { clock_.now = kStart; }

  // Neither a new bar nor a bar at position 0 of its range has an estimate: no fraction done means
  // nothing to divide elapsed time by.
  void IdleShowsNoText() {
    CEstProgressCtrl bar;
    QCOMPARE(bar.GetProgressText(), QString());
    Drive(bar, 10);
    bar.UpdateEstimate();  // a repaint at position 0
    QCOMPARE(bar.GetProgressText(), QString());
    QVERIFY(!bar.EstimatedCompletion().isValid());
  }

  void PercentageHasTwoDecimals_data() {
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("percent");
    QTest::newRow("1 of 3") << 3 << 1 << "33.33";
    QTest::newRow("2 of 3 rounds up") << 3 << 2 << "66.67";
    QTest::newRow("done") << 3 << 3 << "100.00";
    QTest::newRow("an eighth") << 8 << 1 << "12.50";
    // 1 of 65535 is about 0.0015 percent, which rounds to 0.00 at two decimals.
    QTest::newRow("tiny step") << 65535 << 1 << "0.00";
    // The position 9 is clamped to the range's 4, so the fraction is 1.
    QTest::newRow("beyond the end is the end") << 4 << 9 << "100.00";
  }
  // Every row expects kStart as the completion, because the single UpdateEstimate both records the
  // start time and measures an elapsed time of zero.
  void PercentageHasTwoDecimals() {
    QFETCH(int, upper);
    QFETCH(int, pos);
    QFETCH(QString, percent);
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    Drive(bar, upper);
    bar.SetPos(pos);
    bar.UpdateEstimate();
    QCOMPARE(bar.GetProgressText(),
             percent + "% complete. Estimated completion: " + TimeText(kStart));
  }

  // Traces completion = start + elapsed / fraction over one run, moving the clock between
  // positions.
  void EstimateIsStartPlusElapsedOverFraction() {
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    Drive(bar, 4);
    bar.SetPos(1);
    bar.UpdateEstimate();  // start time taken now: elapsed 0
    QCOMPARE(bar.EstimatedCompletion(), kStart);

    clock_.now = kStart.addSecs(60);
    bar.SetPos(2);  // half done after a minute: two minutes in all
    bar.UpdateEstimate();
    QCOMPARE(bar.EstimatedCompletion(), kStart.addSecs(120));

    clock_.now = kStart.addSecs(90);
    bar.SetPos(3);  // three quarters after 90 s: 120 s in all
    bar.UpdateEstimate();
    QCOMPARE(bar.EstimatedCompletion(), kStart.addSecs(120));

    // At position 4 of 4 the fraction is 1, so the estimate is start plus the whole 150 s elapsed,
    // the current moment.
    clock_.now = kStart.addSecs(150);
    bar.SetPos(4);  // the end: completion is that moment
    bar.UpdateEstimate();
    QCOMPARE(bar.EstimatedCompletion(), kStart.addSecs(150));
    QCOMPARE(bar.GetProgressText(),
             "100.00% complete. Estimated completion: " + TimeText(kStart.addSecs(150)));
  }

  // The clock is moved an hour before the recorded start; the negative elapsed time is treated as
  // zero, so at half done the estimate stays at the start time.
  void ClockSetBackCountsAsNoTimePassed() {
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    Drive(bar, 4);
    bar.SetPos(1);
    bar.UpdateEstimate();
    clock_.now = kStart.addSecs(-3600);
    bar.SetPos(2);
    bar.UpdateEstimate();
    QCOMPARE(bar.EstimatedCompletion(), kStart);
  }

  // Started at 23:00 and half done at 23:30, the estimate is 23:00 + 30 min / 0.5 = 00:00 the next
  // day; the text carries only the time of day.
  void CompletionAfterMidnightShowsOnlyTheTime() {
    CEstProgressCtrl bar;
    const QDateTime late(QDate(2026, 3, 10), QTime(23, 0, 0));
    clock_.now = late;
    bar.SetClock(clock_.Get());
    Drive(bar, 2);
    bar.SetPos(1);
    bar.UpdateEstimate();
    // The position stays at 1 of 2, so only the clock changes between the two updates.
    clock_.now = late.addSecs(1800);  // half done at 23:30: done at 00:00
    bar.UpdateEstimate();
    QCOMPARE(bar.EstimatedCompletion().date(), QDate(2026, 3, 11));
    QCOMPARE(bar.GetProgressText(), "50.00% complete. Estimated completion: " +
                                        TimeText(QDateTime(QDate(2026, 3, 11), QTime(0, 0))));
  }

  // The time of day as each locale writes it by default: with seconds, never
  // with a date or a time zone.
  void TimeOfDayFollowsTheLocale_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("C") << QLocale::c() << "14:02:09";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "14:02:09";
    QTest::newRow("American") << QLocale(QLocale::English, QLocale::UnitedStates) << "2:02:09 PM";
    QTest::newRow("British") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "14:02:09";
  }
  // TimeOfDayText is called directly with a fixed time so the result does not depend on the
  // machine's locale.
  void TimeOfDayFollowsTheLocale() {
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QString text = keelmend::TimeOfDayText(QTime(14, 2, 9), locale);
    // The narrow blank is turned into an ordinary space so one expected string serves whichever
    // form the locale data uses.
    text.replace(QChar(0x202F), QLatin1Char(' '));  // some locales set a narrow blank before PM
    QCOMPARE(text, expected);
  }

  // A second run on the same bar must not reuse the first run's start time, or its estimate would
  // count the first run's ten minutes.
  void ResetStartsTheNextRunAfresh() {
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    Drive(bar, 2);
    bar.SetPos(1);
    bar.UpdateEstimate();
    clock_.now = kStart.addSecs(600);
    bar.SetPos(2);
    bar.UpdateEstimate();
    QVERIFY(!bar.GetProgressText().isEmpty());

    // Back at position 0 of the new range, the bar shows no text, as a new bar would.
    Drive(bar, 10);  // the next run
    bar.UpdateEstimate();
    QCOMPARE(bar.GetProgressText(), QString());

    clock_.now = kStart.addSecs(700);
    bar.SetPos(5);
    bar.UpdateEstimate();  // a new start time: elapsed 0 again
    // The start is taken at 700 s when the first update of the new run happens, so with elapsed
    // zero the completion equals that moment.
    QCOMPARE(bar.EstimatedCompletion(), kStart.addSecs(700));
  }

  // Switching to a zero range mid-run must leave the bar empty: no text, no fill, and a zero
  // fraction instead of a division by zero.
  void ZeroUpperBoundShowsNothing() {
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    bar.resize(200, 24);
    Drive(bar, 4);
    bar.SetPos(2);
    bar.UpdateEstimate();
    QVERIFY(!bar.GetProgressText().isEmpty());
    // A zero range without a reset: no division by zero, no "nan%" text.
    bar.SetRange(0);
    bar.SetPos(3);
    // The position 3 is clamped to the zero upper bound.
    QCOMPARE(bar.Pos(), 0);
    QCOMPARE(bar.Fraction(), 0.0);
    // Grabbing paints the bar, which is when the text is rebuilt; the empty-text check therefore
    // follows the grab.
    const QImage image = bar.grab().toImage();
    QCOMPARE(bar.GetProgressText(), QString());
    const QRgb background = bar.palette().color(QPalette::Button).rgb();
    // Every pixel inside the bar's frame is the button colour, so neither fill nor text was drawn.
    QCOMPARE(ColoursIn(image, bar.BarRect()), QSet<QRgb>{background});
  }

  void RangeAndPositionAreClamped_data() {
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("expected_upper");
    QTest::addColumn<int>("expected_pos");
    QTest::newRow("16-bit maximum") << 65535 << 65535 << 65535 << 65535;
    // Values above the 16-bit maximum are clamped to 65535 rather than wrapping to a small number.
    QTest::newRow("beyond 16 bits stays large") << 70000 << 70000 << 65535 << 65535;
    // A negative range becomes 0, and the position is then clamped into the range 0 to 0.
    QTest::newRow("negative range") << -5 << 1 << 0 << 0;
    QTest::newRow("position past the end") << 5 << 10 << 5 << 5;
    QTest::newRow("negative position") << 5 << -1 << 5 << 0;
  }
  // QTEST compares each value with the named column of the current data row.
  void RangeAndPositionAreClamped() {
    QFETCH(int, upper);
    QFETCH(int, pos);
    CEstProgressCtrl bar;
    bar.SetRange(upper);
    bar.SetPos(pos);
    QTEST(bar.Upper(), "expected_upper");
    QTEST(bar.Pos(), "expected_pos");
  }

  // At 1 of 2 the left half is filled; the text drawn across it takes a different colour on each
  // side of the fill's edge.
  void PaintsBarAndInvertedText() {
    CEstProgressCtrl bar;
    bar.SetClock(clock_.Get());
    bar.resize(400, 30);
    Drive(bar, 2);
    bar.SetPos(1);
    // Converted to RGB32 so pixel() returns values in one known format whatever the grab produced.
    const QImage image = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = bar.palette().color(QPalette::Button);
    const QColor highlight = bar.palette().color(QPalette::Highlight);
    // No UpdateEstimate is called in this test; the text exists because the grab above painted the
    // bar.
    QVERIFY(!bar.GetProgressText().isEmpty());
    // Inside the frame: filled at the left, background at the right.
    const QRect inside = bar.BarRect();
    QCOMPARE(image.pixel(inside.topLeft()) | 0xFF000000, highlight.rgb());
    QCOMPARE(image.pixel(inside.bottomRight()) | 0xFF000000, background.rgb());
    // The fill ends at the integer half: with an inside width of 396, columns 0 to 197 are
    // highlight and column 198 onward is background.
    QCOMPARE(image.pixel(inside.left() + inside.width() / 2 - 1, inside.top()) | 0xFF000000,
             highlight.rgb());
    QCOMPARE(image.pixel(inside.left() + inside.width() / 2, inside.top()) | 0xFF000000,
             background.rgb());
    // Text pixels: white over the filled half, background XOR complemented
    // highlight over the other.
    const int half = inside.width() / 2;
    // Each half is searched for the colour the text should take there, not just sampled at one
    // pixel.
    const QSet<QRgb> left =
        ColoursIn(image, QRect(inside.left(), inside.top(), half, inside.height()));
    const QSet<QRgb> right = ColoursIn(
        image, QRect(inside.left() + half, inside.top(), inside.width() - half, inside.height()));
    QVERIFY(left.contains(QColor(Qt::white).rgb()));
    QVERIFY(right.contains(CEstProgressCtrl::InvertedTextColour(background, highlight).rgb()));
    // White may appear on the unfilled side only when the background itself is white, since the
    // background pixels there would then match.
    QVERIFY(!right.contains(QColor(Qt::white).rgb()) || background == Qt::white);
  }

  // The expected colour is the background XOR the complemented highlight: for the button face,
  // F0F0F0 XOR (complement of 3399FF = CC6600) gives 3C96F0.
  void InvertedTextColour_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("expected");
    // With the background equal to the highlight, 3399FF XOR CC6600 is FFFFFF, so text over the
    // fill comes out white.
    QTest::newRow("over the bar") << QColor(0x33, 0x99, 0xFF) << QColor(0x33, 0x99, 0xFF)
                                  << QColor(Qt::white);
    QTest::newRow("button face") << QColor(0xF0, 0xF0, 0xF0) << QColor(0x33, 0x99, 0xFF)
                                 << QColor(0x3C, 0x96, 0xF0);
    // Over black the XOR changes nothing, so the result is just the highlight's complement.
    QTest::newRow("black background")
        << QColor(Qt::black) << QColor(0x30, 0x8C, 0xC6) << QColor(0xCF, 0x73, 0x39);
  }
  void InvertedTextColour() {
    QFETCH(QColor, background);
    QFETCH(QColor, highlight);
    QFETCH(QColor, expected);
    QCOMPARE(CEstProgressCtrl::InvertedTextColour(background, highlight), expected);
  }

  // The jobs drive the bar from their thread while the window repaints it.
  void WorkerDrivesWhileWindowRepaints() {
    // Nothing here gives the bar a clock, so the run uses whatever clock the bar has by default.
    CEstProgressCtrl bar;
    bar.resize(300, 24);
    bar.show();
    std::atomic<bool> done{false};
    // The lambda captures the bar and the flag by reference; both live on this stack frame until
    // wait() has returned.
    QThread* worker = QThread::create([&] {
      for (int run = 0; run < 50; ++run) {
        bar.ResetEstimate();
        bar.SetRange(200);
        bar.SetPos(0);
        for (int i = 1; i <= 200; ++i) bar.SetPos(i);
      }
      done = true;
    });
    worker->start();
    // The main thread keeps painting and handling events for as long as the worker runs, so reads
    // in paint overlap the worker's writes.
    while (!done) {
      bar.repaint();
      QCoreApplication::processEvents();
    }
    // wait() with no timeout returns true once the thread has finished.
    QVERIFY(worker->wait());
    // The QThread has no parent, so it has to be deleted here.
    delete worker;
    QCoreApplication::processEvents();
    QCOMPARE(bar.Upper(), 200);
    QCOMPARE(bar.Pos(), 200);
    bar.repaint();
    // The final repaint after the worker stops rebuilds the text for position 200 of 200.
    QVERIFY(bar.GetProgressText().startsWith("100.00% complete."));
  }

  void HasAccessibleName() {
    CEstProgressCtrl bar;
    QVERIFY(!bar.accessibleName().isEmpty());
  }
};

// QTEST_MAIN supplies main(), creating the application object the widgets need.
QTEST_MAIN(EstProgressCtrlTest)
#include "est_progress_ctrl_test.moc"
