/*
 * Turns timestamps, message types and entries into the strings and colours shown for them.
 * replyDisplayOf decides whether a reply is hidden, shown as cancelled or rendered as markdown,
 * and timelineSelectableText builds on that decision, so only a markdown reply offers selectable
 * text. TimelineSelectableTexts::of keeps those texts from one call to the next; the other
 * functions hold no state.
 */
#include "timeline/timeline_entry_texts.h"

#include "conversation/chat_texts.h"
#include "markdown/markdown_shown_text.h"
#include "timeline/chat_conversation_search_controller.h"
#include "timeline/chat_layout_metrics.h"

namespace dorvane {

QString formatUserMessageTime(const QDateTime& time, const QDateTime& now) {
  // Both times are converted to local time before their dates are compared, so "today" and
  // "yesterday" follow the user's calendar day and not a span of 24 hours.
  const QDateTime local = time.toLocalTime();
  const QDate day = local.date();
  const QDate today = now.toLocalTime().date();
  const QString clock = local.toString(QStringLiteral("HH:mm"));
  if (day == today) return clock;
  // Tested before the year: on 1 January, a message from 31 December reads "昨天 " and not last
  // year's date.
  if (day == today.addDays(-1)) return QStringLiteral("昨天 ") + clock;
  // Month and day have no leading zero, as in "3月5日 09:07". A day later than today also ends up
  // here.
  const QString monthDay = QStringLiteral("%1月%2日 ").arg(day.month()).arg(day.day());
  if (day.year() == today.year()) return monthDay + clock;
  return QStringLiteral("%1年").arg(day.year()) + monthDay + clock;
}

QString collectUserMessageCopyText(const UserMessageEntry& entry) {
  QStringList lines;
  for (const UserMessagePart& part : entry.displayParts()) {
    // An attachment contributes its path, so a file followed by the text "hi" gives
    // "/tmp/a.png\nhi"; blank parts add no empty line.
    const QString text =
        (part.kind == UserMessagePart::Kind::text ? part.text : part.attachment.path).trimmed();
    if (!text.isEmpty()) lines << text;
  }
  return lines.join(u'\n');
}

QString streamingActivityText(StreamingActivity activity) {
  switch (activity) {
    case StreamingActivity::idle: return QStringLiteral("Waiting");
    case StreamingActivity::thinking: return QStringLiteral("思考中");
    case StreamingActivity::callingTool: return QStringLiteral("正在调用工具");
    case StreamingActivity::generating: return QStringLiteral("正在生成");
  }
  return {};
}

QString systemMessageDisplayText(SystemMessageType type, const QString& text) {
  const QString trimmed = text.trimmed();
  // The message's own text wins; the fixed sentences below only stand in for a blank one.
  if (!trimmed.isEmpty()) return trimmed;
  switch (type) {
    case SystemMessageType::interrupted: return QStringLiteral("Assistant reply interrupted.");
    case SystemMessageType::userCancelled: return QStringLiteral("Generation stopped.");
    case SystemMessageType::maxTurnsReached: return QStringLiteral("Max turns reached.");
    case SystemMessageType::approvalFailed: return QStringLiteral("Approval response failed to send.");
    case SystemMessageType::generationFailed:
    case SystemMessageType::compactBoundary:
    case SystemMessageType::unknown: return QStringLiteral("System event.");
  }
  return {};
}

QColor systemMessageColor(SystemMessageType type) {
  switch (type) {
    case SystemMessageType::interrupted:
    case SystemMessageType::userCancelled: return QColor(0xB5, 0x47, 0x08);
    case SystemMessageType::approvalFailed: return QColor(0xD9, 0x2D, 0x20);
    default: return QColor(0x66, 0x70, 0x85);
  }
}

ReplyDisplay replyDisplayOf(const QString& content) {
  // Both checks and the returned text use the normalized form, and a raw error is recognized
  // before a cancellation.
  const QString text = normalizeInterruptDisplayText(content);
  if (looksLikeRawGenerationError(text)) return {ReplyDisplay::Mode::hidden, text};
  if (isCancellationDisplayText(text)) return {ReplyDisplay::Mode::cancelled, text};
  return {ReplyDisplay::Mode::markdown, text};
}

QString toString(ReplyDisplay::Mode mode) {
  switch (mode) {
    case ReplyDisplay::Mode::hidden: return QStringLiteral("hidden");
    case ReplyDisplay::Mode::cancelled: return QStringLiteral("cancelled");
    case ReplyDisplay::Mode::markdown: return QStringLiteral("markdown");
  }
  return {};
}

QString timelineSelectableText(const ChatEntry& entry) {
  if (entry.as<UserMessageEntry>()) return chatSearchableText(entry);
  if (const auto* reply = entry.as<AssistantReplyEntry>()) {
    const ReplyDisplay display = replyDisplayOf(reply->content);
    return display.mode == ReplyDisplay::Mode::markdown ? markdownShownText(display.text) : QString();
  }
  return {};
}

// Returns one text per entry at the same index; a null entry gives an empty string so that later
// positions do not shift.
QList<QString> TimelineSelectableTexts::of(const ChatEntryList& entries) {
  // Built afresh from the current list, so texts of entries that have left it are dropped.
  QHash<const ChatEntry*, Known> now;
  QList<QString> texts;
  texts.reserve(entries.size());
  for (const ChatEntryPtr& entry : entries) {
    if (!entry) {
      texts.append(QString());
      continue;
    }
    // The lookup is by the entry's address, so a changed reply gets a new text only if it arrives
    // as a new object.
    auto known = known_.constFind(entry.get());
    QString text = known != known_.constEnd() ? known->text : timelineSelectableText(*entry);
    // Copied before the next line moves `text` into the map.
    texts.append(text);
    now.insert(entry.get(), Known{entry, std::move(text)});
  }
  // Replaced only after the loop, which still looks entries up in the old map.
  known_ = std::move(now);
  return texts;
}

}  // namespace dorvane
