/*
 * Creates a case from the dialog's draft, in two variants. The first reports the click and the
 * result to the tracker, can select the new case for a draft conversation, and turns a failed
 * creation into an empty result. The second only creates the case and lets errors reach its
 * caller. In both, a cancelled dialog ends the flow before anything is created.
 */
#include "chat/core/case_creation_flow.h"

#include <algorithm>

#include "backend/event_tracker.h"
#include "chat/core/chat_holders.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "navigation/navigation_state.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t kCaseTaskPage[] = u"vellomir_case_task";

}  // namespace

void selectCaseForNewConversation(CaseHolders& cases, NavigationState& navigation, ChatHolders& chat,
                                  const QString& caseId) {
  cases.setSelectedCaseId(caseId);
  navigation.setCurrentNavigation(NavigationItem::caseChat);
  chat.setSessionKey(u"__draft__"_s);
  // Adds to a copy of the current set, so cases that are already expanded stay expanded.
  QSet<QString> expanded = cases.expandedCaseIds();
  expanded.insert(caseId);
  cases.setExpandedCaseIds(std::move(expanded));
}

QString caseCreateFailReason(const QString& errorText) {
  const QString text = errorText.toLower();
  // Tested before the network words, so "connection timed out" counts as a timeout.
  if (text.contains(u"timeout"_s) || text.contains(u"timed out"_s)) return u"超时"_s;
  for (const QString& word : {u"socket"_s, u"network"_s, u"connection"_s, u"failed host lookup"_s}) {
    if (text.contains(word)) return u"网络异常"_s;
  }
  return u"服务端错误"_s;
}

QCoro::Task<std::optional<QString>> createCaseWithDialog(CaseCreationPorts ports, std::function<bool()> selectWhile) {
  ports.tracker.track(u"vellomir_case_add_click"_s);
  auto asked = ports.showCreateDialog();
  const std::optional<CaseDraft> draft = co_await std::move(asked);
  if (!draft) co_return std::nullopt;

  // Taken after the dialog closes, so the reported duration leaves out the time spent filling it
  // in.
  const std::chrono::milliseconds started = ports.clock.steadyTime();
  bool success = false;
  std::exception_ptr failure;
  std::optional<QString> createdId;
  try {
    auto creating = ports.createCase(draft->name, draft->tags, draft->folder);
    const CaseInfo created = co_await std::move(creating);
    success = true;
    createdId = created.id;
    // Asked only once the case exists. An empty function means select unconditionally; a false
    // answer skips the selection, but the new id is still returned.
    if (!selectWhile || selectWhile()) {
      selectCaseForNewConversation(ports.cases, ports.navigation, ports.chat, created.id);
    }
  } catch (...) {
    // The exception is kept for the reports below and not rethrown; when creation fails, the
    // caller sees nullopt, the same as after a cancel.
    failure = std::current_exception();
  }
  const qint64 elapsed = std::max<qint64>(0, (ports.clock.steadyTime() - started).count());
  nlohmann::ordered_json properties{
      {"vellomir_work_dir", draft->folder.toStdString()},
      {"vellomir_case_name", draft->name.toStdString()},
      {"vellomir_case_tags", draft->tags.join(u',').toStdString()},
      {"vellomir_is_success", success},
      {"vellomir_duration_ms", elapsed},
  };
  const QString reason = failure ? caseCreateFailReason(errorText(failure)) : QString();
  if (failure) properties["vellomir_fail_reason"] = reason.toStdString();
  ports.tracker.trackOnPage(u"vellomir_case_create_result"_s, QString::fromUtf16(kCaseTaskPage), std::move(properties));
  if (!success) {
    ports.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, u"新建案件失败"_s,
                                             QString::fromUtf16(kCaseTaskPage), failure);
  }
  co_return createdId;
}

// Neither tracks nor selects, so the caller must handle both the new id and any exception from the
// creation.
QCoro::Task<std::optional<QString>> createCaseFromDialog(CaseCreationPorts ports) {
  auto asked = ports.showCreateDialog();
  const std::optional<CaseDraft> draft = co_await std::move(asked);
  if (!draft) co_return std::nullopt;
  auto creating = ports.createCase(draft->name, draft->tags, draft->folder);
  const CaseInfo created = co_await std::move(creating);
  co_return created.id;
}

}  // namespace dorvane
