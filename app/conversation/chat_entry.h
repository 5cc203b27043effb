#pragma once

// The timeline entries of one chat session and the records inside them. Entries are immutable once built and
// shared through shared_ptr<const ...>: every change builds a new entry (keeping its id), so a reader tells a
// changed entry from an unchanged one by pointer.

#include <memory>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "cards/result_card_data.h"
#include "conversation/growing_text.h"
#include "conversation/tool_call_list.h"

namespace dorvane {

enum class StreamingActivity { idle, thinking, callingTool, generating };
enum class SystemMessageType {
  interrupted,
  userCancelled,
  generationFailed,
  compactBoundary,
  maxTurnsReached,
  approvalFailed,
  unknown,
};
enum class AttachmentKind { image, file };

// The member's name as written above ("callingTool", ...).
QString toString(StreamingActivity activity);
QString toString(SystemMessageType type);
QString toString(AttachmentKind kind);

struct AttachmentRef {
  QString path;
  AttachmentKind kind = AttachmentKind::file;
  bool operator==(const AttachmentRef&) const = default;
};

// One display part of a user message, in the order the user composed it: a text or an attachment.
struct UserMessagePart {
  enum class Kind { text, attachment };
  Kind kind = Kind::text;
  QString text;              // a text part's text
  AttachmentRef attachment;  // an attachment part's attachment

  static UserMessagePart ofText(QString text) { return {Kind::text, std::move(text), {}}; }
  static UserMessagePart ofAttachment(AttachmentRef attachment) { return {Kind::attachment, {}, std::move(attachment)}; }
  bool operator==(const UserMessagePart&) const = default;
};

// What every entry has.
struct ChatEntryFields {
  QString id;
  QDateTime timestamp{};
  std::optional<qint64> roundIndex{};  // the round the entry belongs to; entries merge only within one
  std::optional<QString> conversationId{};
  std::optional<qint64> turnCount{};
  std::optional<QString> traceId{};
};

class ChatEntry;
using ChatEntryPtr = std::shared_ptr<const ChatEntry>;

class ChatEntry : public ChatEntryFields {
 public:
  enum class Kind { systemMessage, streamingPlaceholder, assistantReply, resultCard, toolCallGroup, thinking, userMessage };

  explicit ChatEntry(ChatEntryFields fields) : ChatEntryFields(std::move(fields)) {}
  virtual ~ChatEntry() = default;
  virtual Kind kind() const = 0;

  const ChatEntryFields& fields() const { return *this; }

  template <class T>
  const T* as() const {
    return kind() == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
};

// "systemMessage", "streamingPlaceholder", "assistantReply", "resultCard", "toolCallGroup", "thinking",
// "userMessage".
QString toString(ChatEntry::Kind kind);

#define DORVANE_CHAT_ENTRY_KIND(value)       \
  static constexpr Kind kKind = Kind::value; \
  Kind kind() const override { return kKind; }

struct SystemMessageEntry final : ChatEntry {
  DORVANE_CHAT_ENTRY_KIND(systemMessage)
  SystemMessageEntry(ChatEntryFields fields, SystemMessageType type, QString text)
      : ChatEntry(std::move(fields)), type(type), text(std::move(text)) {}
  SystemMessageType type;
  QString text;  // may be empty
};

// Shown at the start of a run and of each model request, until something else arrives. At most one exists
// and it is always the last entry.
struct StreamingPlaceholderEntry final : ChatEntry {
  DORVANE_CHAT_ENTRY_KIND(streamingPlaceholder)
  StreamingPlaceholderEntry(ChatEntryFields fields, StreamingActivity activity)
      : ChatEntry(std::move(fields)), activity(activity) {}
  StreamingActivity activity;
};

// A reply or a thinking text; both grow by merging deltas.
template <ChatEntry::Kind K>
struct StreamedTextEntry final : ChatEntry {
  static constexpr Kind kKind = K;
  Kind kind() const override { return kKind; }
  StreamedTextEntry(ChatEntryFields fields, QString content, bool isStreaming, TextGrowthPtr growth = {})
      : ChatEntry(std::move(fields)), content(std::move(content)), isStreaming(isStreaming), growth(std::move(growth)) {}

