/*
 * Names the enum values of the timeline entries and works out what a user message displays. The
 * names come from plain switches that hold no state. The shown text is built from the display
 * parts, so both follow the same order, and a part's index also finds its start in the text.
 */
#include "conversation/chat_entry.h"

namespace dorvane {

QString toString(StreamingActivity activity) {
  switch (activity) {
    case StreamingActivity::idle: return QStringLiteral("idle");
    case StreamingActivity::thinking: return QStringLiteral("thinking");
    case StreamingActivity::callingTool: return QStringLiteral("callingTool");
    case StreamingActivity::generating: return QStringLiteral("generating");
  }
  // Reached only by a value outside the enum, which gives a null string. Without a default case,
  // compilers can warn about a member missing from the switch.
  return {};
}

QString toString(SystemMessageType type) {
  switch (type) {
    case SystemMessageType::interrupted: return QStringLiteral("interrupted");
    case SystemMessageType::userCancelled: return QStringLiteral("userCancelled");
    case SystemMessageType::generationFailed: return QStringLiteral("generationFailed");
    case SystemMessageType::compactBoundary: return QStringLiteral("compactBoundary");
    case SystemMessageType::maxTurnsReached: return QStringLiteral("maxTurnsReached");
    case SystemMessageType::approvalFailed: return QStringLiteral("approvalFailed");
    case SystemMessageType::unknown: return QStringLiteral("unknown");
  }
  return {};
}

QString toString(AttachmentKind kind) {
  return kind == AttachmentKind::image ? QStringLiteral("image") : QStringLiteral("file");
}

QString toString(ChatEntry::Kind kind) {
  switch (kind) {
    case ChatEntry::Kind::systemMessage: return QStringLiteral("systemMessage");
    case ChatEntry::Kind::streamingPlaceholder: return QStringLiteral("streamingPlaceholder");
    case ChatEntry::Kind::assistantReply: return QStringLiteral("assistantReply");
    case ChatEntry::Kind::resultCard: return QStringLiteral("resultCard");
    case ChatEntry::Kind::toolCallGroup: return QStringLiteral("toolCallGroup");
    case ChatEntry::Kind::thinking: return QStringLiteral("thinking");
    case ChatEntry::Kind::userMessage: return QStringLiteral("userMessage");
  }
  return {};
}

QList<UserMessagePart> UserMessageEntry::displayParts() const {
  // Parts win outright: the message's own text and attachments are then not looked at, and blank
  // parts are passed on.
  if (!parts.isEmpty()) return parts;
  QList<UserMessagePart> display;
  for (const AttachmentRef& attachment : attachments) display.append(UserMessagePart::ofAttachment(attachment));
  const QString trimmed = text.trimmed();
  if (!trimmed.isEmpty()) display.append(UserMessagePart::ofText(trimmed));
  return display;
}

QString UserMessageEntry::shownText(QList<int>* starts) const {
  QString shown;
  bool first = true;
  for (const UserMessagePart& part : displayParts()) {
    const QString text = part.kind == UserMessagePart::Kind::text ? part.text.trimmed() : QString();
    // Holds for attachments and blank texts alike. The -1 keeps `starts` in step with the display
    // parts.
    if (text.isEmpty()) {
      if (starts) starts->append(-1);
      continue;
    }
    // The break goes before a text, not after it, so skipped parts leave no empty line. The start
    // is read after it: "ab", an attachment and "cd" give "ab\ncd" with starts 0, -1 and 3.
    if (!first) shown += QLatin1Char('\n');
    first = false;
    if (starts) starts->append(static_cast<int>(shown.size()));
    shown += text;
  }
  return shown;
}

}  // namespace dorvane
