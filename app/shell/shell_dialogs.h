#pragma once

// The shared dialogs as C++ callers wait for them: a request opens the dialog through the window's dialog host
// (ShellDialogHost.qml listens to the request signals), and the host's answer completes the caller's task. A
// request still open when this object goes answers "not confirmed" / "no name", so no caller is left waiting.
//
//   const bool confirmed = co_await dialogs.confirm(ShellDialogs::SessionDelete);
//   const std::optional<QString> name = co_await dialogs.rename(row.label());
//   const bool upgrade = co_await dialogs.serviceTip(ShellDialogs::NonMemberInsufficientPoints);
#include <map>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/feedback/feedback_dialogs.h"
#include "account/orders/order_dialogs.h"
#include "automation/task_dialog/automation_task_dialogs.h"
#include "cases/dialog/case_dialogs.h"
#include "common/completion.h"

namespace dorvane {

class ShellDialogs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main screen")
  Q_PROPERTY(dorvane::CaseDialogs* caseDialogs READ caseDialogs CONSTANT)
  Q_PROPERTY(dorvane::AutomationTaskDialogs* automationTaskDialogs READ automationTaskDialogs CONSTANT)
  Q_PROPERTY(dorvane::FeedbackDialogs* feedbackDialogs READ feedbackDialogs CONSTANT)
  Q_PROPERTY(dorvane::OrderDialogs* orderDialogs READ orderDialogs CONSTANT)

 public:
  enum Confirm { SessionDelete, CaseTaskDelete, Replay };
  Q_ENUM(Confirm)
  // In the order of ServiceTipDialog.TipType.
  enum ServiceTip { MemberInsufficientPoints, NonMemberInsufficientPoints };
  Q_ENUM(ServiceTip)

  using QObject::QObject;
  ~ShellDialogs() override;

  // True only when the user pressed "确认". `count`: the conversations of a case task.
  QCoro::Task<bool> confirm(Confirm kind, int count = 0);
  // The new name, trimmed and not empty, or none when the dialog was dismissed.
  QCoro::Task<std::optional<QString>> rename(QString currentName);
  // The points notice. Only a non-member's offers the upgrade; true when that button closed it.
  QCoro::Task<bool> serviceTip(ServiceTip kind);
  // The member purchase page, as a full page above the main window.
  void openMemberPurchasePage() { emit memberPurchasePageRequested(); }
  // The case form, shown by the same host; none until the assembly gives it (set once, before QML reads it).
  CaseDialogs* caseDialogs() const { return caseDialogs_; }
  void setCaseDialogs(CaseDialogs* caseDialogs) { caseDialogs_ = caseDialogs; }
  // The scheduled-task form, shown by the same host; none until the assembly gives it (set once, before QML reads
  // it).
  AutomationTaskDialogs* automationTaskDialogs() const { return automationTaskDialogs_; }
  void setAutomationTaskDialogs(AutomationTaskDialogs* dialogs) { automationTaskDialogs_ = dialogs; }
  // The feedback dialog, shown by the same host; none until the assembly gives it (set once, before QML reads it).
  FeedbackDialogs* feedbackDialogs() const { return feedbackDialogs_; }
  void setFeedbackDialogs(FeedbackDialogs* dialogs) { feedbackDialogs_ = dialogs; }
  // The member centre's order and points dialogs, shown by the same host; none until the assembly gives them (set
  // once, before QML reads it).
  OrderDialogs* orderDialogs() const { return orderDialogs_; }
  void setOrderDialogs(OrderDialogs* dialogs) { orderDialogs_ = dialogs; }

  Q_INVOKABLE void answerConfirm(int request, bool confirmed);
  // `name`: the dialog's text, or undefined/null when dismissed.
  Q_INVOKABLE void answerRename(int request, const QVariant& name);
  Q_INVOKABLE void answerServiceTip(int request, bool upgrade);
  // The points notice `view` answers `request` as dismissed once it has gone: after an upgrade its button asked for
  // (it closes the view before it asks), which is answered first.
  Q_INVOKABLE void answerServiceTipWhenGone(int request, QObject* view);
  int openRequests() const { return static_cast<int>(confirms_.size() + renames_.size() + tips_.size()); }

  // The confirmation's "title", "message" and "width" (logical pixels).
  Q_INVOKABLE static QVariantMap confirmTexts(int kind, int count);
  static QString caseTaskDeleteMessage(int count);
  // What "确认" or Enter hands back: the trimmed text, or none (the dialog stays open) when that is empty.
  Q_INVOKABLE static QVariant renameSubmission(const QString& text);

 signals:
  void confirmRequested(int request, int kind, int count);
  void renameRequested(int request, const QString& currentName);
  void serviceTipRequested(int request, int kind, bool hasUpgrade);
  void memberPurchasePageRequested();

 private:
  int nextRequest_ = 1;
  std::map<int, Completion<bool>> confirms_;
  std::map<int, Completion<std::optional<QString>>> renames_;
  std::map<int, Completion<bool>> tips_;
  CaseDialogs* caseDialogs_ = nullptr;
  AutomationTaskDialogs* automationTaskDialogs_ = nullptr;
  FeedbackDialogs* feedbackDialogs_ = nullptr;
  OrderDialogs* orderDialogs_ = nullptr;
};

}  // namespace dorvane
