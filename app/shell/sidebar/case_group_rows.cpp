/*
 * Turns cases, the engine's sessions and the current selection into one flat row list.
 * buildCaseGroupRows walks the cases in their given order, asks isCaseRowSelected about each case
 * row and, for an expanded case, gets its conversations from caseConversations. The functions keep
 * no state, and the time that ages are measured from comes in as inputs.now.
 */
#include "shell/sidebar/case_group_rows.h"

#include <algorithm>

#include "backend/relative_time.h"
#include "cases/case_holders.h"
#include "chat/core/chat_session_summary.h"
#include "conversation/chat_texts.h"

namespace dorvane {

QString CaseGroupRow::key() const {
  switch (kind) {
    case Kind::caseRow: return QStringLiteral("case:") + caseId;
    // The case id is part of the key because two cases may list the same session, and their rows
    // must stay distinct.
    case Kind::sessionRow: return QStringLiteral("session:") + caseId + QLatin1Char('/') + sessionId;
    case Kind::emptyNote: return QStringLiteral("empty:") + caseId;
  }
  return QString();
}

bool isCaseRowSelected(const QString& caseId, NavigationItem navigation, const std::optional<QString>& selectedCaseId,
                       const QString& sessionKey) {
  // The optional is tested before it is dereferenced, so no selected case means not selected.
  return navigation == NavigationItem::caseChat && selectedCaseId && *selectedCaseId == caseId &&
         isDraftChatSessionKey(sessionKey);
}

QList<ChatHistorySession> caseConversations(const CaseInfo& info, const QList<ChatHistorySession>& sessions) {
  QList<ChatHistorySession> found;
  // Walking the case's ids, not the sessions, sets the order that the stable sort keeps for ties.
  for (const QString& id : info.sessionIds) {
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [&id](const ChatHistorySession& session) { return session.sessionId == id; });
    if (it != sessions.end()) found.append(*it);
  }
  std::stable_sort(found.begin(), found.end(), [](const ChatHistorySession& a, const ChatHistorySession& b) {
    // Two sessions without a time compare as equal here, which keeps the ordering valid for the
    // sort.
    if (!a.updatedAt) return false;
    if (!b.updatedAt) return true;
    return *a.updatedAt > *b.updatedAt;
  });
  return found;
}

QList<CaseGroupRow> buildCaseGroupRows(const CaseGroupInputs& inputs) {
  QList<CaseGroupRow> rows;
  for (const CaseInfo& info : inputs.cases) {
    const bool expanded = inputs.expanded.contains(info.id);
    rows.append({.kind = CaseGroupRow::Kind::caseRow,
                 .caseId = info.id,
                 .label = info.name,
                 .expanded = expanded,
                 .selected = isCaseRowSelected(info.id, inputs.navigation, inputs.selectedCaseId, inputs.sessionKey)});
    if (!expanded) continue;
    const CaseGroupRow note{.kind = CaseGroupRow::Kind::emptyNote, .caseId = info.id, .label = QStringLiteral("暂无对话")};
    // Decided from the case alone, ahead of the null check below, so the note shows even while
    // sessions load.
    if (info.sessionIds.isEmpty()) {
      rows.append(note);
      continue;
    }
    // With ids but no session list, it isn't known whether conversations exist, so neither they
    // nor the note are added.
    if (!inputs.sessions) continue;
    const QList<ChatHistorySession> conversations = caseConversations(info, *inputs.sessions);
    if (conversations.isEmpty()) rows.append(note);
    for (const ChatHistorySession& session : conversations) {
      rows.append({.kind = CaseGroupRow::Kind::sessionRow,
                   .caseId = info.id,
                   .label = session.label(),
                   .selected = inputs.navigation == NavigationItem::caseChat && inputs.sessionKey == session.sessionId,
                   .sessionId = session.sessionId,
                   .timeText = session.updatedAt ? formatRelativePastTime(session.updatedAt, QString(), inputs.now)
                                                 : QString(),
                   .status = sessionRowStatus(inputs.summaries.find(session.sessionId))});
    }
  }
  return rows;
}

}  // namespace dorvane
