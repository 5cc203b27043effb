#pragma once

// Opening a file a result card points at (a drafted document, a reviewed contract) with its default application,
// and showing it in its folder, with the snack bars the user reads: "文件不存在或已被移动" for a missing file,
// "无法打开文件" / "无法打开文件夹" when the desktop could not be started. A snack bar is shown only while the view
// that asked is still there (this object lives with it). The GUI thread never waits for the desktop.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace dorvane {

class CardServices;

class CardFileOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)

 public:
  using QObject::QObject;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);

  Q_INVOKABLE void openFile(const QString& path);
  Q_INVOKABLE void revealFile(const QString& path);

  // The same, for callers that wait for the desktop's answer (tests).
  QCoro::Task<void> openFileAsync(QString path);
  QCoro::Task<void> revealFileAsync(QString path);

 signals:
  void servicesChanged();

 private:
  QPointer<CardServices> services_;
};

}  // namespace dorvane
