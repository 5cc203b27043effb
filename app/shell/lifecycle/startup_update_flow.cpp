/*
 * Runs the update checks as one coroutine: the minimum version first, then the periodic timer,
 * then a delayed version report and an ordinary check. The flow can be destroyed during a wait, so
 * a QPointer to it is tested after each one, and the coroutine ends before it touches a member or
 * a service that may be gone.
 */
#include "shell/lifecycle/startup_update_flow.h"

#include <QPointer>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/event_tracker.h"
#include "backend/json_text.h"
#include "backend/update_notifier.h"
#include "backend/update_service.h"
#include "common/clock.h"
#include "common/clock_delay.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

// 21600 s are 6 hours.
constexpr std::chrono::seconds kPeriodicCheck{21600};
constexpr std::chrono::seconds kFirstCheckDelay{10};

// The minimum as text, whatever JSON type the backend sent it as (a bare number is a version too).
QString minimumClientVersion(const Json& envelope) {
  return textOf(member(member(envelope, "data"), "vellomirMinClientVersion")).trimmed();
}

}  // namespace

StartupUpdateFlow::StartupUpdateFlow(Services services, QString runningVersion, QObject* parent)
    : QObject(parent), services_(services), runningVersion_(std::move(runningVersion)) {}

StartupUpdateFlow::~StartupUpdateFlow() = default;

QCoro::Task<void> StartupUpdateFlow::run() {
  if (started_) co_return;
  // Set before the first wait, so a second call made during it returns at once.
  started_ = true;
  QPointer<StartupUpdateFlow> self(this);
  auto minimum = checkMinimumVersion();
  co_await std::move(minimum);
  if (!self) co_return;

  // Reached even if the minimum check failed, since that method handles its own exceptions.
  periodicCheck_ = services_.clock.createTimer();
  connect(periodicCheck_.get(), &AppTimer::timeout, this, [this] { services_.notifier.checkForUpdate(); });
  periodicCheck_->start(kPeriodicCheck);

  // The 10 s count from the end of the minimum check, not from the call of run().
  auto wait = delayFor(services_.clock, kFirstCheckDelay, this);
  co_await std::move(wait);
  if (!self) co_return;
  // An empty version is not reported, but the check below still runs.
  if (!runningVersion_.isEmpty()) {
    auto report = services_.service.reportVersion(runningVersion_);
    co_await std::move(report);
    if (!self) co_return;
  }
  services_.notifier.checkForUpdate();
}

QCoro::Task<void> StartupUpdateFlow::checkMinimumVersion() {
  // Local copies live in the coroutine's frame and stay readable when the flow and its members are
  // gone.
  const Services services = services_;
  const QString running = runningVersion_;
  // The services belong to the flow's owner: once the flow is gone (the program quitting with the request in
  // flight), they may be gone too, and nothing here is needed any more.
  const QPointer<StartupUpdateFlow> self(this);
  std::exception_ptr failure;
  try {
    auto fetch = services.backend.getUserInfo();
    const nlohmann::ordered_json envelope = co_await std::move(fetch);
    if (!self) co_return;
    auto store = services.backend.persistUserInfoResponse(envelope);
    co_await std::move(store);
    if (!self) co_return;
    const QString minimum = minimumClientVersion(envelope);
    // With 1.2.0 running and a minimum of 1.3.0 the mandatory check runs; a blank minimum, trimmed
    // to empty, asks for none.
    if (!minimum.isEmpty() && UpdateService::isNewerVersion(running, minimum)) {
      auto check = services.notifier.checkForUpdate(true);
      co_await std::move(check);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Without the flow a failure is dropped silently, because the log and the tracker may no longer
  // exist.
  if (!failure || !self) co_return;
  services.log.warning(u"最低版本检查失败: "_s + errorText(failure), failure);
  services.tracker.trackSystemException(QString::fromUtf16(kLevelError), errorText(failure), u"强制更新检查失败"_s,
                                        failure);
}

}  // namespace dorvane
