#pragma once

// The chat screen's small rules: its title, which keys it takes, the retry bar's text, the membership flag of the
// points tip and the coarse scroll towards a search hit.
#include <optional>

#include <QList>
#include <QString>

#include "conversation/chat_entry_list.h"
#include "chat/composer/chat_key_press.h"
#include "chat/core/chat_history_lists.h"

namespace dorvane {

// The history list's label for the session, else the first non-blank user message (white space runs made one
// space, cut to 64 UTF-16 units without splitting a pair), else the session id.
QString chatSessionTitle(const QString& sessionId, const QList<ChatHistorySession>& history,
                         const ChatEntryList& entries);

enum class ChatScreenKeyAction { none, openSearch, closeSearch, nextMatch, previousMatch, toggleReplay, stopReplay };
// The chat screen's own keys (only on the active screen) and the replay host's.
ChatScreenKeyAction chatScreenKeyAction(const ChatKeyPress& press, bool active, bool searchOpen, bool replaying);

// The retry bar's text for a failed run: what happened when the engine said so (a reply with more tool calls than
// it takes), else the selected model's label (trimmed) in "模型 … 错误，请切换模型或重试。", or
// "模型错误，请切换模型或重试。" without one.
QString retryRunMessage(const std::optional<QString>& error, const QString& modelLabel);

// The stored user information's "data"."member": a boolean, a number not 0, or "true"/"1" in any case.
bool isMemberFromUserInfo(const QString& userInfoJson);

// The scroll offset that brings the visible entry with `entryId` roughly into view, none when not shown.
std::optional<double> coarseScrollTarget(const ChatEntryList& entries, const QString& entryId, double minExtent,
                                         double maxExtent);

}  // namespace dorvane
