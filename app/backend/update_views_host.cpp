/*
 * Keeps the update controllers in step with the notifier: each state change runs follow, which
 * drops the controller no longer wanted before making the other kind, so reminder and force dialog
 * never exist side by side. The check overlay stands apart from that state: the user opens it and
 * its own dismissed signal closes it. A pointer is cleared before its change signal goes out, so
 * bindings read null while the old object waits for the event loop.
 */
#include "backend/update_views_host.h"

#include "backend/event_tracker.h"
#include "backend/update_notifier.h"

namespace dorvane {

using namespace Qt::StringLiterals;
namespace {

// Hands a view's controller back to the event loop: the view bound to it unloads first.
template <typename Controller>
void release(QPointer<Controller>& controller) {
  if (Controller* old = controller.data()) {
    controller.clear();
    // closeCheckOverlay runs inside the overlay's own dismissed signal, so deleting at once would
    // destroy the sender while it is still emitting.
    old->deleteLater();
  }
}

}  // namespace

UpdateViewsHost::UpdateViewsHost(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker,
                                 Clock& clock, FrameScheduler& frames, ExitForUpdate onExitForUpdate, QObject* parent)
    : QObject(parent),
      notifier_(notifier),
      service_(service),
      tracker_(tracker),
      clock_(clock),
      frames_(frames),
      onExitForUpdate_(std::move(onExitForUpdate)) {
  connect(&notifier_, &UpdateNotifier::stateChanged, this, [this] { follow(notifier_.state()); });
  // The signal reports only later changes; an update already presented at construction needs this
  // first pass.
  follow(notifier_.state());
}

UpdateViewsHost::~UpdateViewsHost() {
  // As children they would otherwise die in ~QObject, after the host's members are gone.
  delete checkOverlay_.data();
  delete reminder_.data();
  delete forceDialog_.data();
}

void UpdateViewsHost::openCheckOverlay() {
  if (checkOverlay_) return;
  tracker_.track(u"vellomir_app_update_check"_s);
  checkOverlay_ = new UpdateCheckOverlayController(notifier_, clock_, this);
  connect(checkOverlay_, &UpdateCheckOverlayController::dismissed, this, &UpdateViewsHost::closeCheckOverlay);
  emit checkOverlayChanged();
}

void UpdateViewsHost::closeCheckOverlay() {
  release(checkOverlay_);
  emit checkOverlayChanged();
}

void UpdateViewsHost::follow(const UpdateState& state) {
  // showReminder without updateInfo presents nothing, whatever forced says.
  const bool presenting = state.showReminder && state.updateInfo.has_value();
  const bool wantReminder = presenting && !state.forced;
  const bool wantDialog = presenting && state.forced;
  if (!wantReminder && reminder_) {
    release(reminder_);
    emit reminderChanged();
  }
  if (!wantDialog && forceDialog_) {
    release(forceDialog_);
    emit forceDialogChanged();
  }
  if (wantReminder && !reminder_) {
    reminder_ = new UpdateReminderController(notifier_, service_, tracker_, onExitForUpdate_, this);
    emit reminderChanged();
  }
  if (wantDialog && !forceDialog_) {
    forceDialog_ = new ForceUpdateController(notifier_, service_, tracker_, frames_, onExitForUpdate_, this);
    emit forceDialogChanged();
  }
}

}  // namespace dorvane
