#pragma once

// In-conversation search: which shown entries hold the query (case-insensitive, non-overlapping), which match
// is active, and what the timeline highlights.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "chat/chat_entry_list.h"

namespace dorvane {

struct ChatSearchMatch {
  QString entryId;
  int occurrence = 0;  // counted from 0 within the entry
  bool operator==(const ChatSearchMatch&) const = default;
};

struct ChatSearchHighlight {
  QString query;  // trimmed
  std::optional<QString> activeEntryId;
  std::optional<int> activeOccurrence;
  bool operator==(const ChatSearchHighlight&) const = default;
};

// What of an entry is searched: a user message's text parts (trimmed, blank ones skipped, joined by line
// breaks), a reply as displayed, a result card's title and summary; nothing of other kinds or hidden entries.
QString chatSearchableText(const ChatEntry& entry);
// Occurrences of the trimmed query in the text; 0 for an empty query or text.
int countChatSearchOccurrences(const QString& text, const QString& query);
// One match per occurrence, entries in order.
QList<ChatSearchMatch> buildChatSearchMatches(const ChatEntryList& entries, const QString& query);

class ChatConversationSearchController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
  Q_PROPERTY(int activeIndex READ activeIndex NOTIFY changed)
  Q_PROPERTY(QString counterText READ counterText NOTIFY changed)

 public:
  using QObject::QObject;

  bool isOpen() const { return open_; }
  const QString& query() const { return query_; }
  const QList<ChatSearchMatch>& matches() const { return matches_; }
  int matchCount() const { return static_cast<int>(matches_.size()); }
  int activeIndex() const { return activeIndex_; }
  // "i/n" with the active match counted from 1, or "0/0".
  QString counterText() const;

  void openSearch(const ChatEntryList& entries);
  void closeSearch();
  // Closed, empty query, no matches, index 0, the field cleared; notifies nobody.
  void reset();
  void updateQuery(const QString& query, const ChatEntryList& entries);
  // While open with a non-blank query: recompute, keeping the active number; notifies only on a change.
  void syncMatches(const ChatEntryList& entries);
  // Wraps around; nothing without matches.
  Q_INVOKABLE void goToMatch(int step);
  Q_INVOKABLE void selectText() { emit selectAllRequested(); }

  bool hasMatches() const { return !matches_.isEmpty(); }
  std::optional<ChatSearchMatch> activeMatch() const;
  std::optional<ChatSearchHighlight> highlight() const;

 signals:
  void changed();
  // The query field selects its whole text.
  void selectAllRequested();
  // reset() empties the query field.
  void fieldCleared();

 private:
  bool syncMatchesImpl(const ChatEntryList& entries, bool resetActiveIndex);

  bool open_ = false;
  QString query_;
  QList<ChatSearchMatch> matches_;
  int activeIndex_ = 0;
};

}  // namespace dorvane
