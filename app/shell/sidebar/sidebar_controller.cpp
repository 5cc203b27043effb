/*
 * Turns choices made in the sidebar into writes to the shared holders for navigation, the open
 * conversation and the selected case, and turns the holders' change signals back into history rows
 * and highlights. A choice does not touch the highlight itself: the holders' signals lead to
 * selectionMayHaveChanged, which rebuilds the rows before announcing the change. Deleting,
 * renaming and adding a case are coroutines that wait on a dialog and then finish on a copy of the
 * services, not on the sidebar's members. Deleting and renaming end by invalidating the history
 * lists, so the rows follow from the refreshed list.
 */
#include "shell/sidebar/sidebar_controller.h"

#include <algorithm>

#include <QPointer>

#include "backend/event_tracker.h"
#include "backend/log_printer.h"
#include "backend/relative_time.h"
#include "cases/case_holders.h"
#include "chat/core/case_creation_flow.h"
#include "chat/core/chat_holders.h"
#include "chat/core/chat_session_summaries.h"
#include "conversation/chat_texts.h"
#include "engine_client/engine_client.h"
#include "navigation/navigation_state.h"
#include "chat/core/session_row_status.h"
#include "common/uncaught_errors.h"
#include "shell/shell_dialogs.h"

namespace dorvane {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr char16_t kSessionPage[] = u"vellomir_session_create";

QString draftKey() { return QString::fromLatin1(kDraftSessionKey); }

bool isExpertSkillItem(NavigationItem item) {
  return std::find(kExpertSkillSubmenu.begin(), kExpertSkillSubmenu.end(), item) != kExpertSkillSubmenu.end();
}

// Guards the cast from the plain int that QML passes. With -1 or kItemCount the callers get no
// item, so a label is empty, an icon is 0, nothing is selected and selectItem writes nothing.
std::optional<NavigationItem> itemAt(int index) {
  if (index < 0 || index >= Navigation::kItemCount) return std::nullopt;
  return static_cast<NavigationItem>(index);
}

// The properties of a history row's event: the session, never a case's, and what the event adds.
Json historyProperties(const QString& sessionId, Json extra) {
  Json properties{{"vellomir_session_id", sessionId.toStdString()}, {"vellomir_is_case_session", false}};
  // Extras are assigned after the two fixed keys, so they follow them in the ordered JSON, and an
  // extra with the same name would replace the fixed value.
  for (auto& [key, value] : extra.items()) properties[key] = value;
  return properties;
}

}  // namespace

SidebarController::SidebarController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // The group has to exist before followCases() runs below, because that call sets whether it is
  // shown.
  if (services_.makeCaseGroup) caseGroup_ = services_.makeCaseGroup(this);
  connect(&services_.navigation, &NavigationState::currentNavigationChanged, this,
          &SidebarController::selectionMayHaveChanged);
  connect(&services_.navigation, &NavigationState::chatHistoryCollapsedChanged, this,
          &SidebarController::historyCollapsedChanged);
  connect(&services_.chat, &ChatHolders::sessionKeyChanged, this, &SidebarController::selectionMayHaveChanged);
  connect(&services_.cases, &CaseHolders::selectedCaseIdChanged, this, &SidebarController::selectionMayHaveChanged);
  connect(&services_.cases, &CaseHolders::casesChanged, this, &SidebarController::followCases);
  connect(&services_.historyLists, &ChatHistoryLists::chatHistorySessionsChanged, this, &SidebarController::refreshRows);
  connect(&services_.summaries, &ChatSessionSummariesNotifier::summariesChanged, this, &SidebarController::refreshRows);
  // The signals report only later changes, so what the holders already contain is read once here.
  refreshRows();
  followCases();
}

int SidebarController::currentIndex() const { return static_cast<int>(services_.navigation.currentNavigation()); }

bool SidebarController::expertSkillsSelected() const {
  return isExpertSkillItem(services_.navigation.currentNavigation());
}

bool SidebarController::hasCases() const { return services_.cases.hasList() && !services_.cases.cases().isEmpty(); }

bool SidebarController::historyCollapsed() const { return services_.navigation.chatHistoryCollapsed(); }

bool SidebarController::isNavigationItemSelected(NavigationItem item, NavigationItem current, const QString& sessionKey,
                                                 const std::optional<QString>& selectedCaseId) {
  if (item != current) return false;
  if (item == NavigationItem::chat) return isDraftChatSessionKey(sessionKey);
  // An empty case id counts as no case, just like an absent one.
  if (item == NavigationItem::caseChat) return !selectedCaseId || selectedCaseId->isEmpty();
  return true;
}

