#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/force_update_controller.h"
#include "backend/update_check_overlay_controller.h"
#include "backend/update_reminder_controller.h"

namespace dorvane {

class Clock;
class EventTracker;
class FrameScheduler;
class UpdateNotifier;
class UpdateService;
struct UpdateState;

// Decides which update views exist above the main screen and owns their controllers: the check overlay while
// the user has it open, the reminder while an optional update is presented, the force dialog while a mandatory
// one is. The QML layer shows a view for each controller that is not null.
class UpdateViewsHost : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main screen")
  Q_PROPERTY(dorvane::UpdateCheckOverlayController* checkOverlay READ checkOverlay NOTIFY checkOverlayChanged)
  Q_PROPERTY(dorvane::UpdateReminderController* reminder READ reminder NOTIFY reminderChanged)
  Q_PROPERTY(dorvane::ForceUpdateController* forceDialog READ forceDialog NOTIFY forceDialogChanged)

 public:
  using ExitForUpdate = std::function<QCoro::Task<void>()>;

  UpdateViewsHost(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker, Clock& clock,
                  FrameScheduler& frames, ExitForUpdate onExitForUpdate, QObject* parent = nullptr);
  ~UpdateViewsHost() override;

  UpdateCheckOverlayController* checkOverlay() const { return checkOverlay_; }
  UpdateReminderController* reminder() const { return reminder_; }
  ForceUpdateController* forceDialog() const { return forceDialog_; }

  // The user menu's "检查更新": shows the check overlay unless it is already shown.
  Q_INVOKABLE void openCheckOverlay();

 signals:
  void checkOverlayChanged();
  void reminderChanged();
  void forceDialogChanged();

 private:
  void follow(const UpdateState& state);
  void closeCheckOverlay();

  UpdateNotifier& notifier_;
  UpdateService& service_;
  EventTracker& tracker_;
  Clock& clock_;
  FrameScheduler& frames_;
  ExitForUpdate onExitForUpdate_;
  QPointer<UpdateCheckOverlayController> checkOverlay_;
  QPointer<UpdateReminderController> reminder_;
  QPointer<ForceUpdateController> forceDialog_;
};

}  // namespace dorvane
