/*
 * Keeps the rows of the case section in step with the shared holders and runs the user's actions
 * on cases and conversations. A change in a holder comes in as a signal and leads to refreshRows,
 * which rebuilds the whole row list from the current state, so actions write to the holders and
 * leave the rows alone. Each asynchronous action is a member that checks its preconditions and
 * then awaits a static run function. That function works on its own copy of the services and a
 * Showing taken at the start. After an await it may reach the controller only once shown() has
 * answered true.
 */
#include "shell/sidebar/case_group_controller.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "backend/event_tracker.h"
#include "chat/core/case_creation_flow.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_summaries.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/frame_scheduler.h"
#include "conversation/chat_texts.h"
#include "engine_client/engine_client.h"
#include "navigation/navigation_state.h"
#include "shell/shell_dialogs.h"

namespace dorvane {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr char16_t kCaseTaskPage[] = u"vellomir_case_task";
constexpr char16_t kCaseSessionPage[] = u"vellomir_session_create";

// JSON strings hold UTF-8, which is what toStdString produces, so Chinese names pass through
// unchanged.
std::string caseGroupUtf8(const QString& text) { return text.toStdString(); }

// `start` must come from steadyTime of the same clock. With a start of 1000 ms and a reading of
// 2250 ms the result is 1250; a negative difference is reported as 0.
qint64 caseGroupDurationMs(const Clock& clock, std::chrono::milliseconds start) {
  return std::max<qint64>(0, (clock.steadyTime() - start).count());
}

// Edits and deletions share the reason categories of case creation: the error's text is mapped to
// a short category, for example "request timed out" to "超时".
QString caseGroupFailReasonOf(const std::exception_ptr& error) {
  return caseCreateFailReason(errorText(error));
}

// The JSON type keeps insertion order, so whatever a caller adds later, such as the success flag,
// follows these two keys in the tracked output.
Json caseSessionProperties(const QString& sessionId) {
  return Json{{"vellomir_session_id", caseGroupUtf8(sessionId)}, {"vellomir_is_case_session", true}};
}

}  // namespace

CaseGroupController::CaseGroupController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // These are the sources refreshRows reads, apart from the clock. It reads them afresh on every
  // call, so the order in which signals arrive doesn't matter. With `this` as receiver, the
  // connections end with the controller.
  connect(&services_.cases, &CaseHolders::casesChanged, this, &CaseGroupController::refreshRows);
  connect(&services_.cases, &CaseHolders::expandedCaseIdsChanged, this, &CaseGroupController::refreshRows);
  connect(&services_.cases, &CaseHolders::selectedCaseIdChanged, this, &CaseGroupController::refreshRows);
  connect(&services_.navigation, &NavigationState::currentNavigationChanged, this, &CaseGroupController::refreshRows);
  connect(&services_.chat, &ChatHolders::sessionKeyChanged, this, &CaseGroupController::refreshRows);
  connect(&services_.historyLists, &ChatHistoryLists::caseChatSessionsChanged, this,
          &CaseGroupController::refreshRows);
  connect(&services_.summaries, &ChatSessionSummariesNotifier::summariesChanged, this,
          &CaseGroupController::refreshRows);
  // The signals report later changes only, so the first rows are built by hand. The section isn't
  // shown yet, which keeps the default expansion from being used up here.
  refreshRows();
}

bool CaseGroupController::menuOpensUpwards(double overlayHeight, double buttonTop, double buttonHeight) {
  // A size of zero or less means the layout isn't known yet; the menu then opens downwards.
  if (overlayHeight <= 0 || buttonHeight <= 0) return false;
  // In an overlay 600 high, a button 24 high at 490 leaves 86 below and opens upwards; at 480 it
  // leaves exactly 96 and still opens downwards.
  return overlayHeight - buttonTop - buttonHeight < kMenuMinRoomBelow;
}

QPointF CaseGroupController::menuPanelPosition(const QRectF& button, bool upwards) {
  // For a button whose right edge is at 200, x is 200 + 28 - 171 = 57, which puts the panel's
  // right edge at 228.
  const double x = button.right() + 28 - kMenuPanelWidth;
  if (upwards) return {x, button.top() - 4 - kMenuPanelHeight};
  return {x, button.bottom() + 4};
}