bool SidebarController::isItemSelected(int item) const {
  const std::optional<NavigationItem> found = itemAt(item);
  return found && isNavigationItemSelected(*found, services_.navigation.currentNavigation(),
                                           services_.chat.sessionKey(), services_.cases.selectedCaseId());
}

QString SidebarController::itemLabel(int item) {
  const std::optional<NavigationItem> found = itemAt(item);
  return found ? navigationItemLabel(*found) : QString();
}

int SidebarController::itemIcon(int item, bool selected) {
  const std::optional<NavigationItem> found = itemAt(item);
  if (!found) return 0;
  const NavigationItemInfo& info = navigationItemInfo(*found);
  return selected ? info.selectedIcon : info.icon;
}

double SidebarController::submenuY(double entryTop, double overlayHeight) {
  // With an overlay of 800, an entry at 622 leaves 178 and keeps 622; an entry at 623 leaves 177,
  // so the submenu starts at 623 - 4 - 174 = 445.
  if (overlayHeight - entryTop < kSubmenuHeight + 4) return entryTop - 4 - kSubmenuHeight;
  return entryTop;
}

// The destination is written first, then the case, then the key. Entries other than chat and
// caseChat change the destination alone, so the open conversation and the selected case stay as
// they were.
void SidebarController::selectItem(int index) {
  const std::optional<NavigationItem> found = itemAt(index);
  if (!found) return;
  const NavigationItem item = *found;
  services_.navigation.setCurrentNavigation(item);
  if (item == NavigationItem::chat) {
    // Read before the next line clears the selection; afterwards there would be no telling whether
    // a case had been left.
    const bool hadCase = services_.cases.hasSelectedCase();
    services_.cases.setSelectedCaseId(std::nullopt);
    services_.chat.setSessionKey(draftKey());
    // The draft leaves the case's working folder.
    if (hadCase) services_.chat.requestDraftWorkspaceReset();
  } else if (item == NavigationItem::caseChat) {
    services_.cases.setSelectedCaseId(std::nullopt);
    services_.chat.setSessionKey(draftKey());
  }
}

// The key comes last, so once it is written the destination, the case and the conversation agree,
// and the row rebuild it sets off marks this row as selected.
void SidebarController::openHistoryRow(const QString& sessionId) {
  trackHistory("vellomir_session_history_click", sessionId);
  services_.navigation.setCurrentNavigation(NavigationItem::chat);
  services_.cases.setSelectedCaseId(std::nullopt);
  services_.chat.setSessionKey(sessionId);
}

void SidebarController::toggleHistory() {
  services_.navigation.setChatHistoryCollapsed(!services_.navigation.chatHistoryCollapsed());
}

// The id is taken by value because the coroutine keeps running after the caller's string may be
// gone. A blank id ends it before any dialog opens.
QCoro::Task<void> SidebarController::deleteSession(QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) co_return;
  const Services services = services_;  // the holders outlive the sidebar; the deletion finishes without it
  auto asked = services.dialogs.confirm(ShellDialogs::SessionDelete);
  const bool confirmed = co_await std::move(asked);
  if (!confirmed) co_return;
  // Tracked only after the confirmation, so a cancelled dialog leaves no event. A confirmed
  // deletion gives this event and later one result event.
  services.tracker.trackOnPage(u"vellomir_session_history_delete"_s, QString::fromUtf16(kSessionPage),
                               historyProperties(id, Json::object()));
  // The error is kept and handled after the try block, so an exception thrown while tracking the
  // success is not taken for a failed deletion.
  std::exception_ptr failure;
  try {
    auto destroyed = services.engine.sessionDestroy(id);
    co_await std::move(destroyed);
    // Nothing from here on runs when the engine call throws, so a failed deletion leaves the
    // holders untouched. The key is compared after the wait: if another conversation was opened
    // meanwhile, it stays open.
    if (services.chat.sessionKey() == id) services.chat.setSessionKey(draftKey());
    // The holder takes the set as a whole, so it is read, reduced and written back without a wait
    // in between; other sessions' entries are kept.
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
  if (!failure) {
    services.tracker.trackOnPage(u"vellomir_session_history_delete_result"_s, QString::fromUtf16(kSessionPage),
                                 historyProperties(id, Json{{"vellomir_is_success", true}}));
    co_return;
  }
  const QString reason = errorText(failure);
  services.tracker.trackOnPage(u"vellomir_session_history_delete_result"_s, QString::fromUtf16(kSessionPage),
                               historyProperties(id, Json{{"vellomir_is_success", false},
                                                          {"vellomir_fail_reason", reason.toStdString()}}));
  // A failure is reported twice: as the result event above, with its reason, and here as an
  // exception.
  services.tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, u"会话删除失败"_s,
                                              QString::fromUtf16(kSessionPage), failure);
}

