#pragma once

// A FilePicker for tests: records each request and answers what the test set (empty: cancelled).
#include <QList>

#include "common/file_picker.h"

namespace dorvane {

class FakeFilePicker final : public FilePicker {
  Q_OBJECT

 public:
  using FilePicker::FilePicker;

  QCoro::Task<QStringList> openFiles(OpenFilesRequest request) override {
    openRequests << request;
    QStringList answer = filesAnswer;  // g++ 12 moves from a member named in co_return
    co_return answer;
  }
  QCoro::Task<QString> chooseFolder(QString title, QString directory) override {
    folderRequests << qMakePair(title, directory);
    QString answer = folderAnswer;
    co_return answer;
  }
  QCoro::Task<QString> saveFile(SaveFileRequest request) override {
    saveRequests << request;
    QString answer = saveAnswer;
    co_return answer;
  }

  QStringList filesAnswer;
  QString folderAnswer;
  QString saveAnswer;
  QList<OpenFilesRequest> openRequests;
  QList<QPair<QString, QString>> folderRequests;
  QList<SaveFileRequest> saveRequests;
};

}  // namespace dorvane
