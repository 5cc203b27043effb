/*
 * Keeps the list of open chat screens and which of them is active, as a list model over entries
 * keyed by normalized session ref. start() seeds the active ref and the first entry; after that
 * rebuild() reads the inputs afresh through the ports and adds, switches or removes entries to
 * match. Promotion of a draft to a real session and the fresh draft change entries first, then
 * write the session key and rebuild. rows_ holds the model's order and mapOrder_ the same keys in
 * their own order, so a change to one needs the matching change to the other.
 */
#include "chat/workspace/chat_workspace_host.h"

#include <utility>

#include "conversation/chat_texts.h"
#include "common/frame_scheduler.h"

namespace dorvane {
namespace {

const QString kDraft = QString::fromLatin1(kDraftSessionKey);

// With dropDrafts, refs that normalize to a draft are left out, so a task session can't bring in
// or recycle the home draft. Refs that normalize alike collapse into one.
QSet<QString> normalizedSessions(const QSet<QString>& sessions, bool dropDrafts) {
  QSet<QString> out;
  for (const QString& s : sessions) {
    const QString ref = normalizeChatSessionRef(s);
    if (dropDrafts && isDraftChatSessionKey(ref)) continue;
    out.insert(ref);
  }
  return out;
}

}  // namespace

// Empty or blank refs and a case's draft keys all become the one home draft key. Other refs are
// just trimmed, so a draft's numbered controller ref passes through and handleSessionPromoted()
// can still match it.
QString normalizeChatSessionRef(const QString& ref) {
  const QString trimmed = ref.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("__draft__:case:"))) return kDraft;
  return trimmed;
}

ChatWorkspaceHost::ChatWorkspaceHost(Ports ports, FrameScheduler& frames, QObject* parent)
    : QAbstractListModel(parent), ports_(std::move(ports)), frames_(frames) {}

// Sets activeRef_ directly, without activeChanged, and gives it an entry before rebuild() compares
// it with the inputs.
void ChatWorkspaceHost::start() {
  const HostInputs inputs = ports_.readInputs ? ports_.readInputs() : HostInputs{};
  activeRef_ = normalizeChatSessionRef(inputs.sessionKey);
  knownTaskSessions_ = normalizedSessions(inputs.taskSessions, true);
  ensureEntry(activeRef_);
  if (ports_.loadInputDrafts) ports_.loadInputDrafts();
  const NavigationItem navigation = inputs.navigation;
  frames_.afterFrame(this, [this, navigation] {
    if (!shown_) return;
    // Navigation is read again because it may have changed since the frame was requested; the
    // captured value serves when there is no readInputs port.
    trackChatPageIfNeeded(ports_.readInputs ? ports_.readInputs().navigation : navigation);
  });
  rebuild();
}

void ChatWorkspaceHost::rebuild() {
  const HostInputs inputs = ports_.readInputs ? ports_.readInputs() : HostInputs{};
  // The flag is consumed here, so one request leads to one cleanup.
  if (std::exchange(recyclePending_, false)) cleanupRecycledTaskSessions(inputs);
  syncTaskSessionEntries(inputs);
  const QString key = normalizeChatSessionRef(inputs.sessionKey);
  // The switch precedes the cleanup of deleted sessions, which spares activeRef_; in the other
  // order the newly chosen session could lose its entry.
  if (key != activeRef_) switchToSession(key);
  // No list means nothing is known yet and nothing is removed. An empty list does count: entries
  // that are neither drafts, active, streaming nor task sessions go.
  if (inputs.engineSessionIds) cleanupDeletedSessions(*inputs.engineSessionIds, inputs);
  const bool guide = inputs.navigation == NavigationItem::caseChat && !inputs.selectedCaseId;
  if (guide != emptyCaseGuide_) {
    emptyCaseGuide_ = guide;
    emit showsEmptyCaseGuideChanged();
  }
  refreshActiveRoles();
}

// Resets the sidebar when a conversation is left: "s-1" to "s-2" or to the draft does, while the
// draft to "s-1" does not, which includes a draft being promoted. A missing previous key counts as
// the draft.
void ChatWorkspaceHost::onSessionKeyChanged(const std::optional<QString>& previous, const QString& next) {
  const QString from = normalizeChatSessionRef(previous.value_or(kDraft));
  const QString to = normalizeChatSessionRef(next);
  if (from == to || isDraftChatSessionKey(from)) return;
  if (ports_.resetRightSidebar) ports_.resetRightSidebar();
}

void ChatWorkspaceHost::onNavigationChanged(NavigationItem destination) { trackChatPageIfNeeded(destination); }

void ChatWorkspaceHost::startFreshDraft() {
  frames_.afterFrame(this, [this] {
    if (!shown_) return;
    const QString key = normalizeChatSessionRef(ports_.readInputs ? ports_.readInputs().sessionKey : kDraft);
    switchToFreshDraft();
    // The key must be written before rebuild(), which reads it again and would otherwise switch
    // back to the old conversation.
    if (key != kDraft && ports_.writeSessionKey) ports_.writeSessionKey(kDraft);
    rebuild();
  });
}

