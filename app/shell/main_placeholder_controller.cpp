/*
 * Joins the running version, the update views and the start-up update flow behind one object for
 * QML, forwarding shown to the flow and checkForUpdates to the views' overlay.
 */
#include "shell/main_placeholder_controller.h"

namespace dorvane {

// The flow is given the runningVersion_ member, as the parameter has been moved from by then; this
// relies on that member being declared before flow_.
MainPlaceholderController::MainPlaceholderController(Services services, QString runningVersion,
                                                     UpdateViewsHost::ExitForUpdate onExitForUpdate, QObject* parent)
    : QObject(parent),
      runningVersion_(std::move(runningVersion)),
      updateViews_(std::make_unique<UpdateViewsHost>(services.flow.notifier, services.flow.service,
                                                     services.flow.tracker, services.flow.clock, services.frames,
                                                     std::move(onExitForUpdate))),
      flow_(std::make_unique<StartupUpdateFlow>(services.flow, runningVersion_)) {}

MainPlaceholderController::~MainPlaceholderController() = default;

QString MainPlaceholderController::versionText() const {
  return runningVersion_.isEmpty() ? QString() : QStringLiteral("当前版本：v") + runningVersion_;
}

void MainPlaceholderController::shown() { flow_->run(); }

void MainPlaceholderController::checkForUpdates() { updateViews_->openCheckOverlay(); }

}  // namespace dorvane
