#pragma once

// What the entry views say: the user message's time and copy text, the placeholder's activity, the system
// note's text and colour, and what a reply shows (nothing, the cancellation note, or markdown).
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "conversation/chat_entry.h"
#include "conversation/chat_entry_list.h"

namespace dorvane {

// The local clock "HH:mm" alone today; "昨天 " and the clock yesterday; "M月D日 " and the clock earlier this
// year; "Y年M月D日 " and the clock before that. `now` is local time's today.
QString formatUserMessageTime(const QDateTime& time, const QDateTime& now);

// The display parts' texts and attachment paths, trimmed, blank ones skipped, one a line.
QString collectUserMessageCopyText(const UserMessageEntry& entry);

// "Waiting", "思考中", "正在调用工具", "正在生成".
QString streamingActivityText(StreamingActivity activity);

// The note's own text trimmed when not blank, else its type's default.
QString systemMessageDisplayText(SystemMessageType type, const QString& text);
// Amber for interruptions, red for a failed approval, grey otherwise.
QColor systemMessageColor(SystemMessageType type);

struct ReplyDisplay {
  enum class Mode { hidden, cancelled, markdown };
  Mode mode = Mode::markdown;
  QString text;  // the interrupt marker made "用户已取消", any other content unchanged
};
ReplyDisplay replyDisplayOf(const QString& content);
QString toString(ReplyDisplay::Mode mode);

// What the timeline's one selection reads of an entry, as its views show it: a user message's texts (as the search
// reads them), a markdown reply's text items (markdownShownText); nothing of other entries.
QString timelineSelectableText(const ChatEntry& entry);

// timelineSelectableText of every entry of a list, each worked out once for each version of an entry: an entry is an
// immutable record, so the same pointer has the same text. A selection asks for all the texts whenever a scroll
// builds a text item, and a long reply's text takes a reading of the whole reply.
class TimelineSelectableTexts {
 public:
  // The texts of `entries`, in their order. Only these entries' texts are kept for the next call.
  QList<QString> of(const ChatEntryList& entries);

 private:
  struct Known {
    ChatEntryPtr entry;  // keeps the record, so its address cannot be taken by another one meanwhile
    QString text;
  };
  QHash<const ChatEntry*, Known> known_;
};

}  // namespace dorvane
