/*
 * Implements the estimating progress bar. The setters, callable from any thread, update clamped
 * values under one mutex; RequestRepaint then brings Changed onto the window thread, which
 * repaints and, while a screen reader is active, announces the value and the text. Each paint and
 * each read of the readout refreshes the completion estimate from the current fraction, and the
 * bar and its text are drawn from that state.
 */
#include "controls/est_progress_ctrl.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QLocale>
#include <QMetaObject>
#include <QPainter>

#include "controls/gui_thread.h"

namespace keelmend {
namespace {

constexpr int kMaxUpper = 0xFFFF;

}  // namespace

QString TimeOfDayText(const QTime& time, const QLocale& locale) {
  // The locale's long format is its default one, with seconds; only the time
  // zone ('t' outside quotes, with the blanks before it) is left out.
  const QString format = locale.timeFormat(QLocale::LongFormat);
  // The quote character itself is kept, and a 't' inside quotes is literal text. Example:
  // "HH:mm:ss t" becomes "HH:mm:ss" once the blank before the 't' is dropped.
  QString kept;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) {
      while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
      continue;
    }
    kept += c;
  }
  return locale.toString(time, kept.trimmed());
}

CEstProgressCtrl::CEstProgressCtrl(QWidget* parent) : QWidget(parent) {
  InstallAccessibleInterfaces();
  setAccessibleName(QStringLiteral("Progress"));
  // The paint event fills every pixel (the frame and the bar), so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CEstProgressCtrl::ResetEstimate() {
  {
    std::lock_guard lock(mutex_);
    // Only the timing is forgotten; the position, the range and any partial position stay as they
    // are.
    fraction_ = 0.0;
    start_valid_ = false;
    estimate_valid_ = false;
  }
  RequestRepaint();
}

void CEstProgressCtrl::SetRange(int upper) {
  {
    std::lock_guard lock(mutex_);
    upper_ = std::clamp(upper, 0, kMaxUpper);
    pos_ = std::clamp(pos_, 0, upper_);
    partial_ = -1.0;
  }
  RequestRepaint();
}

void CEstProgressCtrl::SetPos(int position) {
  {
    std::lock_guard lock(mutex_);
    pos_ = std::clamp(position, 0, upper_);
    partial_ = -1.0;
  }
  RequestRepaint();
}

void CEstProgressCtrl::SetPartialPos(double position) {
  {
    std::lock_guard lock(mutex_);
    if (std::isnan(position)) return;
    // With no partial position, partial_ is −1, so the floor is pos_. Both lie within 0..upper_,
    // so the clamp bounds are in order. Example with pos 3, partial 3.4 and upper 10: 3.2 becomes
    // 3.4, and 12 becomes 10.
    const double floor = std::max<double>(pos_, partial_);
    const double clamped = std::clamp(position, floor, static_cast<double>(upper_));
    // An unchanged position returns before the repaint, so repeated calls cause no repaint or
    // announcement.
    if (clamped == PositionLocked()) return;
    partial_ = clamped;
  }
  RequestRepaint();
}

double CEstProgressCtrl::PositionLocked() const { return partial_ >= 0.0 ? partial_ : pos_; }

double CEstProgressCtrl::Position() const {
  std::lock_guard lock(mutex_);
  return PositionLocked();
}

int CEstProgressCtrl::Upper() const {
  std::lock_guard lock(mutex_);
  return upper_;
}

int CEstProgressCtrl::Pos() const {
  std::lock_guard lock(mutex_);
  return pos_;
}

double CEstProgressCtrl::Fraction() const {
  std::lock_guard lock(mutex_);
  return upper_ > 0 ? PositionLocked() / upper_ : 0.0;
}

void CEstProgressCtrl::UpdateEstimate() {
  std::lock_guard lock(mutex_);
  fraction_ = upper_ > 0 ? PositionLocked() / upper_ : 0.0;
  // A zero fraction has already been stored for the bar, but the start time and the estimate stay
  // as they were.
  if (!(fraction_ > 0.0)) return;
  const std::int64_t now = NowSeconds();
  if (!start_valid_) {
    start_seconds_ = now;
    start_valid_ = true;
  }
  // A clock set back during the run counts as no time passed.
  const double elapsed = static_cast<double>(std::max<std::int64_t>(now - start_seconds_, 0));
  // The estimate is a linear extrapolation. Example: started at 1000 s, with 60 s elapsed at a
  // quarter done, it gives 1000 + 60 ÷ 0.25 = 1240.
  completion_seconds_ = static_cast<double>(start_seconds_) + elapsed / fraction_;
  estimate_valid_ = true;
}

