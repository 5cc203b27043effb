#pragma once

// Creating a case from the case form, shared by every place that offers it (the sidebar's case group and its
// add-first-case entry, the empty-case guide), and selecting a case the way all of them do.
//
//   CaseCreationPorts ports{.cases = cases, .navigation = navigation, .chat = chat, .tracker = tracker,
//                           .clock = clock, .showCreateDialog = ..., .createCase = ...};
//   const std::optional<QString> id = co_await createCaseWithDialog(ports);
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "cases/case_holders.h"
#include "cases/dialog/case_draft.h"

namespace dorvane {

class ChatHolders;
class Clock;
class EventTracker;
class NavigationState;

struct CaseCreationPorts {
  CaseHolders& cases;
  NavigationState& navigation;
  ChatHolders& chat;
  EventTracker& tracker;
  Clock& clock;  // the attempt's duration
  // The case form for a new case: the draft, or none when it was closed.
  std::function<QCoro::Task<std::optional<CaseDraft>>()> showCreateDialog;
  // Stores a new case and publishes the list: the new case; throws when it fails.
  std::function<QCoro::Task<CaseInfo>(QString name, QStringList tags, QString folder)> createCase;
};

// Selects a case for a new conversation in it, in this order: the selected case, the case chat destination, the
// draft session key, the case's group expanded.
void selectCaseForNewConversation(CaseHolders& cases, NavigationState& navigation, ChatHolders& chat,
                                  const QString& caseId);

// "超时", "网络异常" or "服务端错误", by the words of an error's text.
QString caseCreateFailReason(const QString& errorText);

// The whole tracked creation: "vellomir_case_add_click", the form, the case stored and selected, then
// "vellomir_case_create_result" (and the system exception "新建案件失败" when it failed). A closed form tracks
// only the click. Failures are reported, never thrown. The new case's id, or none.
// `selectWhile`: whether the caller still wants the new case selected once it is stored (empty: always).
QCoro::Task<std::optional<QString>> createCaseWithDialog(CaseCreationPorts ports,
                                                         std::function<bool()> selectWhile = nullptr);

// Only the form and the store, nothing tracked or selected, failures thrown: for callers that do those steps
// themselves. The new case's id, or none when the form was closed.
QCoro::Task<std::optional<QString>> createCaseFromDialog(CaseCreationPorts ports);

}  // namespace dorvane