QCoro::Task<void> SidebarController::renameSession(QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) co_return;
  const std::optional<ChatHistorySession> session = historySession(id);
  // The dialog starts from the label, while the answer is compared with the trimmed title. For an
  // untitled session the title is empty, so even accepting the shown label unchanged counts as a
  // new name and is sent. An id that is not listed gets the label of a default session.
  const QString label = session ? session->label() : ChatHistorySession{}.label();
  const QString title = session ? session->title.trimmed() : QString();
  const Services services = services_;
  auto asked = services.dialogs.rename(label);
  const std::optional<QString> name = co_await std::move(asked);
  // A dismissed dialog and an unchanged name both end here, without an engine call or a refresh.
  if (!name || *name == title) co_return;
  try {
    auto renamed = services.engine.sessionRename(id, *name);
    co_await std::move(renamed);
    services.historyLists.invalidate();
  } catch (...) {
    // A failed rename leaves the old name standing; the user sees it and may try again.
  }
}

void SidebarController::requestAddFirstCase() { startDetached(addFirstCase()); }

QCoro::Task<void> SidebarController::addFirstCase() {
  // Counts the click itself, so it is tracked even if the dialog is then cancelled or there is no
  // createCase.
  services_.tracker.track(u"vellomir_case_add_click"_s);
  if (!services_.createCase) co_return;
  const Services services = services_;
  auto created = services.createCase();
  const std::optional<QString> caseId = co_await std::move(created);
  if (!caseId) co_return;
  selectCaseForNewConversation(services.cases, services.navigation, services.chat, *caseId);
}

// Rebuilds the whole row list from the current holders, so it can run after any change without
// knowing which one happened.
void SidebarController::refreshRows() {
  const ChatHistoryList& list = services_.historyLists.chatHistorySessions();
  QList<SidebarHistoryRow> rows;
  if (list.hasValue() && !list.hasError()) {
    const bool chatShown = services_.navigation.currentNavigation() == NavigationItem::chat;
    const QString key = services_.chat.sessionKey().trimmed();
    const ChatSessionSummaryMap& summaries = services_.summaries.summaries();
    // Taken once, so the rows' relative times are all measured from the same moment.
    const QDateTime now = services_.now();
    for (const ChatHistorySession& session : list.value()) {
      rows.append(SidebarHistoryRow{
          .sessionId = session.sessionId,
          .label = session.label(),
          .timeText = session.updatedAt ? formatRelativePastTime(session.updatedAt, QString(), now) : QString(),
          .status = sessionRowStatus(summaries.find(session.sessionId)),
          .selected = chatShown && !key.isEmpty() && key == session.sessionId,
      });
    }
  }
  const bool wasVisible = historyVisible_;
  // Unlike the rows, this ignores an error. The signal waits until the model is filled, so a
  // listener that reacts to the title finds the new rows.
  historyVisible_ = list.hasValue() && !list.value().isEmpty();
  history_.setRows(std::move(rows));
  if (wasVisible != historyVisible_) emit historyVisibleChanged();
}

void SidebarController::followCases() {
  if (caseGroup_) caseGroup_->setShown(hasCases());
  emit hasCasesChanged();
}

void SidebarController::selectionMayHaveChanged() {
  refreshRows();
  emit selectionChanged();
}

// Searches the last value even after a failed refresh, and returns a copy that does not depend on
// the list staying in place.
std::optional<ChatHistorySession> SidebarController::historySession(const QString& sessionId) const {
  const ChatHistoryList& list = services_.historyLists.chatHistorySessions();
  if (!list.hasValue()) return std::nullopt;
  for (const ChatHistorySession& session : list.value()) {
    if (session.sessionId == sessionId) return session;
  }
  return std::nullopt;
}

// Needs the sidebar's own services_, so deleteSession, which may outlive the sidebar, builds its
// events from its copy instead.
void SidebarController::trackHistory(const char* event, const QString& sessionId, Json extra) {
  services_.tracker.trackOnPage(QString::fromUtf8(event), QString::fromUtf16(kSessionPage),
                                historyProperties(sessionId, std::move(extra)));
}

}  // namespace dorvane
