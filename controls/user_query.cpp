/*
 * Shows the program's real dialogs and keeps the process-wide choice of which UserQuery answers.
 * Each DialogUserQuery method runs its dialog inside RunOnGuiThread, with the arguments captured
 * by reference, and returns the dialog's result. g_installed holds the installed query atomically,
 * and null there means the static DialogUserQuery answers.
 */
#include "controls/user_query.h"

#include <atomic>

#include <QFileDialog>
#include <QMessageBox>

#include "controls/app_message_box.h"
#include "controls/gui_thread.h"
#include "controls/message_box_template.h"

namespace keelmend {
namespace {

std::atomic<UserQuery*> g_installed{nullptr};

DialogUserQuery& DefaultQuery() {
  static DialogUserQuery query;
  return query;
}

}  // namespace

int DialogUserQuery::MessageBox(QWidget* owner, const QString& text, int style) {
  return RunOnGuiThread([&] {
    CPPMessageBoxTemplate box(owner, text, style);
    return box.Run();
  });
}

int DialogUserQuery::SystemMessageBox(QWidget* owner, const QString& text, int style) {
  return RunOnGuiThread([&] {
    // Only the Yes/No button value makes a question box; any other button bits give a single OK
    // button.
    const bool question = (style & kMbButtonMask) == kMbYesNo;
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (style & kMbIconMask) {
      case kMbIconHand: icon = QMessageBox::Critical; break;
      case kMbIconQuestion: icon = QMessageBox::Question; break;
      case kMbIconExclamation: icon = QMessageBox::Warning; break;
      default: break;
    }
    QMessageBox box(icon, kAppTitle, text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    // Plain text, so markup-like characters in `text` appear as written.
    box.setTextFormat(Qt::PlainText);
    // Escape answers a question with No.
    if (question) box.setEscapeButton(QMessageBox::No);
    switch (box.exec()) {
      case QMessageBox::Yes: return kIdYes;
      case QMessageBox::No: return kIdNo;
      case QMessageBox::Ok: return kIdOk;
      // Any other result, such as a box closed without a listed button, maps to kIdCancel.
      default: return kIdCancel;
    }
  });
}

QStringList DialogUserQuery::OpenFiles(QWidget* owner, const QString& caption,
                                       const QString& filter) {
  return RunOnGuiThread(
      [&] { return QFileDialog::getOpenFileNames(owner, caption, QString(), filter); });
}

QString DialogUserQuery::ChooseFolder(QWidget* owner, const QString& title) {
  return RunOnGuiThread([&] {
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
  });
}

UserQuery& CurrentUserQuery() {
  UserQuery* query = g_installed.load();
  return query != nullptr ? *query : DefaultQuery();
}

UserQuery* SetUserQuery(UserQuery* query) {
  UserQuery* previous = g_installed.exchange(query);
  // The default is returned rather than null, so ScopedUserQuery can always reinstall a real
  // query.
  return previous != nullptr ? previous : &DefaultQuery();
}

}  // namespace keelmend