void CaseGroupController::setShown(bool shown) {
  // A repeated call with the same value must not go on: raising the generation would cut running
  // flows off from a section that never went away.
  if (shown == shown_) return;
  shown_ = shown;
  // Raised on hiding as well as on showing, so a Showing taken earlier stays invalid even when
  // shown_ is true again.
  ++generation_;
  // Flows of the earlier showing no longer remove their own marks, because they check shown()
  // first. Without clearing, those cases and conversations would stay busy for good.
  busyCases_.clear();
  busySessions_.clear();
  defaultExpansionApplied_ = false;
  if (collapsed_) {
    collapsed_ = false;
    emit collapsedChanged();
  }
  // A creation begun in the earlier showing won't reset this flag either, and while it is set
  // createCase does nothing.
  setCreating(false);
  // No holder has changed here, so no signal triggers the rebuild; it is also the point where the
  // default expansion can first apply.
  refreshRows();
}

void CaseGroupController::toggleCollapsed() {
  collapsed_ = !collapsed_;
  emit collapsedChanged();
  // The collapsed flag belongs to the controller and isn't among the connected sources, so the
  // rows are rebuilt explicitly.
  refreshRows();
}

void CaseGroupController::toggleCase(const QString& caseId) {
  QSet<QString> expanded = services_.cases.expandedCaseIds();
  // QSet::remove tells whether the id was in the set: if it was, the case is now collapsed, and if
  // not, it gets expanded. The rows follow through expandedCaseIdsChanged.
  if (!expanded.remove(caseId)) expanded.insert(caseId);
  services_.cases.setExpandedCaseIds(std::move(expanded));
}

void CaseGroupController::selectCase(const QString& caseId, bool trackSwitch) {
  const QString to = caseId.trimmed();
  // Read before the selection below overwrites it. No selection counts as an empty string, which
  // compares unequal to any real id.
  const QString from = services_.cases.selectedCaseId().value_or(QString()).trimmed();
  if (trackSwitch && !to.isEmpty() && to != from) {
    Json properties{{"vellomir_to_case_id", caseGroupUtf8(to)}};
    // The origin is added only when a case was selected, so a first selection is tracked with the
    // target alone.
    if (!from.isEmpty()) properties["vellomir_from_case_id"] = caseGroupUtf8(from);
    services_.tracker.track(u"vellomir_case_switch"_s, std::move(properties));
  }
  // Runs even when the case is already selected: pressing the button again still has to bring up
  // the case's draft.
  selectCaseForNewConversation(services_.cases, services_.navigation, services_.chat, caseId);
}

void CaseGroupController::openConversation(const QString& caseId, const QString& sessionId) {
  // Tracked before the holders change. The case and the navigation are then written ahead of the
  // session key, so the key arrives when its case is already selected.
  services_.tracker.trackOnPage(u"vellomir_session_history_click"_s, QString::fromUtf16(kCaseSessionPage),
                                caseSessionProperties(sessionId));
  services_.cases.setSelectedCaseId(caseId);
  services_.navigation.setCurrentNavigation(NavigationItem::caseChat);
  services_.chat.setSessionKey(sessionId);
}

void CaseGroupController::requestEdit(const QString& caseId) {
  // The returned task is dropped on purpose: a QCoro task starts running at once and carries on
  // without its handle.
  if (!isCaseBusy(caseId)) editCase(caseId);
}

void CaseGroupController::requestDelete(const QString& caseId) {
  if (!isCaseBusy(caseId)) deleteCase(caseId);
}

void CaseGroupController::setCreating(bool creating) {
  if (creating == creating_) return;
  creating_ = creating;
  emit creatingChanged();
}

// ---- creating a case ------------------------------------------------------------------------------------------

QCoro::Task<void> CaseGroupController::createCase() {
  // The flag is set before the first suspension, so a second press while the form is open ends
  // here.
  if (creating_) co_return;
  setCreating(true);
  // Services is copied into the coroutine, so its callbacks survive the controller; the objects it
  // refers to must outlive every flow. Nothing after this await may touch a member, since the
  // controller may be gone by then.
  co_await runCreate(Showing(this), services_);
}

QCoro::Task<void> CaseGroupController::runCreate(Showing self, Services services) {
  // Passed as the `selectWhile` condition: a case whose creation finishes after the section has
  // gone is still created but not selected.
  auto created = services.createCase([self] { return self.shown(); });
  co_await std::move(created);
  if (self.shown()) self->setCreating(false);
}

// ---- editing a case -------------------------------------------------------------------------------------------

