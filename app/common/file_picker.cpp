#include "common/file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include "common/first_emission.h"

namespace dorvane {
namespace {

// The dialogs the pickers have open, so that a picker going away can cancel its own.
QList<QPointer<QFileDialog>>& openDialogs() {
  static QList<QPointer<QFileDialog>> dialogs;
  return dialogs;
}

QFileDialog* makeDialog(const QObject* owner, const QString& title, const QString& directory) {
  auto* dialog = new QFileDialog(nullptr, title, directory);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setProperty("dorvaneOwner", QVariant::fromValue(const_cast<QObject*>(owner)));
  openDialogs().append(dialog);
  return dialog;
}

// Shows the dialog without a nested event loop and answers its selected files when it was accepted.
QCoro::Task<QStringList> runDialog(QFileDialog* shown) {
  QPointer<QFileDialog> dialog(shown);
  // Named before the co_await: the dialog may report finished twice (two quick Returns), and only the first counts.
  FirstEmission<int> finished(dialog.data(), &QDialog::finished);
  dialog->open();
  const std::optional<int> result = co_await finished;
  QStringList chosen;
  if (dialog && result == QDialog::Accepted) chosen = dialog->selectedFiles();
  openDialogs().removeAll(dialog);
  if (dialog) dialog->deleteLater();
  co_return chosen;
}

}  // namespace

DialogFilePicker::~DialogFilePicker() {
  // Answer the waiting callers as cancelled; their dialogs go afterwards.
  for (const QPointer<QFileDialog>& dialog : QList<QPointer<QFileDialog>>(openDialogs())) {
    if (dialog && dialog->property("dorvaneOwner").value<QObject*>() == this) dialog->reject();
  }
}

QCoro::Task<QStringList> DialogFilePicker::openFiles(OpenFilesRequest request) {
  QFileDialog* dialog = makeDialog(this, request.title, request.directory);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
  co_return co_await runDialog(dialog);
}

QCoro::Task<QString> DialogFilePicker::chooseFolder(QString title, QString directory) {
  QFileDialog* dialog = makeDialog(this, title, directory);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  const QStringList chosen = co_await runDialog(dialog);
  co_return chosen.value(0);
}

QCoro::Task<QString> DialogFilePicker::saveFile(SaveFileRequest request) {
  QFileDialog* dialog = makeDialog(this, request.title, request.directory);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The dialog itself asks before an existing file is replaced (QFileDialog's default).
  dialog->selectFile(request.suggestedName);
  const QStringList chosen = co_await runDialog(dialog);
  co_return chosen.value(0);
}

}  // namespace dorvane
