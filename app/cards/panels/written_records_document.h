#pragma once

// The document a written-records card points at (QML type WrittenRecordsDocument): the path of the card's detail,
// placed in the working folder of the conversation on screen, and followed when that folder changes.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

class WrittenRecordsDocument : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant detail READ detail WRITE setDetail NOTIFY detailChanged)
  Q_PROPERTY(QString workspaceDir READ workspaceDir WRITE setWorkspaceDir NOTIFY workspaceDirChanged)
  // Empty when the detail names no file.
  Q_PROPERTY(QString path READ path NOTIFY pathChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY pathChanged)
  // Whether the file was there when last looked at (the path changed, or checkExists()).
  Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)

 public:
  using QObject::QObject;

  QVariant detail() const { return detail_; }
  void setDetail(const QVariant& detail);
  QString workspaceDir() const { return workspaceDir_; }
  void setWorkspaceDir(const QString& dir);
  QString path() const { return path_; }
  QString fileName() const;
  bool exists() const { return exists_; }

  // Looks at the disk again (the panel is drawn anew).
  Q_INVOKABLE void checkExists();

 signals:
  void detailChanged();
  void workspaceDirChanged();
  void pathChanged();
  void existsChanged();

 private:
  void update();

  QVariant detail_;
  QString workspaceDir_;
  QString path_;
  bool exists_ = false;
};

}  // namespace dorvane