QCoro::Task<void> CaseGroupController::editCase(QString caseId) {
  // An unknown id ends quietly. The case is copied here, so the flow doesn't depend on the list
  // staying as it is.
  const std::optional<CaseInfo> info = services_.cases.caseById(caseId);
  if (!info || isCaseBusy(caseId)) co_return;
  // Marked before the dialog opens, so the menu's edit and delete are ignored for as long as the
  // form is up.
  busyCases_.insert(caseId);
  co_await runEdit(Showing(this), services_, *info);
}

QCoro::Task<void> CaseGroupController::runEdit(Showing self, Services services, CaseInfo info) {
  auto asked = services.showEditDialog(caseDraftOf(info));
  const std::optional<CaseDraft> fields = co_await std::move(asked);
  // A closed form saves nothing and tracks nothing; only the busy mark is taken back.
  if (fields) {
    // Timing starts after the form is answered, so the duration covers the save and not the time
    // spent typing.
    const std::chrono::milliseconds start = services.clock.steadyTime();
    // Starting from the full case keeps its id and its conversations; only the three fields of the
    // form are replaced.
    CaseInfo changed = info;
    changed.name = fields->name;
    changed.workspaceDir = fields->folder;
    changed.tags = fields->tags;
    // Kept beyond the catch block, so success and failure share one result event and the exception
    // report can carry the cause.
    std::exception_ptr failure;
    try {
      auto saved = services.saveCase(std::move(changed));
      co_await std::move(saved);
    } catch (...) {
      failure = std::current_exception();
    }
    const QString reason = failure ? caseGroupFailReasonOf(failure) : QString();
    Json properties{{"vellomir_case_name", caseGroupUtf8(fields->name)},
                    {"vellomir_work_dir", caseGroupUtf8(fields->folder)},
                    {"vellomir_is_success", !failure},
                    {"vellomir_duration_ms", caseGroupDurationMs(services.clock, start)}};
    if (failure) properties["vellomir_fail_reason"] = caseGroupUtf8(reason);
    services.tracker.trackOnPage(u"vellomir_case_edit_result"_s, QString::fromUtf16(kCaseTaskPage),
                                 std::move(properties));
    if (failure) {
      services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, u"案件编辑失败"_s,
                                                  QString::fromUtf16(kCaseTaskPage), failure);
    }
  }
  // The check also guards the pointer: once the controller is destroyed, self-> would yield null.
  if (self.shown()) self->busyCases_.remove(info.id);
}

// ---- deleting a case ------------------------------------------------------------------------------------------

QCoro::Task<void> CaseGroupController::deleteCase(QString caseId) {
  // Uses the same marks as editCase, so editing and deleting one case exclude each other.
  const std::optional<CaseInfo> info = services_.cases.caseById(caseId);
  if (!info || isCaseBusy(caseId)) co_return;
  busyCases_.insert(caseId);
  co_await runDelete(Showing(this), services_, *info);
}

