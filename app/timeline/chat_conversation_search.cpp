/*
 * Finds a query in the visible entries of a conversation and keeps track of which hit is active.
 * Text is drawn from an entry by its kind, its hits are counted, and each hit becomes an entry id
 * with a number, so the match list holds no text positions. The controller rebuilds that list from
 * the entries handed to it, as it keeps none itself, and then settles the active index. Opening,
 * closing, typing and stepping always emit changed; syncMatches() does so only when the outcome
 * differs.
 */
#include "timeline/chat_conversation_search.h"

#include <QStringList>

#include "chat/chat_texts.h"
#include "common/case_insensitive_match.h"
#include "timeline/chat_layout_metrics.h"

namespace dorvane {

QString chatSearchableText(const ChatEntry& entry) {
  if (!isChatTimelineEntryVisible(entry)) return {};
  if (const auto* user = entry.as<UserMessageEntry>()) {
    QStringList texts;
    for (const UserMessagePart& part : user->displayParts()) {
      // Parts of other kinds have no text to search, and skipping blank ones keeps empty lines out
      // of the joined text.
      if (part.kind != UserMessagePart::Kind::text) continue;
      const QString text = part.text.trimmed();
      if (!text.isEmpty()) texts.append(text);
    }
    return texts.join(QLatin1Char('\n'));
  }
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return normalizeInterruptDisplayText(reply->content);
  if (const auto* card = entry.as<ResultCardEntry>()) {
    return card->card ? card->card->title + QLatin1Char('\n') + card->card->summary : QString();
  }
  return {};
}

int countChatSearchOccurrences(const QString& text, const QString& query) {
  return countCaseInsensitive(text, query.trimmed());
}

QList<ChatSearchMatch> buildChatSearchMatches(const ChatEntryList& entries, const QString& query) {
  QList<ChatSearchMatch> matches;
  const QString needle = query.trimmed();
  // A blank query ends here, before any entry's text is put together.
  if (needle.isEmpty()) return matches;
  for (const ChatEntryPtr& entry : entries) {
    const int count = countCaseInsensitive(chatSearchableText(*entry), needle);
    for (int n = 0; n < count; ++n) matches.append({entry->id, n});
  }
  return matches;
}

QString ChatConversationSearchController::counterText() const {
  if (matches_.isEmpty()) return QStringLiteral("0/0");
  return QStringLiteral("%1/%2").arg(activeIndex_ + 1).arg(matches_.size());
}

void ChatConversationSearchController::openSearch(const ChatEntryList& entries) {
  open_ = true;
  // The active index is kept if it still fits, and changed follows even with equal matches because
  // open_ itself may have changed.
  syncMatchesImpl(entries, false);
  emit changed();
}

void ChatConversationSearchController::closeSearch() {
  reset();
  emit changed();
}

// Emits fieldCleared but not changed; closeSearch() adds that.
void ChatConversationSearchController::reset() {
  open_ = false;
  query_.clear();
  matches_.clear();
  activeIndex_ = 0;
  emit fieldCleared();
}

void ChatConversationSearchController::updateQuery(const QString& query, const ChatEntryList& entries) {
  query_ = query;
  // A new query starts again at the first match, also when it finds the same ones as the last.
  syncMatchesImpl(entries, true);
  emit changed();
}

void ChatConversationSearchController::syncMatches(const ChatEntryList& entries) {
  if (!open_ || query_.trimmed().isEmpty()) return;
  if (syncMatchesImpl(entries, false)) emit changed();
}

void ChatConversationSearchController::goToMatch(int step) {
  if (matches_.isEmpty()) return;
  const int count = static_cast<int>(matches_.size());
  // C++ remainders keep the sign of the dividend, so count is added before the second one: with 3
  // matches, stepping -1 from 0 gives -1, then 2.
  activeIndex_ = ((activeIndex_ + step) % count + count) % count;
  emit changed();
}

std::optional<ChatSearchMatch> ChatConversationSearchController::activeMatch() const {
  // With no matches the index is 0, which the upper bound turns away.
  if (activeIndex_ < 0 || activeIndex_ >= matches_.size()) return std::nullopt;
  return matches_.at(activeIndex_);
}

std::optional<ChatSearchHighlight> ChatConversationSearchController::highlight() const {
  const QString trimmed = query_.trimmed();
  if (!open_ || trimmed.isEmpty()) return std::nullopt;
  // The query is highlighted even when nothing is active; the two active fields then stay empty.
  ChatSearchHighlight result{trimmed, std::nullopt, std::nullopt};
  if (const auto active = activeMatch()) {
    result.activeEntryId = active->entryId;
    result.activeOccurrence = active->occurrence;
  }
  return result;
}

bool ChatConversationSearchController::syncMatchesImpl(const ChatEntryList& entries, bool resetActiveIndex) {
  QList<ChatSearchMatch> next = buildChatSearchMatches(entries, query_);
  if (next == matches_) {
    // The matches are the same, yet moving back to the first one is still a change to tell of.
    if (resetActiveIndex && !matches_.isEmpty() && activeIndex_ != 0) {
      activeIndex_ = 0;
      return true;
    }
    return false;
  }
  matches_ = std::move(next);
  if (!matches_.isEmpty() && !resetActiveIndex) {
    // The number is kept, not the match it stood for: index 4 with 3 matches left becomes 2.
    activeIndex_ = std::clamp(activeIndex_, 0, static_cast<int>(matches_.size()) - 1);
  } else {
    activeIndex_ = 0;
  }
  return true;
}

}  // namespace dorvane
