#include "controls/app_message_box.h"

#include <QApplication>
#include <QWidget>

#include "controls/gui_thread.h"

namespace keelmend {
namespace {

// The window a box without an owner is shown over: the active modal dialog
// if there is one, else the active window. Only the window thread has
// active windows; a worker's box has no owner.
QWidget* ActiveOwner() {
  if (!OnGuiThread()) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// Carries one question to the window thread, where `ask` puts it to the
// installed seam.
template <typename Ask>
int AskOnGuiThread(QWidget* owner, const QString& text, Ask ask) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    qWarning("Message box without a QApplication: %s", qUtf8Printable(text));
    return kIdCancel;
  }
  if (owner == nullptr) owner = ActiveOwner();
  return RunOnGuiThread([&] { return ask(CurrentUserQuery(), owner); });
}

}  // namespace

int AppMessageBox(QWidget* owner, const QString& text, int style) {
  if (owner == nullptr && !OnGuiThread()) style |= kMbLeavesWindowUsable;
  return AskOnGuiThread(owner, text, [&](UserQuery& query, QWidget* over) {
    return query.MessageBox(over, text, style);
  });
}

int SystemMessageBox(QWidget* owner, const QString& text, int style) {
  return AskOnGuiThread(owner, text, [&](UserQuery& query, QWidget* over) {
    return query.SystemMessageBox(over, text, style);
  });
}

}  // namespace keelmend
