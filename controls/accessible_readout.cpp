/*
 * Gives screen readers access to custom widgets through a factory installed in Qt's accessibility
 * layer. Widgets that paint their own text expose that text read-only through the text interface.
 * The estimating progress bar also reports its position as a value. The hyperlink widget appears
 * as a link with a press action. A label marked with kLinksAsChildren exposes each link in its
 * rich text as a child interface that is rebuilt whenever the label's text changes. The two
 * Announce functions send change events so that an active reader notices new text or values.
 */
#include "controls/accessible_readout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

#include "controls/est_progress_ctrl.h"
#include "controls/hyperlink.h"

namespace keelmend {
namespace {

// A widget whose painted text is readable: the text interface over
// ReadoutText(), read-only, without caret or selection.
class ReadoutAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The text is read from the widget on every call, so it is never out of date.
  ReadoutAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // A non-empty readout answers the Description query; otherwise the widget's own description is
  // used.
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Description) {
      const QString readout = Readout();
      if (!readout.isEmpty()) return readout;
    }
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }

  // QAccessibleTextInterface
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // Clamps both ends to the readout. With "abc", text(1, -1) gives "bc", text(-5, 10) gives "abc",
  // and an end before the start gives an empty string.
  QString text(int start, int end) const override {
    const QString all = Readout();
    start = qBound(0, start, static_cast<int>(all.size()));
    end = end < 0 ? static_cast<int>(all.size()) : qBound(start, end, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Readout().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 protected:
  // A widget that is not an AccessibleReadout yields an empty readout. Its description then falls
  // back to the widget's own, and its character count is 0.
  QString Readout() const {
    const auto* readout = dynamic_cast<const AccessibleReadout*>(widget());
    return readout ? readout->ReadoutText() : QString();
  }
};

// The progress bar: its text, and its position as a value.
class ProgressAccessible final : public ReadoutAccessible, public QAccessibleValueInterface {
 public:
  // Inherits the readout text and adds the value interface on top of it.
  explicit ProgressAccessible(CEstProgressCtrl* bar)
      : ReadoutAccessible(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return ReadoutAccessible::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    // The Value text is the readout string; the numeric value comes from currentValue.
    if (kind == QAccessible::Value) return Readout();
    return ReadoutAccessible::text(kind);
  }

  // Reports the range as 0 to Upper(), with the current Position() as the value.
  QVariant currentValue() const override { return Bar()->Position(); }
  void setCurrentValue(const QVariant&) override {}  // read-only
  QVariant maximumValue() const override { return Bar()->Upper(); }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  CEstProgressCtrl* Bar() const { return static_cast<CEstProgressCtrl*>(widget()); }
};

// The hyperlink: a link that a press opens.
class LinkAccessible final : public QAccessibleWidget {
 public:
  explicit LinkAccessible(CHyperLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name:
        // Falls back to the link's shown text when no accessible name is set.
        return Link()->accessibleName().isEmpty() ? Link()->text() : Link()->accessibleName();
      case QAccessible::Description:
      case QAccessible::Value: return Link()->GetLinkTarget();
      default: return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    // A link that has already been visited is reported as traversed.
    s.traversed = Link()->GetVisited();
    s.focusable = true;
    return s;
  }

  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(action);
  }

  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // Opened after the reader's call has returned: a failure shows a modal
    // message, which must not hold the reader's request open.
    QPointer<CHyperLink> link = Link();
    QMetaObject::invokeMethod(
        link,
        [link] {
          // The QPointer is null if the link was destroyed before the queued call runs, and the
          // call then does nothing.
          if (link) link->Activate();
        },
        Qt::QueuedConnection);
  }

 private:
  CHyperLink* Link() const { return static_cast<CHyperLink*>(widget()); }
};

struct LabelLink {
  QString text;
  QString target;
};

// The links of a rich text, in order; pieces of one link (a bold word in
// it) are joined.
QList<LabelLink> LinksOf(const QString& richText) {
  // Lets QTextDocument parse the HTML, so that links are found the way Qt lays them out.
  QTextDocument document;
  document.setHtml(richText);
  QList<LabelLink> links;
  bool continues = false;
  for (QTextBlock block = document.begin(); block != document.end(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // Any fragment that is not a link breaks the chain. Two links to the same target with plain
      // text between them stay two entries.
      if (!format.isAnchor() || format.anchorHref().isEmpty()) {
        continues = false;
        continue;
      }
      // For <a href="x">Open <b>file</b></a>, the two fragments share the target x and follow each
      // other, so they give one link named "Open file". A block end also breaks the chain, so a
      // link that spans two paragraphs is split.
      if (continues && links.back().target == format.anchorHref()) {
        links.back().text += it.fragment().text();
      } else {
        links.append({it.fragment().text(), format.anchorHref()});
      }
      continues = true;
    }
    continues = false;
  }
  return links;
}