  // The same entry (id and every base field kept) with a new streaming flag and, when given, new content.
  std::shared_ptr<const StreamedTextEntry> copyWith(bool streaming, std::optional<QString> newContent = {}) const {
    if (!newContent) return std::make_shared<const StreamedTextEntry>(fields(), content, streaming, growth);
    return std::make_shared<const StreamedTextEntry>(fields(), std::move(*newContent), streaming);
  }
  // The same entry with `tail` after its text, grown in place when it can be (see GrownText).
  std::shared_ptr<const StreamedTextEntry> appended(QStringView tail, bool streaming) const {
    GrownText grown = GrownText::of(content, growth, tail);
    return std::make_shared<const StreamedTextEntry>(fields(), std::move(grown.text), streaming,
                                                     std::move(grown.growth));
  }
  // The same entry, its stream ended. The text grew piece by piece into room to spare (as much as itself at worst,
  // megabytes for a long reply): from now on it is held without it.
  std::shared_ptr<const StreamedTextEntry> finished() const {
    if (content.capacity() <= content.size()) return copyWith(false);
    return copyWith(false, QString(content.constData(), content.size()));
  }

  QString content;
  bool isStreaming;
  TextGrowthPtr growth;  // set while the text grows in a block of its own
};
using AssistantReplyEntry = StreamedTextEntry<ChatEntry::Kind::assistantReply>;
using ThinkingEntry = StreamedTextEntry<ChatEntry::Kind::thinking>;

struct ResultCardEntry final : ChatEntry {
  DORVANE_CHAT_ENTRY_KIND(resultCard)
  ResultCardEntry(ChatEntryFields fields, ResultCardDataPtr card) : ChatEntry(std::move(fields)), card(std::move(card)) {}
  ResultCardDataPtr card;
};

struct ToolCallGroupEntry final : ChatEntry {
  DORVANE_CHAT_ENTRY_KIND(toolCallGroup)
  ToolCallGroupEntry(ChatEntryFields fields, QString toolName, ToolCallList calls, bool isStreaming)
      : ChatEntry(std::move(fields)), toolName(std::move(toolName)), calls(std::move(calls)), isStreaming(isStreaming) {}

  // Base fields and tool name kept.
  std::shared_ptr<const ToolCallGroupEntry> copyWith(std::optional<ToolCallList> newCalls,
                                                     std::optional<bool> streaming) const {
    return std::make_shared<const ToolCallGroupEntry>(fields(), toolName, newCalls ? std::move(*newCalls) : calls,
                                                      streaming.value_or(isStreaming));
  }
  // Index of the call with this call id, or -1 (see ToolCallList::indexOf).
  int indexOfCall(const QString& callId) const { return calls.indexOf(callId); }

  QString toolName;  // the tool name of its first call
  ToolCallList calls;
  bool isStreaming;
};

struct UserMessageEntry final : ChatEntry {
  DORVANE_CHAT_ENTRY_KIND(userMessage)
  UserMessageEntry(ChatEntryFields fields, QString text, QList<AttachmentRef> attachments, QList<UserMessagePart> parts)
      : ChatEntry(std::move(fields)), text(std::move(text)), attachments(std::move(attachments)), parts(std::move(parts)) {}

  // `parts` when not empty; otherwise the attachments in order, then the trimmed text when not empty.
  QList<UserMessagePart> displayParts() const;
  // The message's text as shown, searched and selected: its non-blank text parts, trimmed, one a line. `starts`,
  // when given, gets for each display part where its text starts in it, -1 for parts not in it.
  QString shownText(QList<int>* starts = nullptr) const;

  QString text;
  QList<AttachmentRef> attachments;
  QList<UserMessagePart> parts;
};

#undef DORVANE_CHAT_ENTRY_KIND

}  // namespace dorvane