QCoro::Task<void> CaseGroupController::runDelete(Showing self, Services services,
                                                 CaseInfo info) {
  // The number of conversations goes to the dialog, whose message names it when there are some.
  auto asked = services.dialogs.confirm(ShellDialogs::CaseTaskDelete, static_cast<int>(info.sessionIds.size()));
  const bool confirmed = co_await std::move(asked);
  // Declining leaves no trace in tracking; the mark set by deleteCase has to be removed on this
  // path too.
  if (!confirmed) {
    if (self.shown()) self->busyCases_.remove(info.id);
    co_return;
  }
  services.tracker.track(u"vellomir_case_delete"_s, Json{{"vellomir_case_name", caseGroupUtf8(info.name)}});
  const std::chrono::milliseconds start = services.clock.steadyTime();
  QString reason;
  bool sessionsFailed = false;
  std::exception_ptr failure;
  try {
    // `info` is the flow's own copy, so changes to the case list during the awaits can't disturb
    // this loop.
    for (const QString& sessionId : info.sessionIds) {
      try {
        auto destroyed = services.engine.sessionDestroy(sessionId);
        co_await std::move(destroyed);
      } catch (...) {
        // One failed conversation doesn't stop the others or the case's deletion. Only the flag
        // and a fixed text are kept; `failure` stays null, so the later report has no cause.
        sessionsFailed = true;
        reason = u"会话删除失败"_s;
      }
      // Done after a failed destroy as well, since the case that held the conversation is about to
      // go.
      if (self.shown()) services.summaries.remove(sessionId);
    }
    // A failure here goes to the outer catch, which skips the index stop, the selection reset and
    // the list refresh: the case still exists.
    auto deleted = services.deleteCase(info.id);
    co_await std::move(deleted);
    const QString folder = info.workspaceDir.trimmed();
    if (!folder.isEmpty()) {
      try {
        auto stopped = services.stopKnowledgeIndex(folder);
        co_await std::move(stopped);
      } catch (...) {
        // The index of a deleted case's folder is of no further use; a failed stop changes nothing for the user.
      }
    }
    if (self.shown()) {
      if (services.cases.selectedCaseId() == info.id) {
        services.cases.setSelectedCaseId(std::nullopt);
        const QString key = services.chat.sessionKey();
        // The conversation on screen is replaced only if it belonged to the case or is a draft.
        // With conversations s-1 and s-2 deleted, an open s-3 stays.
        if (info.sessionIds.contains(key) || isDraftChatSessionKey(key)) {
          services.chat.setSessionKey(QString::fromLatin1(kDraftSessionKey));
          services.chat.requestDraftWorkspaceReset();
        }
      }
      services.historyLists.invalidate();
    }
  } catch (...) {
    failure = std::current_exception();
    // Replaces a reason left by a failed conversation: the store's failure is the one reported.
    reason = caseGroupFailReasonOf(failure);
  }
  // Failed conversations count against success even though the case itself was deleted.
  const bool success = !failure && !sessionsFailed;
  Json properties{{"vellomir_case_name", caseGroupUtf8(info.name)},
                  {"vellomir_is_success", success},
                  {"vellomir_duration_ms", caseGroupDurationMs(services.clock, start)}};
  if (!reason.isEmpty()) properties["vellomir_fail_reason"] = caseGroupUtf8(reason);
  services.tracker.trackOnPage(u"vellomir_case_delete_result"_s, QString::fromUtf16(kCaseTaskPage),
                               std::move(properties));
  if (!success) {
    services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, u"案件删除失败"_s,
                                                QString::fromUtf16(kCaseTaskPage), failure);
  }
  if (self.shown()) self->busyCases_.remove(info.id);
}

// ---- deleting and renaming a conversation ---------------------------------------------------------------------

QCoro::Task<void> CaseGroupController::deleteSession(QString caseId, QString sessionId) {
  const QString id = sessionId.trimmed();
  // Not marked busy yet: that happens after the confirmation, which is why runDeleteSession checks
  // again.
  if (id.isEmpty() || isSessionBusy(id)) co_return;
  co_await runDeleteSession(Showing(this), services_, caseId, id);
}

QCoro::Task<void> CaseGroupController::runDeleteSession(Showing self, Services services,
                                                        QString caseId, QString id) {
  auto asked = services.dialogs.confirm(ShellDialogs::SessionDelete);
  const bool confirmed = co_await std::move(asked);
  // The order matters: self-> may be used only after shown() has answered true. Unlike a case, a
  // conversation is not deleted if the section went away during the question.
  if (!confirmed || !self.shown() || self->isSessionBusy(id)) co_return;
  self->busySessions_.insert(id);
  const QString page = QString::fromUtf16(kCaseSessionPage);
  services.tracker.trackOnPage(u"vellomir_session_history_delete"_s, page, caseSessionProperties(id));
  std::exception_ptr failure;
  try {
    // The engine goes first: if it fails, the store isn't touched and the conversation stays
    // listed in its case.
    auto destroyed = services.engine.sessionDestroy(id);
    co_await std::move(destroyed);
    auto removed = services.removeSession(caseId, id);
    co_await std::move(removed);
    // Leaves without a result event. The busy mark needs no removal, because the change of showing
    // has already cleared it.
    if (!self.shown()) co_return;
    // Only a deleted conversation that is on screen gives way to the draft; the selected case
    // isn't changed.
    if (services.chat.sessionKey() == id) services.chat.setSessionKey(QString::fromLatin1(kDraftSessionKey));
    QSet<QString> streaming = services.chat.streamingSessions();
    streaming.remove(id);
    services.chat.setStreamingSessions(streaming);
    QSet<QString> completed = services.chat.completedSessions();
    completed.remove(id);
    services.chat.setCompletedSessions(completed);
    services.summaries.remove(id);
    services.historyLists.invalidate();
  } catch (...) {
    failure = std::current_exception();
  }
  Json properties = caseSessionProperties(id);
  properties["vellomir_is_success"] = !failure;
  const QString reason = failure ? caseGroupFailReasonOf(failure) : QString();
  if (failure) properties["vellomir_fail_reason"] = caseGroupUtf8(reason);
  services.tracker.trackOnPage(u"vellomir_session_history_delete_result"_s, page, std::move(properties));
  if (failure) {
    services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, u"会话删除失败"_s, page,
                                                failure);
  }
  if (self.shown()) self->busySessions_.remove(id);
}