// One link inside a rich-text label: it has no widget of its own.
class LabelLinkAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds only a guarded pointer to the label, so the interface becomes invalid once the label is
  // gone.
  LabelLinkAccessible(QLabel* label, LabelLink link) : label_(label), link_(std::move(link)) {}

  bool isValid() const override { return !label_.isNull(); }
  // The link has no QObject of its own.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return label_ ? label_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    // Its parent is the label's interface, which lists it as a child.
    return label_ ? QAccessible::queryAccessibleInterface(label_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name: return link_.text;
      case QAccessible::Description:
      case QAccessible::Value: return link_.target;
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  // The label's area: where the link lies within it is the text layout's.
  QRect rect() const override {
    if (!label_) return {};
    return QRect(label_->mapToGlobal(QPoint(0, 0)), label_->size());
  }
  QAccessible::Role role() const override { return QAccessible::Link; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.linked = true;
    s.focusable = true;
    // Hidden whenever the label is gone or not visible.
    s.invisible = !label_ || !label_->isVisible();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The press action is the only extra interface offered.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  // Copies the target and emits the label's linkActivated on a later pass of the event loop, the
  // same signal a click sends. The emit is skipped if the label is destroyed in the meantime.
  void doAction(const QString& action) override {
    if (action != pressAction() || !label_) return;
    QPointer<QLabel> label = label_;
    const QString target = link_.target;
    QMetaObject::invokeMethod(
        label,
        [label, target] {
          if (label) emit label->linkActivated(target);
        },
        Qt::QueuedConnection);
  }

 private:
  QPointer<QLabel> label_;
  LabelLink link_;
};

// A rich-text label whose links are its children, read afresh from its text
// whenever the text has changed.
class LinkedLabelAccessible final : public QAccessibleWidget {
 public:
  // Its children are registered interfaces, known only by their ids.
  explicit LinkedLabelAccessible(QLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}
  // Unregisters the link interfaces it created, so they do not outlive their parent.
  ~LinkedLabelAccessible() override { Forget(); }

  // Reading the count also brings the children up to date with the label's text.
  int childCount() const override { return static_cast<int>(Ids().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAccessible::Id>& ids = Ids();
    return index >= 0 && index < ids.size() ? QAccessible::accessibleInterface(ids[index])
                                            : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const QList<QAccessible::Id>& ids = Ids();
    for (int i = 0; i < ids.size(); ++i)
      if (QAccessible::accessibleInterface(ids[i]) == child) return i;
    return -1;
  }

 private:
  // Compares the current text with the text last parsed. On any change it deletes the old link
  // interfaces and registers one new interface per link. The cache is mutable because Qt's const
  // accessors are the ones that refresh it.
  const QList<QAccessible::Id>& Ids() const {
    auto* label = static_cast<QLabel*>(widget());
    if (label->text() != readFrom_) {
      Forget();
      readFrom_ = label->text();
      for (LabelLink& link : LinksOf(readFrom_))
        ids_.append(QAccessible::registerAccessibleInterface(new LabelLinkAccessible(label, link)));
    }
    return ids_;
  }
  void Forget() const {
    for (const QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    ids_.clear();
  }

  mutable QString readFrom_;
  mutable QList<QAccessible::Id> ids_;
};

// The first match wins: the progress bar, then the hyperlink, then a label marked with
// kLinksAsChildren, then any other AccessibleReadout widget. Returning nullptr lets Qt use its
// default interface.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* bar = qobject_cast<CEstProgressCtrl*>(object)) return new ProgressAccessible(bar);
  if (auto* link = qobject_cast<CHyperLink*>(object)) return new LinkAccessible(link);
  if (auto* label = qobject_cast<QLabel*>(object);
      label && label->property(kLinksAsChildren).toBool())
    return new LinkedLabelAccessible(label);
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget != nullptr && dynamic_cast<AccessibleReadout*>(widget) != nullptr)
    return new ReadoutAccessible(widget, QAccessible::StaticText);
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  // The static is initialised only once, even across threads, so repeated calls install the
  // factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

// Does nothing when the text is unchanged or no assistive client is active. Otherwise it always
// sends DescriptionChanged, then an insert, remove or update event depending on which side is
// empty; going from "" to "42%" sends an insert of "42%" at offset 0.
void AnnounceReadoutChange(QWidget* widget, const QString& before, const QString& after) {
  if (widget == nullptr || before == after || !QAccessible::isActive()) return;
  QAccessibleEvent described(widget, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&described);
  if (before.isEmpty()) {
    QAccessibleTextInsertEvent inserted(widget, 0, after);
    QAccessible::updateAccessibility(&inserted);
  } else if (after.isEmpty()) {
    QAccessibleTextRemoveEvent removed(widget, 0, before);
    QAccessible::updateAccessibility(&removed);
  } else {
    QAccessibleTextUpdateEvent updated(widget, 0, before, after);
    QAccessible::updateAccessibility(&updated);
  }
}

// Sends the new value only while an assistive client is active.
void AnnounceValueChange(QWidget* widget, double value) {
  if (widget == nullptr || !QAccessible::isActive()) return;
  QAccessibleValueChangeEvent changed(widget, value);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace keelmend