// Moves the entry of previousRef to newId in place. View key and controller ref stay as they were,
// so the entry remains the same screen under a new session ref.
void ChatWorkspaceHost::handleSessionPromoted(const QString& previousRef, const QString& newId) {
  const QString previous = normalizeChatSessionRef(previousRef);
  const QString next = normalizeChatSessionRef(newId);
  if (previous == next) return;
  int found = -1;
  for (const QString& mapKey : mapOrder_) {
    const int row = rowOfKey(mapKey);
    // A home draft is stored under the plain draft key while its controller ref carries a number,
    // so either form of previousRef finds it.
    if (mapKey == previous || rows_[row].entry.controllerRef == previous) {
      found = row;
      break;
    }
  }
  const QString foundKey = found >= 0 ? rows_[found].mapKey : QString();
  if (isDraftChatSessionKey(previous) || (found >= 0 && isDraftChatSessionKey(foundKey))) {
    if (ports_.dropHomeDraftInput) ports_.dropHomeDraftInput();
  }
  const QString key = normalizeChatSessionRef(ports_.readInputs ? ports_.readInputs().sessionKey : activeRef_);
  // The promoted session becomes active if the host or the shared session key still points at the
  // old one; a user who has moved elsewhere is left there.
  const bool forActive = activeRef_ == previous || (found >= 0 && activeRef_ == foundKey) || key == previous ||
                         (found >= 0 && key == foundKey);
  if (found >= 0) {
    ChatScreenEntry entry = rows_[found].entry;
    entry.sessionRef = next;
    // An entry already under the new id (opened from the list meanwhile) gives way to the promoted screen.
    if (const int existing = rowOfKey(next); existing >= 0 && existing != found) {
      removeRow(existing);
      // Removing the other row may have shifted this one, so its index is looked up again.
      found = rowOfKey(foundKey);
    }
    mapOrder_.removeAll(foundKey);
    // The key moves to the end of the map order while the row stays put: rows draft, s-1 become
    // s-9, s-1, but entries() then gives s-1, s-9.
    mapOrder_.append(next);
    replaceSlot(found, next, entry);
  } else {
    ensureEntry(next);
  }
  if (forActive) {
    // Comes after the entry has its new key, so listeners of activeChanged find it.
    setActive(next);
    if (ports_.writeSessionKey) ports_.writeSessionKey(next);
  }
  if (ports_.markSessionListStale) ports_.markSessionListStale();
  if (shown_) rebuild();
}

// Falls back to the first entry in map order while the active ref has no entry, and to 0 when
// there are none.
int ChatWorkspaceHost::activeViewKey() const {
  if (const auto entry = entryFor(activeRef_)) return entry->viewKey;
  return mapOrder_.isEmpty() ? 0 : rows_[rowOfKey(mapOrder_.first())].entry.viewKey;
}

std::vector<ChatScreenEntry> ChatWorkspaceHost::entries() const {
  std::vector<ChatScreenEntry> out;
  for (const QString& key : mapOrder_) out.push_back(rows_[rowOfKey(key)].entry);
  return out;
}

std::optional<ChatScreenEntry> ChatWorkspaceHost::entryFor(const QString& sessionRef) const {
  const int row = rowOfKey(sessionRef);
  if (row < 0) return std::nullopt;
  return rows_[row].entry;
}

// The growing number keeps a new draft's controller apart from that of an earlier draft, whose
// promoted entry still carries its old ref.
QString ChatWorkspaceHost::nextDraftControllerRef() {
  ++draftCounter_;
  return kDraft + QLatin1Char(':') + QString::number(draftCounter_);
}

void ChatWorkspaceHost::ensureEntry(const QString& ref) {
  const QString normalized = normalizeChatSessionRef(ref);
  if (isDraftChatSessionKey(normalized)) {
    ensureDraftEntry();
    return;
  }
  if (rowOfKey(normalized) >= 0) return;
  addSlot(normalized, {nextViewKey_++, normalized, normalized, false});
}

void ChatWorkspaceHost::ensureDraftEntry() {
  if (rowOfKey(kDraft) >= 0) return;
  const int viewKey = nextViewKey_++;
  addSlot(kDraft, {viewKey, kDraft, nextDraftControllerRef(), true});
}

void ChatWorkspaceHost::switchToSession(const QString& ref) {
  const QString normalized = normalizeChatSessionRef(ref);
  ensureEntry(normalized);
  setActive(normalized);
}

// Replaces the draft entry instead of reusing it: the new view key and controller ref make it a
// different screen. The stored input is dropped first.
void ChatWorkspaceHost::switchToFreshDraft() {
  if (ports_.dropHomeDraftInput) ports_.dropHomeDraftInput();
  if (const int row = rowOfKey(kDraft); row >= 0) {
    removeRow(row);
  }
  const int viewKey = nextViewKey_++;
  addSlot(kDraft, {viewKey, kDraft, nextDraftControllerRef(), true});
  setActive(kDraft);
}

