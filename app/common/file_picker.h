#pragma once

// The desktop's file dialogs: open files, choose a folder, save under a name. Each answers when the user has
// chosen; a cancelled dialog answers an empty list or an empty path. DialogFilePicker shows Qt's dialogs (the
// desktop's own, through the XDG portal, where the platform theme offers them); FakeFilePicker
// (fake_file_picker.h) answers what a test set.
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

struct OpenFilesRequest {
  QString title = QString();
  QString directory = QString();  // where the dialog starts; empty: the dialog's own choice
  QStringList nameFilters = {};  // e.g. "文档 (*.pdf *.docx)"; empty: every file
  bool multiple = true;  // false: at most one file
};

struct SaveFileRequest {
  QString title = QString();
  QString suggestedName = QString();  // a bare file name
  QString directory = QString();  // empty: the dialog's own choice
};

class FilePicker : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The chosen files' absolute paths; empty when cancelled.
  virtual QCoro::Task<QStringList> openFiles(OpenFilesRequest request) = 0;
  // The chosen folder's absolute path; empty when cancelled.
  virtual QCoro::Task<QString> chooseFolder(QString title, QString directory = QString()) = 0;
  // The path to save to (the dialog asked before replacing a file); empty when cancelled.
  virtual QCoro::Task<QString> saveFile(SaveFileRequest request) = 0;
};

// Non-modal QFileDialogs (the event loop keeps running while one is open); needs a QApplication. A dialog
// still open when the picker goes is closed and answers as cancelled.
class DialogFilePicker final : public FilePicker {
  Q_OBJECT

 public:
  using FilePicker::FilePicker;
  ~DialogFilePicker() override;

  QCoro::Task<QStringList> openFiles(OpenFilesRequest request) override;
  QCoro::Task<QString> chooseFolder(QString title, QString directory = QString()) override;
  QCoro::Task<QString> saveFile(SaveFileRequest request) override;
};

}  // namespace dorvane