QDateTime CEstProgressCtrl::EstimatedCompletion() const {
  std::lock_guard lock(mutex_);
  if (!estimate_valid_) return {};
  return QDateTime::fromSecsSinceEpoch(std::llround(completion_seconds_));
}

QString CEstProgressCtrl::GetProgressText() const {
  double fraction = 0.0;
  double completion = 0.0;
  {
    std::lock_guard lock(mutex_);
    if (upper_ == 0 || !estimate_valid_) return {};
    fraction = fraction_;
    completion = completion_seconds_;
  }
  const QTime time = QDateTime::fromSecsSinceEpoch(std::llround(completion)).time();
  return QStringLiteral("%1% complete. Estimated completion: %2")
      .arg(QString::number(fraction * 100.0, 'f', 2), TimeOfDayText(time, QLocale()));
}

QString CEstProgressCtrl::ReadoutText() const {
  // Reading refreshes the estimate as a repaint would (the bar may be hidden).
  const_cast<CEstProgressCtrl*>(this)->UpdateEstimate();
  return GetProgressText();
}

void CEstProgressCtrl::SetClock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// UpdateEstimate calls this with mutex_ held, so it reads clock_ without taking the lock.
std::int64_t CEstProgressCtrl::NowSeconds() const {
  return clock_ ? clock_().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

QColor CEstProgressCtrl::InvertedTextColour(const QColor& background, const QColor& highlight) {
  // Example: highlight 0x3070C0 has the complement 0xCF8F3F, and a 0xF0F0F0 background gives
  // 0x3F7FCF. Passing the highlight as the background gives 0xFFFFFF, which is white.
  const QRgb complement = ~highlight.rgb() & 0xFFFFFF;
  return QColor::fromRgb((background.rgb() ^ complement) & 0xFFFFFF);
}

void CEstProgressCtrl::RequestRepaint() {
  if (OnGuiThread()) {
    Changed();
  } else {
    // A posted call is dropped if the control is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { Changed(); }, Qt::QueuedConnection);
  }
}

void CEstProgressCtrl::Changed() {
  update();
  // announced_ is updated only while a reader listens, so the next announcement compares against
  // what a reader last heard.
  if (!QAccessible::isActive()) return;
  AnnounceValueChange(this, Position());
  const QString text = ReadoutText();
  AnnounceReadoutChange(this, announced_, text);
  announced_ = text;
}

QRect CEstProgressCtrl::BarRect() const { return rect().adjusted(1, 1, -1, -1); }

QSize CEstProgressCtrl::sizeHint() const { return {320, fontMetrics().height() + 10}; }

QSize CEstProgressCtrl::minimumSizeHint() const { return {40, fontMetrics().height() + 4}; }

void CEstProgressCtrl::paintEvent(QPaintEvent*) {
  UpdateEstimate();
  double fraction = 0.0;
  {
    std::lock_guard lock(mutex_);
    fraction = fraction_;
  }
  const QColor background = palette().color(QPalette::Button);
  const QColor highlight = palette().color(QPalette::Highlight);
  // A one-pixel frame, and the bar within it.
  const QRect area = BarRect();
  // The filled width is truncated: 298 pixels at a third gives 99 filled pixels.
  const int filled_width = static_cast<int>(area.width() * fraction);
  const QRect filled(area.left(), area.top(), filled_width, area.height());
  const QRect unfilled(area.left() + filled_width, area.top(), area.width() - filled_width,
                       area.height());

  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.fillRect(area, background);
  painter.fillRect(filled, highlight);

  const QString text = GetProgressText();
  if (text.isEmpty()) return;
  // The text is inverted against the bar: white over the filled part, the
  // background XOR the complemented highlight over the rest.
  painter.setFont(font());
  // The same centred text is drawn twice, clipped once to each part, so its colour changes exactly
  // at the edge of the fill.
  painter.setClipRect(filled);
  painter.setPen(InvertedTextColour(highlight, highlight));
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.setClipRect(unfilled);
  painter.setPen(InvertedTextColour(background, highlight));
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
}

}  // namespace keelmend