void ChatWorkspaceHost::cleanupDeletedSessions(const QList<QString>& engineSessions, const HostInputs& inputs) {
  QSet<QString> keep;
  for (const QString& id : engineSessions) keep.insert(normalizeChatSessionRef(id));
  keep.insert(activeRef_);
  keep.unite(normalizedSessions(inputs.streamingSessions, false));
  keep.unite(normalizedSessions(inputs.taskSessions, false));
  // Iterates over a copy, since removeRow() changes mapOrder_.
  const QList<QString> keys = mapOrder_;
  for (const QString& key : keys) {
    if (isDraftChatSessionKey(key) || keep.contains(key)) continue;
    removeRow(rowOfKey(key));
  }
}

// Recycled sessions are those in the set noted by start() or the previous cleanup but no longer
// among the tasks: known {a, b} and current {b} give {a}. Streaming ones keep their entry.
void ChatWorkspaceHost::cleanupRecycledTaskSessions(const HostInputs& inputs) {
  const QSet<QString> current = normalizedSessions(inputs.taskSessions, true);
  const QSet<QString> recycled = QSet<QString>(knownTaskSessions_).subtract(current);
  knownTaskSessions_ = current;
  if (recycled.isEmpty()) return;
  const QSet<QString> streaming = normalizedSessions(inputs.streamingSessions, false);
  bool removed = false;
  for (const QString& key : QList<QString>(mapOrder_)) {
    if (!recycled.contains(key) || streaming.contains(key)) continue;
    removeRow(rowOfKey(key));
    removed = true;
  }
  // The active entry itself was removed, so the session key's entry takes over, made anew if it is
  // missing.
  if (removed && rowOfKey(activeRef_) < 0) {
    const QString key = normalizeChatSessionRef(inputs.sessionKey);
    setActive(key);
    ensureEntry(key);
  }
}

void ChatWorkspaceHost::syncTaskSessionEntries(const HostInputs& inputs) {
  for (const QString& ref : normalizedSessions(inputs.taskSessions, true)) ensureEntry(ref);
}

// Records a page on entering it, not on repeated navigation to it: chat, chat, caseChat, chat
// gives three records. Each destination clears the other's flag, and leaving both clears the two.
void ChatWorkspaceHost::trackChatPageIfNeeded(NavigationItem destination) {
  if (destination == NavigationItem::chat) {
    caseTaskPageTracked_ = false;
    if (!chatPageTracked_) {
      chatPageTracked_ = true;
      if (ports_.trackPage) ports_.trackPage(QStringLiteral("vellomir_session_create"));
    }
  } else if (destination == NavigationItem::caseChat) {
    chatPageTracked_ = false;
    if (!caseTaskPageTracked_) {
      caseTaskPageTracked_ = true;
      if (ports_.trackPage) ports_.trackPage(QStringLiteral("vellomir_case_task"));
    }
  } else {
    chatPageTracked_ = false;
    caseTaskPageTracked_ = false;
  }
}

void ChatWorkspaceHost::setActive(const QString& ref) {
  if (activeRef_ == ref) return;
  activeRef_ = ref;
  refreshActiveRoles();
  emit activeChanged();
}

int ChatWorkspaceHost::rowOfKey(const QString& mapKey) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].mapKey == mapKey) return static_cast<int>(i);
  }
  return -1;
}

void ChatWorkspaceHost::addSlot(const QString& mapKey, ChatScreenEntry entry) {
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back({mapKey, std::move(entry)});
  endInsertRows();
  mapOrder_.append(mapKey);
  // Announced even when activeRef_ is unchanged, because the new entry can change what
  // activeViewKey() returns.
  emit activeChanged();
}

void ChatWorkspaceHost::removeRow(int row) {
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  // The key leaves the map order together with its row: listeners of the removal read entries() at once.
  mapOrder_.removeAll(rows_[row].mapKey);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  emit activeChanged();
}

// Announces just the roles a promotion can change; no row is inserted or removed.
void ChatWorkspaceHost::replaceSlot(int row, const QString& mapKey, ChatScreenEntry entry) {
  rows_[row] = {mapKey, std::move(entry)};
  emit dataChanged(index(row), index(row), {SessionRefRole, IsActiveRole});
}

// Covers all rows because the active role is computed in data() rather than stored. The check
// avoids an invalid range on an empty list.
void ChatWorkspaceHost::refreshActiveRoles() {
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {IsActiveRole});
}

int ChatWorkspaceHost::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatWorkspaceHost::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const ChatScreenEntry& entry = rows_[index.row()].entry;
  switch (role) {
    case ViewKeyRole: return entry.viewKey;
    case SessionRefRole: return entry.sessionRef;
    case ControllerRefRole: return entry.controllerRef;
    case IsDraftRole: return entry.isDraft;
    case IsActiveRole: return entry.viewKey == activeViewKey();
    default: return {};
  }
}

QHash<int, QByteArray> ChatWorkspaceHost::roleNames() const {
  return {{ViewKeyRole, "viewKey"},
          {SessionRefRole, "sessionRef"},
          {ControllerRefRole, "controllerRef"},
          {IsDraftRole, "isDraft"},
          {IsActiveRole, "isActive"}};
}

}  // namespace dorvane
