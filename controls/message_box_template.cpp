/*
 * A message dialog built from markup text and a style word. The constructor picks the window
 * flags, and BuildLayout adds the style's icon, a rich-text label and either Yes/No or OK buttons.
 * Each button ends the dialog with its id as the result. Yes/No boxes are locked: reject and
 * closeEvent refuse to end them unless done has begun, which finishing_ records. Run beeps unless
 * silenced and waits for the answer, either modally or in a local event loop that leaves other
 * windows usable.
 */
#include "controls/message_box_template.h"

#include <QApplication>
#include <QEventLoop>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/accessible_readout.h"
#include "controls/app_message_box.h"
#include "controls/bump_background.h"
#include "controls/link_opener.h"
#include "controls/message_markup.h"

namespace keelmend {
namespace {

constexpr int kCellPadding = 5;
constexpr int kWrapWidth = 560;  // longer lines wrap at about this width

// Only the icon bits of the style count. SP_CustomBase serves as the "no icon" marker, which
// BuildLayout checks before adding an icon label.
QStyle::StandardPixmap IconFor(int style) {
  switch (style & kMbIconMask) {
    case kMbIconHand: return QStyle::SP_MessageBoxCritical;
    case kMbIconQuestion: return QStyle::SP_MessageBoxQuestion;
    case kMbIconExclamation: return QStyle::SP_MessageBoxWarning;
    case kMbIconInformation: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_CustomBase;  // no icon
  }
}

// Any button setting other than kMbYesNo gets a single OK button.
bool IsYesNo(int style) { return (style & kMbButtonMask) == kMbYesNo; }

}  // namespace

CPPMessageBoxTemplate::CPPMessageBoxTemplate(QWidget* owner, const QString& text, int style)
    : QDialog(owner), style_(style) {
  setWindowTitle(kAppTitle);
  setAccessibleName(kAppTitle);
  setModal(true);
  setSizeGripEnabled(false);
  Qt::WindowFlags flags =
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
  // Locked (Yes/No) boxes get no close button or system menu, so only a button can end them.
  if (!IsDismissalLocked()) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
  setWindowFlags(flags);
  BuildLayout(text);
}

void CPPMessageBoxTemplate::BuildLayout(const QString& text) {
  auto* body = new QHBoxLayout;
  body->setSpacing(3 * kCellPadding);
  const QStyle::StandardPixmap icon = IconFor(style_);
  if (icon != QStyle::SP_CustomBase) {
    auto* icon_label = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_label->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
    icon_label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon_label->setAccessibleName(QStringLiteral("Icon"));
    body->addWidget(icon_label, 0, Qt::AlignTop);
  }

  text_label_ = new QLabel(this);
  // Its links (the destination folder of a save) are links to a reader.
  InstallAccessibleInterfaces();
  // Sets this property so the label's links are exposed as separate children for accessibility.
  text_label_->setProperty(kLinksAsChildren, true);
  text_label_->setTextFormat(Qt::RichText);
  text_label_->setText(MessageMarkupToRichText(text));
  // The accessible name is the plain text, without the rich-text tags given to the label.
  text_label_->setAccessibleName(MessageMarkupToPlainText(text));
  text_label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // External opening is off, so every link click goes to linkActivated and so to OpenLink.
  text_label_->setOpenExternalLinks(false);
  text_label_->setAlignment(((style_ & kMbRight) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignVCenter);
  // Text is forced to black whatever the platform palette, since the background is painted by
  // PaintBumpBackground.
  QPalette text_palette = text_label_->palette();
  text_palette.setColor(QPalette::WindowText, Qt::black);
  text_palette.setColor(QPalette::Text, Qt::black);
  text_label_->setPalette(text_palette);
  // Wrapping only starts when the text would be wider than 560 px. The minimum width keeps the
  // wrapped label from shrinking below that width.
  if (text_label_->sizeHint().width() > kWrapWidth) {
    text_label_->setWordWrap(true);
    text_label_->setMinimumWidth(kWrapWidth);
  }
  connect(text_label_, &QLabel::linkActivated, this, &CPPMessageBoxTemplate::OpenLink);
  body->addWidget(text_label_, 1);

  auto* button_row = new QHBoxLayout;
  button_row->addStretch(1);
  if (IsYesNo(style_)) {
    AddButton(QStringLiteral("Yes"), kIdYes);
    AddButton(QStringLiteral("No"), kIdNo);
  } else {
    AddButton(QStringLiteral("OK"), kIdOk);
  }
  for (QPushButton* button : buttons_) button_row->addWidget(button);
  button_row->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4 * kCellPadding, 4 * kCellPadding, 4 * kCellPadding,
                             3 * kCellPadding);
  layout->setSpacing(4 * kCellPadding);
  layout->addLayout(body);
  layout->addLayout(button_row);
  // The dialog takes exactly its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // buttons_ always holds at least one button here, so front() is valid. The first button (Yes or
  // OK) is the default and gets the focus.
  buttons_.front()->setDefault(true);
  buttons_.front()->setFocus();
}

void CPPMessageBoxTemplate::AddButton(const QString& label, int id) {
  auto* button = new QPushButton(label, this);
  button->setAccessibleName(label);
  button->setMinimumWidth(80);
  // The id is kept on the button so Button(id) can find it. A click calls done(id), which becomes
  // the value returned by Run.
  button->setProperty("buttonId", id);
  connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
  buttons_.append(button);
}

QPushButton* CPPMessageBoxTemplate::Button(int id) const {
  for (QPushButton* button : buttons_) {
    if (button->property("buttonId").toInt() == id) return button;
  }
  // An id without a button, such as kIdCancel, gives null.
  return nullptr;
}

bool CPPMessageBoxTemplate::IsDismissalLocked() const { return IsYesNo(style_); }

int CPPMessageBoxTemplate::Run() {
  if ((style_ & kMbNoSound) == 0) QApplication::beep();
  // The modal path: exec returns the value passed to done.
  if ((style_ & kMbLeavesWindowUsable) == 0) return exec();
  // Shown without modality; this call waits in an event loop of its own, so
  // the rest of the program keeps working until the box is answered.
  setModal(false);
  QEventLoop waiting;
  connect(this, &QDialog::finished, &waiting, &QEventLoop::quit);
  show();
  raise();
  activateWindow();
  waiting.exec(QEventLoop::DialogExec);
  return result();
}

// Escape or another reject ends an unlocked box with kIdCancel. On a Yes/No box it does nothing.
void CPPMessageBoxTemplate::reject() {
  if (IsDismissalLocked()) return;
  done(kIdCancel);
}

void CPPMessageBoxTemplate::done(int result) {
  // Marks that the dialog is ending by a button or by reject, so closeEvent lets that close
  // through even on a locked box.
  finishing_ = true;
  QDialog::done(result);
}

void CPPMessageBoxTemplate::closeEvent(QCloseEvent* event) {
  if (IsDismissalLocked() && !finishing_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CPPMessageBoxTemplate::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole background is painted here, without the base class paint.
  PaintBumpBackground(painter, rect());
}

void CPPMessageBoxTemplate::OpenLink(const QString& target) {
  // Nothing is reported when the target cannot be opened.
  OpenLinkTarget(target);
}

}  // namespace keelmend
