/*
 * A clickable text label that opens its target and reports failures. The text/target rule keeps
 * both strings filled in from each other and feeds the tooltip, the accessible strings and the
 * auto-size in FitToText. Hover, visited state and underline mode set the colour and underline
 * through ApplyLook. Clicks and keys go through Activate, which opens the target, marks the link
 * visited only on success, reports a failure in a message box and then emits LinkOpened.
 */
#include "controls/hyperlink.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>

#include "controls/accessible_readout.h"
#include "controls/app_message_box.h"
#include "controls/link_opener.h"

namespace keelmend {

// The message for each known code is chosen by the switch, and every result gets the same heading;
// e.g. code 3 gives "Unable to open hyperlink:\n\nThe specified path was not found.".
QString HyperlinkErrorText(int code) {
  QString message;
  switch (code) {
    case 0: message = QStringLiteral("The operating system is out\nof memory or resources."); break;
    case 2: message = QStringLiteral("The specified file was not found."); break;
    case 3: message = QStringLiteral("The specified path was not found."); break;
    case 5:
      message = QStringLiteral("The operating system denied\naccess to the specified file.");
      break;
    case 8:
      message = QStringLiteral("There was not enough memory to complete the operation.");
      break;
    case 11:
      message =
          QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
      break;
    case 26: message = QStringLiteral("A sharing violation occurred. "); break;
    case 27: message = QStringLiteral("The filename association is\nincomplete or invalid."); break;
    case 28:
      message = QStringLiteral(
          "The DDE transaction could not\nbe completed because the request timed out.");
      break;
    case 29: message = QStringLiteral("The DDE transaction failed."); break;
    case 30:
      message = QStringLiteral(
          "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
          "processed.");
      break;
    case 31:
      message =
          QStringLiteral("There is no application associated\nwith the given filename extension.");
      break;
    case 32: message = QStringLiteral("The specified dynamic-link library was not found."); break;
    // Any code without a case of its own lands here, so the function always returns a message.
    default: message = QStringLiteral("Unknown Error (%1) occurred.").arg(code); break;
  }
  return QStringLiteral("Unable to open hyperlink:\n\n") + message;
}

CHyperLink::CHyperLink(QWidget* parent) : CHyperLink(QString(), QString(), parent) {}

CHyperLink::CHyperLink(const QString& text, const QString& target, QWidget* parent)
    : QLabel(text, parent), target_(target) {
  InstallAccessibleInterfaces();
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setAutoFillBackground(false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  ApplyTextTargetRule();
  ApplyLook();
}

// Fills whichever of text and target is empty from the other, e.g. text "Home" with an empty
// target gives target "Home". When both are empty, both stay empty.
void CHyperLink::ApplyTextTargetRule() {
  // The target is filled first, so when the text is filled in the next step the target already
  // holds its final value.
  if (target_.isEmpty()) target_ = QLabel::text();
  if (QLabel::text().isEmpty()) QLabel::setText(target_);
  setToolTip(target_);
  setAccessibleName(QLabel::text());
  setAccessibleDescription(target_);
  // Runs after the strings are settled, so the new size is measured from the text that will be
  // drawn.
  FitToText();
}

void CHyperLink::SetLinkTarget(const QString& target) {
  target_ = target;
  ApplyTextTargetRule();
}

void CHyperLink::SetLinkText(const QString& text) {
  QLabel::setText(text);
  ApplyTextTargetRule();
}

void CHyperLink::SetColours(const QColor& link, const QColor& visited, const QColor& hover) {
  link_colour_ = link;
  visited_colour_ = visited;
  hover_colour_ = hover;
  ApplyLook();
}

void CHyperLink::SetVisited(bool visited) {
  visited_ = visited;
  ApplyLook();
}

void CHyperLink::SetUnderlineMode(int mode) {
  underline_mode_ = mode;
  ApplyLook();
}

void CHyperLink::SetAutoSize(bool adjust) {
  auto_size_ = adjust;
  FitToText();
}

// Hover wins over visited: a visited link under the pointer is drawn in the hover colour.
QColor CHyperLink::CurrentColour() const {
  if (hovered_) return hover_colour_;
  return visited_ ? visited_colour_ : link_colour_;
}

bool CHyperLink::IsUnderlined() const {
  // Any mode other than kUnderlineAlways or kUnderlineHover gives false, so unexpected values
  // behave like kUnderlineNever.
  return underline_mode_ == kUnderlineAlways || (underline_mode_ == kUnderlineHover && hovered_);
}

// Colour and underline are read from the current state on each call, so every setter and hover
// change ends here to bring the drawing up to date.
void CHyperLink::ApplyLook() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, CurrentColour());
  setPalette(colours);
  QFont look = font();
  look.setUnderline(IsUnderlined());
  setFont(look);
  update();
}

// When the label is in its parent's layout, the layout owns its geometry, so only the size hint is
// refreshed.
void CHyperLink::FitToText() {
  if (!auto_size_) return;
  QWidget* parent = parentWidget();
  if (parent != nullptr && parent->layout() != nullptr && parent->layout()->indexOf(this) >= 0) {
    updateGeometry();  // the layout places it, from its size hint
    return;
  }
  // The text is always measured with underline on, so the size is the same whether or not the link
  // is drawn underlined at the moment.
  QFont underlined = font();
  underlined.setUnderline(true);
  const QSize text = QFontMetrics(underlined).size(0, QLabel::text());
  const QMargins margins = contentsMargins();
  const int width = text.width() + margins.left() + margins.right() + 2 * margin();
  const int height = text.height() + margins.top() + margins.bottom() + 2 * margin();
  QRect box = geometry();
  const Qt::Alignment align = alignment();
  int left = box.left();
  if (align & Qt::AlignHCenter) left = box.center().x() - width / 2;
  // Keeps the right edge. For example, an old box with left 10 and width 100 has right() 109; a
  // new width of 60 gives left 50, so the right edge stays at 109.
  if (align & Qt::AlignRight) left = box.right() + 1 - width;
  int top = box.top();
  if (align & Qt::AlignVCenter) top = box.center().y() - height / 2;
  setGeometry(left, top, width, height);
}

// Hover is cleared first, so ApplyLook shows the visited or link colour rather than the hover
// colour.
bool CHyperLink::Activate() {
  hovered_ = false;
  const int result = OpenLinkTarget(target_);
  const bool opened = OpenSucceeded(result);
  // A failed open resets visited, so the link is drawn unvisited even if an earlier open had
  // worked.
  visited_ = opened;
  ApplyLook();
  if (!opened) {
    QApplication::beep();
    // kMbNoSound is passed because the beep has already been given on the line above.
    SystemMessageBox(window(), HyperlinkErrorText(result), kMbOk | kMbIconExclamation | kMbNoSound);
  }
  emit LinkOpened(target_, opened);
  return opened;
}

bool CHyperLink::event(QEvent* event) {
  // Polish arrives before the widget is first shown, so text set through plain QLabel::setText,
  // which skips the rule, is still caught here.
  if (event->type() == QEvent::Polish) ApplyTextTargetRule();
  return QLabel::event(event);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  ApplyLook();
  QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
  hovered_ = false;
  ApplyLook();
  QLabel::leaveEvent(event);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  // The link only opens when the left button is released inside the label, so a press that is
  // dragged off and released elsewhere does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Activate();
    event->accept();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Activate();
      event->accept();
      return;
    default: QLabel::keyPressEvent(event);
  }
}

}  // namespace keelmend
