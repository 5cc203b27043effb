/*
 * Searches a conversation's visible entries, tracks the active match, and renders the hits as
 * spans, marked Markdown or HTML. A match is an entry id and the number of the hit within that
 * entry, so the renderers find the active one by counting hits again in the same order. The
 * controller feeds them through highlight(), which is empty while the search is closed or the
 * query blank. Its match list comes from counted_, which keeps the trimmed query it last worked
 * with; a change to the list or the index is announced by changed.
 */
#include "timeline/chat_conversation_search_controller.h"

#include <algorithm>

#include <QStringList>

#include "conversation/chat_texts.h"
#include "common/case_insensitive_match.h"
#include "timeline/chat_layout_metrics.h"
#include "timeline/timeline_keys.h"

namespace dorvane {

QString chatSearchableText(const ChatEntry& entry) {
  if (!isChatTimelineEntryVisible(entry)) return {};
  if (const auto* user = entry.as<UserMessageEntry>()) return user->shownText();
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return normalizeInterruptDisplayText(reply->content);
  if (const auto* card = entry.as<ResultCardEntry>()) {
    return card->card ? card->card->title + QLatin1Char('\n') + card->card->summary : QString();
  }
  return {};
}

int countChatSearchOccurrences(const QString& text, const QString& query) {
  return countCaseInsensitive(text, query.trimmed());
}

namespace {

// The matches of one entry for a trimmed, non-blank needle; how many were added.
int appendEntryMatches(const ChatEntry& entry, const QString& needle, QList<ChatSearchMatch>& matches) {
  const int count = countCaseInsensitive(chatSearchableText(entry), needle);
  for (int n = 0; n < count; ++n) matches.append({entry.id, n});
  return count;
}

}  // namespace

QList<ChatSearchMatch> buildChatSearchMatches(const ChatEntryList& entries, const QString& query) {
  QList<ChatSearchMatch> matches;
  const QString needle = query.trimmed();
  if (needle.isEmpty()) return matches;
  for (const ChatEntryPtr& entry : entries) appendEntryMatches(*entry, needle, matches);
  return matches;
}

namespace {

bool isActiveOccurrence(const QString& entryId, const ChatSearchHighlight& highlight, int occurrence) {
  // An empty optional equals no value, so without an active match this is false for every hit.
  return highlight.activeEntryId == entryId && highlight.activeOccurrence == occurrence;
}

// An empty result means there is nothing to mark. Callers return on it first, which is what lets
// them dereference the highlight afterwards.
QString searchNeedle(const std::optional<ChatSearchHighlight>& highlight) {
  return highlight ? highlight->query.trimmed() : QString();
}

// A stretch of the Markdown source, as a position and length in it; code is not searchable, since
// marks put inside it would become part of the code.
struct MarkdownSearchSegment {
  int start = 0;
  int length = 0;
  bool searchable = true;
};

// A fenced block (three backticks, the shortest run up to the next three) or a code span (one backtick, at least
// one character that is neither a backtick nor a line break, one backtick), tried in this order at each
// position from the left: the length of the code starting at `at`, or 0.
int codeLengthAt(const QString& text, int at) {
  static const QString kFence = QStringLiteral("```");
  // mid() yields fewer than three characters near the end, so no bounds check is needed. A fence
  // that is never closed falls through to the code span test, which returns 0 as the next
  // character is a backtick too.
  if (text.mid(at, 3) == kFence) {
    const int close = text.indexOf(kFence, at + 3);
    if (close >= 0) return close + 3 - at;
  }
  if (text.at(at) != QLatin1Char('`')) return 0;
  // For "`ab`" at 0, end stops at 3 and the length is 4. An empty pair, a line break or the end of
  // the text before the closing backtick gives 0.
  int end = at + 1;
  while (end < text.size() && text.at(end) != QLatin1Char('`') && text.at(end) != QLatin1Char('\n')) ++end;
  if (end == at + 1 || end >= text.size() || text.at(end) != QLatin1Char('`')) return 0;
  return end + 1 - at;
}

// The segments come in order and cover the text without gaps, so joining them gives it back. "a
// `b` c" splits into plain 0 to 2, code 2 to 5 and plain 5 to 7.
QList<MarkdownSearchSegment> splitMarkdownSearchSegments(const QString& text) {
  QList<MarkdownSearchSegment> segments;
  int plainStart = 0;
  int at = 0;
  while (at < text.size()) {
    const int code = codeLengthAt(text, at);
    if (code == 0) {
      ++at;
      continue;
    }
    // Code at the very start, or right after other code, has no plain text before it, so no empty
    // segment is added.
    if (at > plainStart) segments.append({plainStart, at - plainStart, true});
    segments.append({at, code, false});
    at += code;
    plainStart = at;
  }
  if (plainStart < text.size()) segments.append({plainStart, static_cast<int>(text.size()) - plainStart, true});
  return segments;
}

}  // namespace

// Cuts the text into marked and plain spans that join up to the text unchanged. Hits are numbered
// from occurrenceOffset, so a text that is a later piece of an entry can go on from the hits
// before it. For "aXbX", query "x", offset 0 and active hit 1, the spans are "a", "X", "b" and the
// active "X".
QList<ChatSearchSpan> buildChatSearchHighlightedSpans(const QString& entryId,
                                                      const std::optional<ChatSearchHighlight>& highlight,
                                                      const QString& text, int occurrenceOffset) {
  const QString needle = searchNeedle(highlight);
  // There is always at least one span, even for an empty text.
  if (needle.isEmpty() || text.isEmpty()) return {{text, false, false}};
  QList<ChatSearchSpan> spans;
  int position = 0;
  int occurrence = occurrenceOffset;
  for (const TextRange& range : findCaseInsensitive(text, needle)) {
    if (range.start > position) spans.append({text.mid(position, range.start - position), false, false});
    spans.append({text.mid(range.start, range.length), true, isActiveOccurrence(entryId, *highlight, occurrence)});
    ++occurrence;
    position = range.start + range.length;
  }
  if (position < text.size()) spans.append({text.mid(position), false, false});
  return spans;
}

QString applyChatSearchMarkdownMarks(const QString& entryId, const std::optional<ChatSearchHighlight>& highlight,
                                     const QString& markdown) {
  const QString needle = searchNeedle(highlight);
  if (needle.isEmpty() || markdown.isEmpty()) return markdown;
  QString marked;
  marked.reserve(markdown.size() + 16);
  int occurrence = 0;
  for (const MarkdownSearchSegment& segment : splitMarkdownSearchSegments(markdown)) {
    const QString text = markdown.mid(segment.start, segment.length);
    if (!segment.searchable) {
      marked += text;
      // Hits in code get no mark but still take their numbers, because the match list counts them
      // too. In "x `x` x" the marked hits are 0 and 2; without this the last would be taken for
      // hit 1.
      occurrence += countCaseInsensitive(text, needle);
      continue;
    }
    int position = 0;
    for (const TextRange& range : findCaseInsensitive(text, needle)) {
      const bool active = isActiveOccurrence(entryId, *highlight, occurrence++);
      marked += QStringView(text).mid(position, range.start - position);
      marked += active ? kActiveMarkOpen : kOtherMarkOpen;
      // Copied from the text, not from the query, so the entry keeps its own letter case.
      marked += QStringView(text).mid(range.start, range.length);
      marked += active ? kActiveMarkClose : kOtherMarkClose;
      position = range.start + range.length;
    }
    marked += QStringView(text).mid(position);
  }
  return marked;
}

// Changes exactly when the marks of this entry may look different. With query "cat" the entry
// holding active hit 1 has "cat|1" and the others "cat|x", so stepping from one entry to another
// alters the keys of those two and leaves the rest as they are.
QString chatSearchMarkdownRebuildKey(const QString& entryId, const std::optional<ChatSearchHighlight>& highlight) {
  const QString query = searchNeedle(highlight);
  if (query.isEmpty()) return QStringLiteral("off");
  const bool here = highlight->activeEntryId == entryId && highlight->activeOccurrence;
  return query + QLatin1Char('|') + (here ? QString::number(*highlight->activeOccurrence) : QStringLiteral("x"));
}

ChatConversationSearchController::ChatConversationSearchController(QObject* parent) : QObject(parent) {
  // Connected first, and slots run in the order of connection, so handlers added later already see
  // the raised revision_.
  connect(this, &ChatConversationSearchController::changed, this, [this] { ++revision_; });
}

// The offset is counted in QString's UTF-16 units, by adding up the spans before the active one:
// in "one two two" with query "two" and hit 1 active it is 8. The result is -1 if this entry holds
// no active hit.
int ChatConversationSearchController::activeMarkOffset(const QString& entryId, const QString& text) const {
  int offset = 0;
  for (const ChatSearchSpan& span : buildChatSearchHighlightedSpans(entryId, highlight(), text)) {
    if (span.active) return offset;
    offset += static_cast<int>(span.text.size());
  }
  return -1;
}

// Renders the part of the text from `from` on, `length` characters long. The spans are built from
// the whole text and cut afterwards, so hits keep their numbers and one that crosses the edge is
// still marked in part.
QString ChatConversationSearchController::markedHtml(const QString& entryId, const QString& text, int from,
                                                     int length) const {
  // The markdown renderer's mark colours, so both kinds of entry mark alike.
  static const QString kActiveOpen =
      QStringLiteral("<span style=\"background-color:#9BE7C5;color:#064E3B;font-weight:700;\">");
  static const QString kOtherOpen = QStringLiteral("<span style=\"background-color:#FFE7A3;\">");
  const auto html = [](const QString& plain) {
    // Escaping comes first; done after the replacement it would turn the <br> tags into visible
    // text.
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  };
  // A negative length counts as zero and gives an empty result.
  const int end = from + std::max(0, length);
  QString out;
  int position = 0;
  for (const ChatSearchSpan& span : buildChatSearchHighlightedSpans(entryId, highlight(), text)) {
    const int spanEnd = position + static_cast<int>(span.text.size());
    // The overlap of the span with the wanted part. For "one two", query "two", from 5 and length
    // 2, the span "two" lies at 4 to 7, the cut is 5 to 7, and "wo" comes out marked.
    const int cutStart = std::max(position, from);
    const int cutEnd = std::min(spanEnd, end);
    // Spans wholly outside the part are passed over, which also avoids empty tags.
    if (cutStart < cutEnd) {
      const QString piece = html(span.text.mid(cutStart - position, cutEnd - cutStart));
      out += span.marked ? (span.active ? kActiveOpen : kOtherOpen) + piece + QStringLiteral("</span>") : piece;
    }
    position = spanEnd;
  }
  return out;
}

QString ChatConversationSearchController::activeMarkKey() const { return chatSearchActiveMarkKey(); }

QString ChatConversationSearchController::counterText() const {
  if (matches_.isEmpty()) return QStringLiteral("0/0");
  return QStringLiteral("%1/%2").arg(activeIndex_ + 1).arg(matches_.size());
}

void ChatConversationSearchController::openSearch(const ChatEntryList& entries) {
  open_ = true;
  syncMatchesImpl(entries, false);
  emit changed();
}

void ChatConversationSearchController::closeSearch() {
  reset();
  emit changed();
}

void ChatConversationSearchController::reset() {
  open_ = false;
  query_.clear();
  matches_.clear();
  // It holds a query and results of its own beside query_ and matches_, so it is emptied along
  // with them.
  counted_ = {};
  activeIndex_ = 0;
  emit fieldCleared();
}

void ChatConversationSearchController::updateQuery(const QString& query, const ChatEntryList& entries) {
  query_ = query;
  syncMatchesImpl(entries, true);
  emit changed();
}

void ChatConversationSearchController::syncMatches(const ChatEntryList& entries) {
  // Unlike updateQuery(), this does nothing while the search is closed or the query blank.
  if (!open_ || query_.trimmed().isEmpty()) return;
  if (syncMatchesImpl(entries, false)) emit changed();
}

void ChatConversationSearchController::goToMatch(int step) {
  if (matches_.isEmpty()) return;
  const int count = static_cast<int>(matches_.size());
  // The added count brings a negative remainder back into range: with 5 matches, stepping -1 from
  // 0 gives -1, then 4.
  activeIndex_ = ((activeIndex_ + step) % count + count) % count;
  emit changed();
}

std::optional<ChatSearchMatch> ChatConversationSearchController::activeMatch() const {
  if (activeIndex_ < 0 || activeIndex_ >= matches_.size()) return std::nullopt;
  return matches_.at(activeIndex_);
}

std::optional<ChatSearchHighlight> ChatConversationSearchController::highlight() const {
  const QString trimmed = query_.trimmed();
  if (!open_ || trimmed.isEmpty()) return std::nullopt;
  ChatSearchHighlight result{trimmed, std::nullopt, std::nullopt};
  if (const auto active = activeMatch()) {
    result.activeEntryId = active->entryId;
    result.activeOccurrence = active->occurrence;
  }
  return result;
}

// Brings the matches up to date for this list and query. Queries are compared trimmed, so typing a
// space after "cat" asks for no restart, while "cats" does, as results found for another needle no
// longer hold.
const QList<ChatSearchMatch>& ChatConversationSearchController::Counted::update(const ChatEntryList& list,
                                                                               const QString& query) {
  const QString trimmed = query.trimmed();
  const bool restart = trimmed != needle;
  needle = trimmed;
  return matches.update(
      list,
      [&trimmed](const ChatEntry& entry, QList<ChatSearchMatch>& found) {
        // With a blank needle no entry adds a match, so the result is empty.
        if (!trimmed.isEmpty()) appendEntryMatches(entry, trimmed, found);
      },
      restart);
}

bool ChatConversationSearchController::syncMatchesImpl(const ChatEntryList& entries, bool resetActiveIndex) {
  // A copy, because update() returns a reference to the list counted_ keeps; the move into
  // matches_ below then takes from the copy and leaves that one whole.
  QList<ChatSearchMatch> next = counted_.update(entries, query_);
  if (next == matches_) {
    // Another query can give equal matches, "Cat" after "cat" for one; the return to the first
    // match then still counts as a change.
    if (resetActiveIndex && !matches_.isEmpty() && activeIndex_ != 0) {
      activeIndex_ = 0;
      return true;
    }
    return false;
  }
  matches_ = std::move(next);
  if (!matches_.isEmpty() && !resetActiveIndex) {
    // Keeps the number rather than the match: if index 6 was active and 4 matches remain, it
    // becomes 3.
    activeIndex_ = std::clamp(activeIndex_, 0, static_cast<int>(matches_.size()) - 1);
  } else {
    activeIndex_ = 0;
  }
  return true;
}

}  // namespace dorvane
