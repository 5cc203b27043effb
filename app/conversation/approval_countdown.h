#pragma once

// The 30-second countdown of a pending approval and the sending of its decision. The chat screen keeps one per
// pending approval id, not per row view, so a recycled or re-created row neither cancels nor restarts it; it
// stops when the approval is cleared or replaced, or the screen goes.
#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "engine_client/client_records.h"

namespace dorvane {

class AppTimer;
class Clock;

class ApprovalCountdown : public QObject {
  Q_OBJECT
  Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(QString approvalId READ approvalId CONSTANT)
  Q_PROPERTY(QString callId READ callId CONSTANT)

 public:
  static constexpr int kSeconds = 30;
  // Completes with true when the decision reached the engine; may throw.
  using DecisionAction = std::function<QCoro::Task<bool>(BorvikApprovalDecisionValue)>;

  ApprovalCountdown(QString approvalId, QString callId, DecisionAction onDecision, Clock& clock,
                    QObject* parent = nullptr);
  ~ApprovalCountdown() override;

  int remainingSeconds() const { return remaining_; }
  bool failed() const { return failed_; }
  // A decision is on its way; the buttons wait for it.
  bool sending() const { return sending_; }
  const QString& approvalId() const { return approvalId_; }
  const QString& callId() const { return callId_; }

  Q_INVOKABLE void approve();
  Q_INVOKABLE void deny();
  // The approval went away: nothing more is sent.
  void cancel();

 signals:
  void changed();

 private:
  void arm();
  void tick();
  QCoro::Task<void> resolve(BorvikApprovalDecisionValue decision);
  void rearmAfterFailure();

  QString approvalId_;
  QString callId_;
  DecisionAction onDecision_;
  std::unique_ptr<AppTimer> timer_;
  int remaining_ = kSeconds;
  bool failed_ = false;
  bool sending_ = false;
  bool cancelled_ = false;
};

}  // namespace dorvane
