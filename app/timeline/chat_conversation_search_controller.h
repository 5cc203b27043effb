#pragma once

// In-conversation search: which shown entries hold the query (case-insensitive, non-overlapping), which match
// is active, and what the timeline highlights.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "conversation/chat_entry_list.h"
#include "conversation/entry_list_follower.h"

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

// Mark characters inside markdown: the active occurrence between U+E000 and U+E001, every other between U+E002
// and U+E003 (the markdown renderer draws them when its search option is on).
inline constexpr QChar kActiveMarkOpen{0xE000};
inline constexpr QChar kActiveMarkClose{0xE001};
inline constexpr QChar kOtherMarkOpen{0xE002};
inline constexpr QChar kOtherMarkClose{0xE003};

// A run of a plain text cut for marks.
struct ChatSearchSpan {
  QString text;  // as written, not lower-cased
  bool marked = false;
  bool active = false;
  bool operator==(const ChatSearchSpan&) const = default;
};

// The text as unmarked runs and marks, occurrences numbered from `occurrenceOffset`; one unmarked run of the
// whole text without a highlight, a query or a text.
QList<ChatSearchSpan> buildChatSearchHighlightedSpans(const QString& entryId,
                                                      const std::optional<ChatSearchHighlight>& highlight,
                                                      const QString& text, int occurrenceOffset = 0);
// The markdown with every occurrence outside code enclosed in mark characters. Occurrences in fenced blocks and
// code spans are counted, so the numbering agrees with the matches, but not marked.
QString applyChatSearchMarkdownMarks(const QString& entryId, const std::optional<ChatSearchHighlight>& highlight,
                                     const QString& markdown);
// Changes exactly when an entry's marks change: "off", or the query, "|" and the active occurrence when the
// active match is in this entry, else "x".
QString chatSearchMarkdownRebuildKey(const QString& entryId, const std::optional<ChatSearchHighlight>& highlight);

class ChatConversationSearchController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
  Q_PROPERTY(int activeIndex READ activeIndex NOTIFY changed)
  Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
  // Goes up on every change: a binding that calls the marking functions reads it to be evaluated again.
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  // The key the view showing the active mark registers it under.
  Q_PROPERTY(QString activeMarkKey READ activeMarkKey CONSTANT)

 public:
  explicit ChatConversationSearchController(QObject* parent = nullptr);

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

  int revision() const { return revision_; }
  QString activeMarkKey() const;
  // For the entry views: the markdown with this search's marks, and its rebuild key.
  Q_INVOKABLE QString markedMarkdown(const QString& entryId, const QString& markdown) const {
    return applyChatSearchMarkdownMarks(entryId, highlight(), markdown);
  }
  // Where the active mark starts in a plain text as shown, or -1 when it is not in this text.
  Q_INVOKABLE int activeMarkOffset(const QString& entryId, const QString& text) const;
  // The part [from, from + length) of a plain text as shown (a user message's text) as rich text with this
  // search's marks, occurrences counted over the whole text; line breaks kept.
  Q_INVOKABLE QString markedHtml(const QString& entryId, const QString& text, int from, int length) const;
  Q_INVOKABLE QString rebuildKey(const QString& entryId) const {
    return chatSearchMarkdownRebuildKey(entryId, highlight());
  }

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
  // The matches of the last list searched: a new list is searched again only after the part the two share (a
  // streamed delta while the search is open counts the reply, not the conversation).
  struct Counted {
    const QList<ChatSearchMatch>& update(const ChatEntryList& list, const QString& query);
    QString needle;
    EntryListFollower<ChatSearchMatch> matches;
  };

  bool syncMatchesImpl(const ChatEntryList& entries, bool resetActiveIndex);

  bool open_ = false;
  QString query_;
  QList<ChatSearchMatch> matches_;
  Counted counted_;
  int activeIndex_ = 0;
  int revision_ = 0;
};

}  // namespace dorvane
