#include "controls/accessible_readout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "controls/est_progress_ctrl.h"
#include "controls/hyperlink.h"

namespace keelmend {
namespace {

// A widget whose painted text is readable: the text interface over
// ReadoutText(), read-only, without caret or selection.
class ReadoutAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  ReadoutAccessible(QWidget* widget, QAccessible::Role role)
      : QAccessibleWidget(widget, role) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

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
  QString Readout() const {
    const auto* readout = dynamic_cast<const AccessibleReadout*>(widget());
    return readout ? readout->ReadoutText() : QString();
  }
};

// The progress bar: its text, and its position as a value.
class ProgressAccessible final : public ReadoutAccessible, public QAccessibleValueInterface {
 public:
  explicit ProgressAccessible(CEstProgressCtrl* bar)
      : ReadoutAccessible(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return ReadoutAccessible::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Readout();
    return ReadoutAccessible::text(kind);
  }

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
      case QAccessible::Name: return Link()->accessibleName().isEmpty() ? Link()->text()
                                                                         : Link()->accessibleName();
      case QAccessible::Description:
      case QAccessible::Value: return Link()->GetLinkTarget();
      default: return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    s.traversed = Link()->GetVisited();
    s.focusable = true;
    return s;
  }

  QStringList actionNames() const override {
    return {pressAction(), setFocusAction()};
  }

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
        link, [link] { if (link) link->Activate(); }, Qt::QueuedConnection);
  }

 private:
  CHyperLink* Link() const { return static_cast<CHyperLink*>(widget()); }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  if (auto* bar = qobject_cast<CEstProgressCtrl*>(object)) return new ProgressAccessible(bar);
  if (auto* link = qobject_cast<CHyperLink*>(object)) return new LinkAccessible(link);
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget != nullptr && dynamic_cast<AccessibleReadout*>(widget) != nullptr)
    return new ReadoutAccessible(widget, QAccessible::StaticText);
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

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

void AnnounceValueChange(QWidget* widget, double value) {
  if (widget == nullptr || !QAccessible::isActive()) return;
  QAccessibleValueChangeEvent changed(widget, value);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace keelmend
