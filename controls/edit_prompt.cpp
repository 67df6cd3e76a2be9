#include "controls/edit_prompt.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOption>
#include <QMouseEvent>

namespace keelmend {

CXEditPrompt::CXEditPrompt(QWidget* parent) : QLineEdit(parent) {
  SetPromptColour(kPromptColour);
  KeepBaseWhenDisabled();
  setAccessibleName(prompt_);
  ShowPromptState();
  // Text that arrives by other ways (typing, paste, drop, a QLineEdit
  // pointer) ends the prompt as well.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
    if (prompting_ && !now.isEmpty()) EndPrompt();
  });
}

void CXEditPrompt::SetPromptText(const QString& prompt) {
  if (accessibleName() == prompt_) setAccessibleName(prompt);
  prompt_ = prompt;
  if (prompt_.isEmpty()) prompting_ = false;
  ShowPromptState();
}

void CXEditPrompt::SetPromptColour(const QColor& colour) {
  QPalette colours = palette();
  colours.setColor(QPalette::PlaceholderText, colour);  // in every colour group
  setPalette(colours);
  update();
}

void CXEditPrompt::RestorePrompt() {
  if (prompt_.isEmpty()) return;
  prompting_ = true;
  QLineEdit::clear();
  ShowPromptState();
}

void CXEditPrompt::SetText(const QString& text) {
  if (text.isNull()) return;
  if (prompting_) {
    if (text.isEmpty() || text == prompt_) return;
    EndPrompt();
  }
  QLineEdit::setText(text);
}

void CXEditPrompt::EndPrompt() {
  prompting_ = false;
  ShowPromptState();
}

// Where the prompt is drawn: the start of the text area, before the margin
// that keeps the caret behind it.
QRect CXEditPrompt::PromptRect() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  constexpr int kTextIndent = 2;  // where the line edit starts its own text
  return QRect(contents.left() + kTextIndent, contents.top(), textMargins().left(),
               contents.height());
}

void CXEditPrompt::ShowPromptState() {
  const QString shown = ShownPrompt();
  int margin = 0;
  if (!shown.isEmpty()) {
    // Never so wide that no room is left for the caret.
    margin = std::min(fontMetrics().horizontalAdvance(shown) + 1, std::max(0, width() - 12));
  }
  if (textMargins().left() != margin) setTextMargins(margin, 0, 0, 0);
  setAccessibleDescription(shown);
  update();
}

void CXEditPrompt::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  const QString shown = ShownPrompt();
  if (shown.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const QRect area = PromptRect();
  painter.setClipRect(area);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CXEditPrompt::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  ShowPromptState();  // the font is final once the edit is polished
}

void CXEditPrompt::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  ShowPromptState();
}

void CXEditPrompt::KeepBaseWhenDisabled() {
  QPalette colours = palette();
  const QColor base = colours.color(QPalette::Active, QPalette::Base);
  if (colours.color(QPalette::Disabled, QPalette::Base) == base) return;
  colours.setColor(QPalette::Disabled, QPalette::Base, base);
  setPalette(colours);
}

void CXEditPrompt::changeEvent(QEvent* event) {
  // A new look brings a new palette; the disabled base follows it.
  if (event->type() == QEvent::PaletteChange) KeepBaseWhenDisabled();
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
    ShowPromptState();
  QLineEdit::changeEvent(event);
}

void CXEditPrompt::keyPressEvent(QKeyEvent* event) {
  if (prompting_) EndPrompt();
  QLineEdit::keyPressEvent(event);
}

void CXEditPrompt::mousePressEvent(QMouseEvent* event) {
  if (prompting_) EndPrompt();
  QLineEdit::mousePressEvent(event);
}

}  // namespace keelmend
