#pragma once

// The typed form of the engine's conversation events ("agent.stream_event"): one record per payload kind, each
// with the session context of its payload, and BorvikUnknownStreamEvent for a payload that cannot be read.
// Parsing never fails; what it cannot read becomes an unknown event with one of four reasons.

#include <memory>
#include <optional>
#include <utility>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "engine_client/client_records.h"
#include "engine_client/message_phase.h"
#include "engine_client/session_context.h"

namespace dorvane {

class BorvikStreamEvent {
 public:
  enum class Kind {
    messageStart,
    streamRequestStart,
    textDelta,
    thinkingDelta,
    toolTextDelta,
    toolCall,
    toolResult,
    approval,
    messageSnapshot,
    messageEnd,
    unknown,
  };

  explicit BorvikStreamEvent(BorvikSessionContext context) : context(std::move(context)) {}
  virtual ~BorvikStreamEvent() = default;
  virtual Kind kind() const = 0;

  // This event as the record T, or null when it is another kind.
  template <class T>
  const T* as() const {
    return kind() == T::kKind ? static_cast<const T*>(this) : nullptr;
  }

  BorvikSessionContext context;
};

using BorvikStreamEventPtr = std::shared_ptr<const BorvikStreamEvent>;

#define DORVANE_STREAM_EVENT_KIND(value)            \
  static constexpr Kind kKind = Kind::value;        \
  Kind kind() const override { return kKind; }

struct BorvikMessageStartEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(messageStart)
  using BorvikStreamEvent::BorvikStreamEvent;
};

struct BorvikStreamRequestStartEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(streamRequestStart)
  // Both copied from the context.
  explicit BorvikStreamRequestStartEvent(BorvikSessionContext context)
      : BorvikStreamEvent(std::move(context)), traceId(this->context.traceId), turnCount(this->context.turnCount) {}
  std::optional<QString> traceId;
  std::optional<qint64> turnCount;
};

struct BorvikTextDeltaEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(textDelta)
  BorvikTextDeltaEvent(BorvikSessionContext context, QString delta)
      : BorvikStreamEvent(std::move(context)), delta(std::move(delta)) {}
  QString delta;  // never empty
};

struct BorvikThinkingDeltaEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(thinkingDelta)
  BorvikThinkingDeltaEvent(BorvikSessionContext context, QString delta)
      : BorvikStreamEvent(std::move(context)), delta(std::move(delta)) {}
  QString delta;  // never empty
};

struct BorvikToolTextDeltaEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(toolTextDelta)
  BorvikToolTextDeltaEvent(BorvikSessionContext context, QString toolCallId, QString delta)
      : BorvikStreamEvent(std::move(context)), toolCallId(std::move(toolCallId)), delta(std::move(delta)) {}
  QString toolCallId;  // never empty
  QString delta;       // never empty
};

struct BorvikToolCallEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(toolCall)
  using BorvikStreamEvent::BorvikStreamEvent;
  QString id;        // never empty
  QString toolName;  // never empty
  QString title;     // may be empty
  QVariant arguments;  // any JSON value; invalid when none
  bool isError = false;
  std::optional<QString> status;      // "pending" or "running"
  std::optional<QString> waitReason;  // "approval" or "user_input"
};

struct BorvikToolResultEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(toolResult)
  BorvikToolResultEvent(BorvikSessionContext context, QString toolCallId, QString content, bool isError)
      : BorvikStreamEvent(std::move(context)),
        toolCallId(std::move(toolCallId)),
        content(std::move(content)),
        isError(isError) {}
  QString toolCallId;  // never empty
  QString content;     // the result's text form; may be empty
  bool isError;
};

struct BorvikApprovalEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(approval)
  BorvikApprovalEvent(BorvikSessionContext context, QString command, QString toolCallId)
      : BorvikStreamEvent(std::move(context)), command(std::move(command)), toolCallId(std::move(toolCallId)) {}
  QString command;     // may be empty
  QString toolCallId;  // never empty
};

struct BorvikMessageSnapshotEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(messageSnapshot)
  BorvikMessageSnapshotEvent(BorvikSessionContext context, BorvikMessagePhase phase, QVariant message)
      : BorvikStreamEvent(std::move(context)), phase(phase), message(std::move(message)) {}
  BorvikMessagePhase phase;
  QVariant message;  // the payload's "message" as it came; invalid when absent
};

struct BorvikMessageEndEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(messageEnd)
  BorvikMessageEndEvent(BorvikSessionContext context, std::optional<QString> error)
      : BorvikStreamEvent(std::move(context)), error(std::move(error)) {}
  std::optional<QString> error;
};

struct BorvikUnknownStreamEvent final : BorvikStreamEvent {
  DORVANE_STREAM_EVENT_KIND(unknown)
  BorvikUnknownStreamEvent(BorvikSessionContext context, QString reason)
      : BorvikStreamEvent(std::move(context)), reason(std::move(reason)) {}
  // "unknown stream type", "empty delta", "missing tool call id" or "missing tool name".
  QString reason;
};

#undef DORVANE_STREAM_EVENT_KIND

struct BorvikAgentEventParsing {
  // True exactly when the raw event's type is "agent.stream_event".
  static bool isStreamEvent(const BorvikAgentEvent& event);
  // Null for a raw event that is not a stream event; otherwise always a typed event (possibly an unknown one).
  static BorvikStreamEventPtr toStreamEvent(const BorvikAgentEvent& event);
  // The typed event when its context matches `sessionId` (a blank id lets every typed event through); else null.
  static BorvikStreamEventPtr toStreamEventForSession(const BorvikAgentEvent& event, const QString& sessionId);
};

// Key lists shared with the history normaliser, tried in this order.
const QStringList& toolCallIdKeys();  // toolCallId, tool_call_id, tool_use_id, callId, call_id, id
const QStringList& toolNameKeys();    // toolName, tool_name, name, tool, commandName, command_name
const QStringList& toolTitleKeys();   // toolTitle, tool_title, title, displayTitle, display_title
const QStringList& argumentKeys();    // input, arguments, args

// The first tool title of the payload, else the first one inside its first argument value when that is a map.
QString _toolTitle(const QVariantMap& payload);

}  // namespace dorvane
