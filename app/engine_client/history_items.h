#pragma once

// The normalised conversation history: user turns with their display parts, assistant text and thinking, tool
// calls with their results merged in, tool results that found no call, system notices and unknown lines. Items
// and parts are immutable once built and shared through shared_ptr<const ...>.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include "engine_client/history_attachment.h"
#include "engine_client/message_phase.h"

namespace dorvane {

// ---- display parts of a user item ---------------------------------------------------------------------------

class BorvikHistoryUserPart;
using BorvikHistoryUserPartPtr = std::shared_ptr<const BorvikHistoryUserPart>;

class BorvikHistoryUserPart {
 public:
  enum class Kind { text, image, file };

  virtual ~BorvikHistoryUserPart() = default;
  virtual Kind kind() const = 0;
  virtual nlohmann::ordered_json toJson() const = 0;

  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }

  // A text block ("text" or "input_text") gives a text part unless its text is blank; any other block the
  // image or file part of its attachment; none when neither applies.
  static BorvikHistoryUserPartPtr fromMap(const QVariantMap& block);
  // The parts of display blocks, in order, leaving out the blocks that give none.
  static QList<BorvikHistoryUserPartPtr> fromContentBlocks(const QList<QVariantMap>& blocks);
};

class BorvikHistoryTextPart final : public BorvikHistoryUserPart {
 public:
  explicit BorvikHistoryTextPart(QString text) : text(std::move(text)) {}
  Kind kind() const override { return Kind::text; }
  // {"type": "text", "text": ...}
  nlohmann::ordered_json toJson() const override;

  QString text;
};

class BorvikHistoryAttachmentPart : public BorvikHistoryUserPart {
 public:
  explicit BorvikHistoryAttachmentPart(BorvikHistoryAttachment attachment) : attachment(std::move(attachment)) {}
  // The attachment's JSON form.
  nlohmann::ordered_json toJson() const override { return attachment.toJson(); }

  BorvikHistoryAttachment attachment;
};

class BorvikHistoryImagePart final : public BorvikHistoryAttachmentPart {
 public:
  using BorvikHistoryAttachmentPart::BorvikHistoryAttachmentPart;
  Kind kind() const override { return Kind::image; }
};

class BorvikHistoryFilePart final : public BorvikHistoryAttachmentPart {
 public:
  using BorvikHistoryAttachmentPart::BorvikHistoryAttachmentPart;
  Kind kind() const override { return Kind::file; }
};

// ---- history items -------------------------------------------------------------------------------------------

struct BorvikHistoryItemBase {
  QString id;
  std::optional<QString> sessionId;
  std::optional<QString> conversationId;
  QDateTime timestamp;
  QVariantMap raw;  // the transcript line the item came from
};

class BorvikHistoryItem {
 public:
  enum class Kind { user, assistant, toolCall, toolResult, system, unknown };

  explicit BorvikHistoryItem(BorvikHistoryItemBase base)
      : id(std::move(base.id)),
        sessionId(std::move(base.sessionId)),
        conversationId(std::move(base.conversationId)),
        timestamp(std::move(base.timestamp)),
        raw(std::move(base.raw)) {}
  virtual ~BorvikHistoryItem() = default;
  virtual Kind kind() const = 0;

  template <class T>
  const T* as() const {
    return kind() == T::kKind ? static_cast<const T*>(this) : nullptr;
  }

  QString id;
  std::optional<QString> sessionId;
  std::optional<QString> conversationId;
  QDateTime timestamp;
  QVariantMap raw;
};

using BorvikHistoryItemPtr = std::shared_ptr<const BorvikHistoryItem>;

#define DORVANE_HISTORY_ITEM_KIND(value)     \
  static constexpr Kind kKind = Kind::value; \
  Kind kind() const override { return kKind; }

struct BorvikUserHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(user)
  using BorvikHistoryItem::BorvikHistoryItem;
  QList<BorvikHistoryUserPartPtr> parts;
  bool isCompactSummary = false;
};

struct BorvikAssistantHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(assistant)
  using BorvikHistoryItem::BorvikHistoryItem;
  QString text;
  QString thinking;
  bool isError = false;
};

struct BorvikToolCallHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(toolCall)
  using BorvikHistoryItem::BorvikHistoryItem;
  QString toolCallId;
  QString toolName;
  QString title;
  QVariant arguments;  // any JSON value; invalid when none
  QVariantMap inputCut;  // the block's "inputCut": the members of `arguments` given cut to their start
  bool isError = false;
  std::optional<QString> resultContent;  // absent while the call is open
  bool resultIsError = false;
  std::optional<QDateTime> resultTimestamp;

  bool isOpen() const { return !resultContent.has_value(); }
};

struct BorvikToolResultHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(toolResult)
  using BorvikHistoryItem::BorvikHistoryItem;
  QString toolCallId;
  QString content;
  bool isError = false;
};

struct BorvikSystemHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(system)
  using BorvikHistoryItem::BorvikHistoryItem;
  BorvikMessagePhase phase = BorvikMessagePhase::unknown;
  QString content;
  QVariantMap metadata;
};

struct BorvikUnknownHistoryItem final : BorvikHistoryItem {
  DORVANE_HISTORY_ITEM_KIND(unknown)
  using BorvikHistoryItem::BorvikHistoryItem;
};

#undef DORVANE_HISTORY_ITEM_KIND

}  // namespace dorvane
