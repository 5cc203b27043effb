#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "backend/update_views_host.h"
#include "shell/startup_update_flow.h"

namespace dorvane {

// The main view while the real main navigation screen is still to come: it shows the running version and the
// "检查更新" action, hosts the update views, and runs the main screen's start-up update flow once it is shown.
class MainPlaceholderController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(dorvane::UpdateViewsHost* updateViews READ updateViews CONSTANT)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)

 public:
  struct Services {
    StartupUpdateFlow::Services flow;
    FrameScheduler& frames;
  };

  MainPlaceholderController(Services services, QString runningVersion, UpdateViewsHost::ExitForUpdate onExitForUpdate,
                            QObject* parent = nullptr);
  ~MainPlaceholderController() override;

  UpdateViewsHost* updateViews() const { return updateViews_.get(); }
  // "当前版本：v" and the running version; empty when the version is unknown.
  QString versionText() const;

  // The screen is on show: the start-up update flow begins (once).
  Q_INVOKABLE void shown();
  // The user menu's "检查更新".
  Q_INVOKABLE void checkForUpdates();

 private:
  QString runningVersion_;
  std::unique_ptr<UpdateViewsHost> updateViews_;
  std::unique_ptr<StartupUpdateFlow> flow_;
};

}  // namespace dorvane
