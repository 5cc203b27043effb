/*
 * Runs update checks through the service and folds each outcome into one state value, logging and
 * tracking it on the way. A check first marks the state as checking, awaits the service, then
 * hands its answer to applyResult or a caught exception to applyFailure. Both end in setState,
 * where the state is replaced and watchers are told.
 */
#include "backend/update_notifier.h"

#include <QPointer>

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/log_printer.h"
#include "backend/event_tracker.h"
#include "backend/update_service.h"

namespace dorvane {

using namespace Qt::StringLiterals;
namespace {

constexpr char kResultEvent[] = "vellomir_app_update_result";

}  // namespace

UpdateNotifier::UpdateNotifier(UpdateService& service, EventTracker& tracker, AppLog& log,
                               std::function<QString()> runningVersion, QObject* parent)
    : QObject(parent), service_(service), tracker_(tracker), log_(log), runningVersion_(std::move(runningVersion)) {}

QCoro::Task<void> UpdateNotifier::checkForUpdate(bool forced) {
  // A forced check gets past a mandatory update on show, but not past a check that is still
  // running.
  if (state_.isChecking || (state_.showReminder && state_.forced && !forced)) co_return;
  setState(state_.copyWith({.isChecking = true}));
  // The notifier may be destroyed while the check is suspended; this pointer is then null and no
  // member may be touched after the resume.
  QPointer<UpdateNotifier> self(this);
  std::exception_ptr failure;
  try {
    const QString version = runningVersion_().trimmed();
    auto check = service_.checkForUpdate(version);
    const UpdateCheckResult result = co_await std::move(check);
    if (!self) co_return;
    applyResult(result, forced);
  } catch (...) {
    // Going on to applyFailure resets isChecking; left set, it would turn away each later check.
    failure = std::current_exception();
  }
  if (failure && self) applyFailure(errorText(failure), failure);
}

void UpdateNotifier::applyResult(const UpdateCheckResult& result, bool forced) {
  if (const auto* available = std::get_if<UpdateAvailable>(&result)) {
    const QString latest = available->info.version;
    log_.info(u"发现新版本: "_s + latest + u", forced="_s +
              (forced ? u"true"_s : u"false"_s));
    tracker_.track(QString::fromLatin1(kResultEvent),
                   {{"vellomir_update_status", "有新版本"}, {"vellomir_target_version", latest.toStdString()}});
    setState(state_.copyWith({.isChecking = false, .updateInfo = *available, .showReminder = true, .forced = forced}));
  } else if (std::holds_alternative<UpToDate>(result)) {
    log_.info(u"已是最新版本"_s);
    tracker_.track(QString::fromLatin1(kResultEvent), {{"vellomir_update_status", "已最新"}});
    setState(state_.copyWith({.isChecking = false, .clearUpdate = true, .showReminder = false, .forced = false}));
  } else {
    applyFailure(std::get<UpdateCheckFailed>(result).message, nullptr);
  }
}

void UpdateNotifier::applyFailure(const QString& text, std::exception_ptr cause) {
  log_.warning(u"更新检查失败: "_s + text, cause);
  tracker_.track(QString::fromLatin1(kResultEvent),
                 {{"vellomir_update_status", "失败"}, {"vellomir_fail_reason", text.toStdString()}});
  tracker_.trackSystemException(QString::fromUtf16(kLevelError), text, u"检查更新失败"_s, cause);
  // updateInfo and showReminder are not named, so an update already on show stays, but as an
  // ordinary reminder.
  setState(state_.copyWith({.isChecking = false, .forced = false, .checkError = text}));
}

void UpdateNotifier::dismissReminder() {
  // No checkError is given and copyWith does not carry the old one over, so dismissing clears the
  // error too.
  setState(state_.copyWith({.showReminder = false, .forced = false}));
}

void UpdateNotifier::setState(UpdateState next) {
  // Dismissing twice gives an equal state the second time, and nothing is emitted.
  if (next == state_) return;
  state_ = std::move(next);
  emit stateChanged();
}

}  // namespace dorvane
