/*
 * Counts a pending approval down in one-second ticks and sends its decision: approve, deny, or
 * timeout when the count runs out. All three go through resolve(), which stops the timer and lets
 * one send run at a time. A failed send restarts the full countdown, while a successful one leaves
 * it stopped.
 */
#include "conversation/approval_countdown.h"

#include <QPointer>

#include "backend/app_logger.h"
#include "common/clock.h"
#include "common/uncaught_errors.h"

namespace dorvane {

ApprovalCountdown::ApprovalCountdown(QString approvalId, QString callId, DecisionAction onDecision, Clock& clock,
                                     QObject* parent)
    : QObject(parent),
      approvalId_(std::move(approvalId)),
      callId_(std::move(callId)),
      onDecision_(std::move(onDecision)),
      timer_(clock.createTimer()) {
  timer_->setSingleShot(false);
  connect(timer_.get(), &AppTimer::timeout, this, &ApprovalCountdown::tick);
  arm();
}

ApprovalCountdown::~ApprovalCountdown() = default;

void ApprovalCountdown::approve() { startDetached(resolve(BorvikApprovalDecisionValue::approve)); }

void ApprovalCountdown::deny() { startDetached(resolve(BorvikApprovalDecisionValue::deny)); }

void ApprovalCountdown::cancel() {
  cancelled_ = true;
  timer_->stop();
}

void ApprovalCountdown::arm() {
  timer_->stop();
  timer_->start(std::chrono::seconds(1));
}

void ApprovalCountdown::tick() {
  // From 30, the 29th tick shows 1 and the 30th shows 0 and sends the timeout.
  if (remaining_ <= 1) {
    remaining_ = 0;
    emit changed();
    timer_->stop();
    startDetached(resolve(BorvikApprovalDecisionValue::timeout));
    return;
  }
  --remaining_;
  emit changed();
}

QCoro::Task<void> ApprovalCountdown::resolve(BorvikApprovalDecisionValue decision) {
  if (cancelled_ || sending_) co_return;
  // The object may be destroyed while the action is awaited, so members are touched again only
  // after this pointer is checked.
  QPointer<ApprovalCountdown> self(this);
  timer_->stop();
  sending_ = true;
  emit changed();
  bool reached = false;
  try {
    // Without an action, reached stays false and the attempt counts as failed.
    if (onDecision_) {
      auto call = onDecision_(decision);
      reached = co_await call;
    }
  } catch (...) {
    if (!self) co_return;
    AppLogger::error(QStringLiteral("[ChatApproval] Failed to resolve approval: "), std::current_exception());
  }
  if (!self) co_return;
  sending_ = false;
  if (cancelled_) co_return;
  if (reached) {
    emit changed();
    co_return;
  }
  rearmAfterFailure();
}

void ApprovalCountdown::rearmAfterFailure() {
  failed_ = true;
  remaining_ = kSeconds;
  emit changed();
  arm();
}

}  // namespace dorvane
