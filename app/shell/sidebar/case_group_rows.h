#pragma once

// The rows of the sidebar's case section, flattened for one list view: each case's row and, under an expanded
// case, its conversations newest first, or the note "暂无对话" when none of them is known to the engine. The
// rules for which row is selected and what a conversation row shows live here.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "chat/core/chat_history_lists.h"
#include "chat/core/session_row_status.h"
#include "navigation/navigation_item.h"

namespace dorvane {

struct CaseInfo;
class ChatSessionSummaryMap;

class CaseGroupRowKind {
  Q_GADGET

 public:
  enum class Kind { caseRow, sessionRow, emptyNote };
  Q_ENUM(Kind)
};

struct CaseGroupRow {
  using Kind = CaseGroupRowKind::Kind;

  Kind kind = Kind::caseRow;
  QString caseId{};
  QString label{};     // the case's name, or the conversation's label ("未命名对话" for a blank title)
  bool expanded = false;
  bool selected = false;
  QString sessionId{};  // conversation rows only
  QString timeText{};   // how long ago the conversation was updated; empty without a time
  ChatSessionRowStatus status = ChatSessionRowStatus::none;

  // Names the row across lists: a case, a conversation under its case, a case's note.
  QString key() const;
  bool operator==(const CaseGroupRow&) const = default;
};

struct CaseGroupInputs {
  const QList<CaseInfo>& cases;
  const QSet<QString>& expanded;
  NavigationItem navigation;
  std::optional<QString> selectedCaseId;
  QString sessionKey;
  // The engine's sessions; none while they are loading or failed to load.
  const QList<ChatHistorySession>* sessions;
  const ChatSessionSummaryMap& summaries;
  QDateTime now;
};

// A case row is selected while its new-conversation draft is on screen: the case chat, the case selected and a
// draft key.
bool isCaseRowSelected(const QString& caseId, NavigationItem navigation, const std::optional<QString>& selectedCaseId,
                       const QString& sessionKey);

// The conversations of a case among the engine's sessions: in the case's order, unknown ids dropped, then by
// update time newest first (those without a time last, in the order they had).
QList<ChatHistorySession> caseConversations(const CaseInfo& info, const QList<ChatHistorySession>& sessions);

QList<CaseGroupRow> buildCaseGroupRows(const CaseGroupInputs& inputs);

}  // namespace dorvane