QCoro::Task<void> CaseGroupController::renameSession(QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty() || isSessionBusy(id)) co_return;
  std::optional<ChatHistorySession> session;
  const ChatHistoryList& listed = services_.historyLists.caseChatSessions();
  if (listed.hasValue()) {
    for (const ChatHistorySession& candidate : listed.value()) {
      // The title comes from the loaded history; if an id occurred twice, the last entry would
      // win.
      if (candidate.sessionId == id) session = candidate;
    }
  }
  // For a conversation not in the list, the dialog starts with the label of an empty session, and
  // the title to compare with is empty.
  const QString label = session ? session->label() : ChatHistorySession{}.label();
  const QString title = session ? session->title.trimmed() : QString();
  co_await runRenameSession(Showing(this), services_, id, label, title);
}

QCoro::Task<void> CaseGroupController::runRenameSession(Showing self, Services services,
                                                        QString id, QString label, QString title) {
  auto asked = services.dialogs.rename(label);
  const std::optional<QString> name = co_await std::move(asked);
  // A closed dialog or an unchanged title sends nothing. The title was trimmed by the caller and
  // the name is compared as it comes from the dialog.
  if (!name || *name == title || !self.shown() || self->isSessionBusy(id)) co_return;
  self->busySessions_.insert(id);
  try {
    auto renamed = services.engine.sessionRename(id, *name);
    co_await std::move(renamed);
    services.historyLists.invalidate();
  } catch (...) {
    // A rename has no result event; only a failure is reported, with the error's own text instead
    // of a category.
    const std::exception_ptr failure = std::current_exception();
    services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), errorText(failure),
                                                u"会话重命名失败"_s, QString::fromUtf16(kCaseSessionPage), failure);
  }
  if (self.shown()) self->busySessions_.remove(id);
}

// ---- rows -----------------------------------------------------------------------------------------------------

void CaseGroupController::refreshRows() {
  // Runs before the collapsed check, so the default expansion is arranged even while the rows are
  // hidden. It only schedules the change, so the rows built below still show the present set.
  applyDefaultExpansion();
  if (collapsed_) {
    rows_.setRows({});
    return;
  }
  const ChatHistoryList& listed = services_.historyLists.caseChatSessions();
  // A list that carries an error is passed on as null even if it still holds a value, just like
  // one not loaded yet.
  const bool hasSessions = listed.hasValue() && !listed.hasError();
  const QList<CaseInfo> cases = services_.cases.cases();
  rows_.setRows(buildCaseGroupRows({.cases = cases,
                                    .expanded = services_.cases.expandedCaseIds(),
                                    .navigation = services_.navigation.currentNavigation(),
                                    .selectedCaseId = services_.cases.selectedCaseId(),
                                    .sessionKey = services_.chat.sessionKey(),
                                    .sessions = hasSessions ? &listed.value() : nullptr,
                                    .summaries = services_.summaries.summaries(),
                                    .now = services_.clock.now()}));
}

void CaseGroupController::applyDefaultExpansion() {
  const QList<CaseInfo> cases = services_.cases.cases();
  // An expanded set that already has entries, for instance from before the section was shown, is
  // respected.
  if (!shown_ || defaultExpansionApplied_ || cases.isEmpty() || !services_.cases.expandedCaseIds().isEmpty()) return;
  // Set before the callback runs, so further refreshes in the meantime don't queue another one.
  defaultExpansionApplied_ = true;
  QSet<QString> all;
  for (const CaseInfo& info : cases) all.insert(info.id);
  // Writing the set right here would emit expandedCaseIdsChanged and enter refreshRows again from
  // within itself. The ids are those known at this moment.
  services_.frames.afterFrame(this, [showing = Showing(this), all] {
    if (!showing.shown()) return;
    CaseHolders& holders = showing->services_.cases;
    // Checked again, because a case may have been expanded while the frame was pending; that
    // choice wins.
    if (holders.expandedCaseIds().isEmpty()) holders.setExpandedCaseIds(all);
  });
}

}  // namespace dorvane
