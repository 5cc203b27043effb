/*
 * Runs an update check behind an overlay and turns its outcome into texts or a close. The check
 * starts when entranceFinished() reports that the overlay is in place. An update found closes the
 * overlay, while the other results stay for 3 s. Closing takes two steps: dismiss() emits
 * closing(), then exitFinished() emits dismissed(). The flags keep each of these steps from
 * happening twice.
 */
#include "backend/update_check_overlay_controller.h"

#include <QPointer>

#include "backend/update_notifier.h"
#include "common/clock.h"

namespace dorvane {

using namespace Qt::StringLiterals;
namespace {

constexpr std::chrono::seconds kAutoCloseDelay{3};

}  // namespace

UpdateCheckOverlayController::UpdateCheckOverlayController(UpdateNotifier& notifier, Clock& clock, QObject* parent)
    : QObject(parent), notifier_(notifier), clock_(clock) {}

UpdateCheckOverlayController::~UpdateCheckOverlayController() = default;

QString UpdateCheckOverlayController::title() const {
  switch (phase_) {
    case Phase::Checking:
      return u"正在检测更新..."_s;
    case Phase::UpToDate:
      return u"已是最新版本"_s;
    case Phase::Error:
      return u"检测更新失败"_s;
  }
  return {};
}

QString UpdateCheckOverlayController::message() const {
  switch (phase_) {
    case Phase::Checking:
      return u"请稍候..."_s;
    case Phase::UpToDate:
      return u"当前已是最新版本，无需更新。"_s;
    case Phase::Error:
      return errorText_.isEmpty() ? u"检查更新失败，请稍后重试"_s : errorText_;
  }
  return {};
}

void UpdateCheckOverlayController::entranceFinished() {
  if (checkStarted_ || phase_ != Phase::Checking || closing_) return;
  checkStarted_ = true;
  doCheck();
}

QCoro::Task<void> UpdateCheckOverlayController::doCheck() {
  QPointer<UpdateCheckOverlayController> self(this);
  auto check = notifier_.checkForUpdate(false);
  co_await std::move(check);
  // The controller may be destroyed or closed during the check; self is tested first because
  // closing_ is a member.
  if (!self || closing_) co_return;
  const UpdateState& state = notifier_.state();
  // Tested before checkError, so update information wins if both are set.
  if (state.updateInfo) {
    dismiss();
    co_return;
  }
  if (state.checkError) {
    setPhase(Phase::Error, *state.checkError);
  } else {
    setPhase(Phase::UpToDate);
  }
  autoClose_ = clock_.createTimer();
  autoClose_->setSingleShot(true);
  connect(autoClose_.get(), &AppTimer::timeout, this, &UpdateCheckOverlayController::dismiss);
  autoClose_->start(kAutoCloseDelay);
}

void UpdateCheckOverlayController::dismiss() {
  if (autoClose_) autoClose_->stop();
  // The timer and a direct call can both arrive here; closing() must go out once.
  if (closing_) return;
  closing_ = true;
  emit closing();
}

void UpdateCheckOverlayController::exitFinished() {
  // Ignored unless dismiss() came first.
  if (!closing_ || dismissed_) return;
  dismissed_ = true;
  emit dismissed();
}

void UpdateCheckOverlayController::setPhase(Phase phase, QString errorText) {
  phase_ = phase;
  errorText_ = std::move(errorText);
  emit changed();
}

}  // namespace dorvane
