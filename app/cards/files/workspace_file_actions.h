#pragma once

// What the right sidebar does with files: opening one (to the desktop, or into a preview tab), closing a preview
// tab, opening a folder or file on the desktop, and recording the directory-preview event. Works on the sidebar's
// state and the working folder of CardServices. Waiting for the desktop never blocks the GUI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cards/card_services.h"

namespace dorvane {


class WorkspaceFileActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)

 public:
  explicit WorkspaceFileActions(QObject* parent = nullptr);

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);

  // A file of the tree (fromOutputCatalog false) or of the output catalog and history bar (true): records the
  // event, then hands documents, media and archives to the desktop, and opens anything else as the active preview.
  Q_INVOKABLE void openFile(const QString& path, const QString& name, bool fromOutputCatalog);
  // Closes the preview tab at `index`; the last one returns to the tab the previews were opened from.
  Q_INVOKABLE void closeFile(int index);
  // The preview tab at `index` becomes the active one.
  Q_INVOKABLE void activateFile(int index);
  // Opens a file with the desktop; "无法打开文件" when that cannot be started and this object is still there.
  Q_INVOKABLE void openWithSystem(const QString& path);
  // Opens a folder on the desktop; failures are ignored. A blank path opens nothing.
  Q_INVOKABLE void openFolder(const QString& path);
  // The directory-preview event for `path`, by a left click (true) or a right click (false).
  Q_INVOKABLE void trackDirPreview(const QString& path, bool leftClick);

  // The last openWithSystem's end (tests).
  QCoro::Task<void> lastOpening() { return std::move(lastOpening_); }

 signals:
  void servicesChanged();

 private:
  QPointer<CardServices> services_;
  QCoro::Task<void> lastOpening_;
};

}  // namespace dorvane
