/*
 * Turns a raw agent event into a typed stream event: the payload is unwrapped, the session context
 * read from it, and a builder chosen by the kind it names. The key lists fix which spelling wins
 * when several are present. A stream event that lacks something its kind needs becomes an unknown
 * event with a reason; null is kept for events that are no stream events or, in the filtered call,
 * belong to another session.
 */
#include "engine_client/stream_events.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

namespace {

const QString kStreamEventType = QStringLiteral("agent.stream_event");

const QStringList& kindKeys() {
  static const QStringList keys = {QStringLiteral("type"), QStringLiteral("eventType")};
  return keys;
}

// A payload that names no kind itself may carry the event one level down, under the first of these keys whose
// map names one; its entries then win over the outer ones.
QVariantMap _streamPayload(const QVariantMap& payload) {
  // A payload that names its own kind is left as it is, even if it also has a key such as "data",
  // which may then be ordinary content.
  if (!_firstString(payload, kindKeys()).isEmpty()) return payload;
  static const QStringList kWrapperKeys = {QStringLiteral("streamEvent"), QStringLiteral("stream_event"),
                                           QStringLiteral("event"), QStringLiteral("payload"),
                                           QStringLiteral("data")};
  for (const QString& key : kWrapperKeys) {
    const QVariantMap inner = _asMap(payload.value(key));
    if (_firstString(inner, kindKeys()).isEmpty()) continue;
    // Merging keeps what only the outer map holds: {"sessionId": "s1", "event": {"type":
    // "text_delta", "text": "a"}} gains "type" and "text" at the top and still has its session id
    // for the context.
    QVariantMap merged = payload;
    merged.insert(inner);
    return merged;
  }
  return payload;
}

// Lets a builder read flat and nested events alike: the entries under `key` are laid over the
// payload, and without such entries the payload is used unchanged.
QVariantMap _nestedOrPayload(const QVariantMap& payload, const QString& key) {
  const QVariantMap inner = _asMap(payload.value(key));
  if (inner.isEmpty()) return payload;
  QVariantMap merged = payload;
  merged.insert(inner);
  return merged;
}

// The "delta" map goes before the payload itself: {"delta": {"text": "a"}, "text": "b"} gives "a".
// The outer text counts only when the map yields none.
QString _deltaString(const QVariantMap& payload, const QStringList& keys) {
  const QString nested = _firstString(_asMap(payload.value(QStringLiteral("delta"))), keys);
  return nested.isEmpty() ? _firstString(payload, keys) : nested;
}

const QStringList& textKeys() {
  static const QStringList keys = {QStringLiteral("text"), QStringLiteral("content"), QStringLiteral("output")};
  return keys;
}

// Works the other way round from _deltaString: the payload's own text wins, then the text inside a
// "delta" map. Last, "delta" itself is read as text, which serves events that send it as a plain
// string.
QString _toolTextDelta(const QVariantMap& payload) {
  const QString direct = _firstString(payload, textKeys());
  if (!direct.isEmpty()) return direct;
  const QVariant delta = payload.value(QStringLiteral("delta"));
  if (jsonKind(delta) == JsonKind::map) {
    const QString nested = _firstString(_asMap(delta), textKeys());
    if (!nested.isEmpty()) return nested;
  }
  return _stringValue(delta);
}

// Keeps the context, so an event that could not be typed can still be matched to its session.
BorvikStreamEventPtr unknown(const BorvikSessionContext& context, const char* reason) {
  return std::make_shared<const BorvikUnknownStreamEvent>(context, QString::fromLatin1(reason));
}

constexpr char kEmptyDelta[] = "empty delta";
constexpr char kMissingToolCallId[] = "missing tool call id";

BorvikStreamEventPtr textDelta(const BorvikSessionContext& context, const QVariantMap& payload) {
  const QString delta = _deltaString(payload, textKeys());
  if (delta.isEmpty()) return unknown(context, kEmptyDelta);
  return std::make_shared<const BorvikTextDeltaEvent>(context, delta);
}

// The specific keys stand before the general ones: a delta map with both "text" and "thinking"
// gives the latter.
BorvikStreamEventPtr thinkingDelta(const BorvikSessionContext& context, const QVariantMap& payload) {
  static const QStringList kKeys = {QStringLiteral("thinking"), QStringLiteral("reasoning"), QStringLiteral("text"),
                                    QStringLiteral("content")};
  const QString delta = _deltaString(payload, kKeys);
  if (delta.isEmpty()) return unknown(context, kEmptyDelta);
  return std::make_shared<const BorvikThinkingDeltaEvent>(context, delta);
}

BorvikStreamEventPtr toolTextDelta(const BorvikSessionContext& context, const QVariantMap& outer) {
  const QVariantMap payload = _nestedOrPayload(outer, QStringLiteral("tool_text_delta"));
  const QString id = _firstString(payload, toolCallIdKeys());
  // Tested before the text, so an event that lacks both is reported as missing its tool call id.
  if (id.isEmpty()) return unknown(context, kMissingToolCallId);
  const QString delta = _toolTextDelta(payload);
  if (delta.isEmpty()) return unknown(context, kEmptyDelta);
  return std::make_shared<const BorvikToolTextDeltaEvent>(context, id, delta);
}

BorvikStreamEventPtr toolCall(const BorvikSessionContext& context, const QVariantMap& outer) {
  static const QStringList kStatusKeys = {QStringLiteral("status")};
  static const QStringList kStatuses = {QStringLiteral("pending"), QStringLiteral("running")};
  static const QStringList kWaitKeys = {QStringLiteral("waitReason"), QStringLiteral("wait_reason")};
  static const QStringList kWaitReasons = {QStringLiteral("approval"), QStringLiteral("user_input")};
  const QVariantMap payload = _nestedOrPayload(outer, QStringLiteral("tool_call"));
  const QString id = _firstString(payload, toolCallIdKeys());
  if (id.isEmpty()) return unknown(context, kMissingToolCallId);
  const QString name = _firstString(payload, toolNameKeys());
  if (name.isEmpty()) return unknown(context, "missing tool name");
  // Created non-const because its fields are filled in one by one; it becomes read-only on return.
  // Beyond this point nothing is refused: only the id and the name are required.
  auto event = std::make_shared<BorvikToolCallEvent>(context);
  event->id = id;
  event->toolName = name;
  event->title = _toolTitle(payload);
  event->arguments = _firstValue(payload, argumentKeys());
  event->isError = _firstErrorBool(payload);
  event->status = _allowedString(payload, kStatusKeys, kStatuses);
  event->waitReason = _allowedString(payload, kWaitKeys, kWaitReasons);
  return event;
}

BorvikStreamEventPtr toolResult(const BorvikSessionContext& context, const QVariantMap& outer) {
  const QVariantMap payload = _nestedOrPayload(outer, QStringLiteral("tool_result"));
  const QString id = _firstString(payload, toolCallIdKeys());
  if (id.isEmpty()) return unknown(context, kMissingToolCallId);
  // Unlike a delta, a result without text is not refused: the id and the error flag still tell
  // something.
  return std::make_shared<const BorvikToolResultEvent>(
      context, id, _toolResultText(_firstValue(payload, textKeys())), _firstErrorBool(payload));
}

BorvikStreamEventPtr approval(const BorvikSessionContext& context, const QVariantMap& outer) {
  static const QStringList kCommandKeys = {QStringLiteral("command"), QStringLiteral("commandName"),
                                           QStringLiteral("command_name")};
  const QVariantMap payload = _nestedOrPayload(outer, QStringLiteral("approval"));
  const QString id = _firstString(payload, toolCallIdKeys());
  if (id.isEmpty()) return unknown(context, kMissingToolCallId);
  // Only the id is required; an approval that names no command is passed on with an empty one.
  return std::make_shared<const BorvikApprovalEvent>(context, _firstString(payload, kCommandKeys), id);
}

}  // namespace

const QStringList& toolCallIdKeys() {
  // The bare "id" comes last, so that a more specific key beats it: {"id": "m1", "call_id": "c7"}
  // gives "c7".
  static const QStringList keys = {QStringLiteral("toolCallId"), QStringLiteral("tool_call_id"),
                                   QStringLiteral("tool_use_id"), QStringLiteral("callId"),
                                   QStringLiteral("call_id"),    QStringLiteral("id")};
  return keys;
}

const QStringList& toolNameKeys() {
  // The command names come last and serve only when no tool key gives a name: {"name": "read",
  // "command_name": "ls"} gives "read".
  static const QStringList keys = {QStringLiteral("toolName"), QStringLiteral("tool_name"),
                                   QStringLiteral("name"),     QStringLiteral("tool"),
                                   QStringLiteral("commandName"), QStringLiteral("command_name")};
  return keys;
}

const QStringList& toolTitleKeys() {
  static const QStringList keys = {QStringLiteral("toolTitle"), QStringLiteral("tool_title"), QStringLiteral("title"),
                                   QStringLiteral("displayTitle"), QStringLiteral("display_title")};
  return keys;
}

const QStringList& argumentKeys() {
  static const QStringList keys = {QStringLiteral("input"), QStringLiteral("arguments"), QStringLiteral("args")};
  return keys;
}

QString _toolTitle(const QVariantMap& payload) {
  const QString title = _firstString(payload, toolTitleKeys());
  if (!title.isEmpty()) return title;
  // Falls back to a title among the call's arguments: {"name": "read", "input": {"title":
  // "Contract"}} gives "Contract". The result is empty when neither place has one.
  return _firstString(_asMap(_firstValue(payload, argumentKeys())), toolTitleKeys());
}

bool BorvikAgentEventParsing::isStreamEvent(const BorvikAgentEvent& event) {
  return event.eventType == kStreamEventType;
}

BorvikStreamEventPtr BorvikAgentEventParsing::toStreamEvent(const BorvikAgentEvent& event) {
  if (!isStreamEvent(event)) return nullptr;
  // Has to come first: the context and the kind are both read from the unwrapped payload, and in a
  // wrapped event the kind stands only inside.
  const QVariantMap payload = _streamPayload(event.payload);
  const BorvikSessionContext context = BorvikSessionContext::fromPayload(payload);
  const QString kind = _firstString(payload, kindKeys());
  // Whole words are compared, so "message" below does not catch "message_start" and the order of
  // these tests does not matter.
  if (kind == u"message_start") return std::make_shared<const BorvikMessageStartEvent>(context);
  if (kind == u"stream_request_start") return std::make_shared<const BorvikStreamRequestStartEvent>(context);
  if (kind == u"text_delta") return textDelta(context, payload);
  if (kind == u"thinking_delta") return thinkingDelta(context, payload);
  if (kind == u"tool_text_delta") return toolTextDelta(context, payload);
  if (kind == u"tool_call") return toolCall(context, payload);
  if (kind == u"tool_result") return toolResult(context, payload);
  if (kind == u"approval") return approval(context, payload);
  if (kind == u"message") {
    // The message is handed on as the raw value, and neither it nor the phase is required: a
    // missing phase reads as unknown.
    return std::make_shared<const BorvikMessageSnapshotEvent>(context, _messagePhase(payload.value(QStringLiteral("phase"))),
                                                              payload.value(QStringLiteral("message")));
  }
  if (kind == u"message_end") {
    static const QStringList kErrorKeys = {QStringLiteral("error")};
    return std::make_shared<const BorvikMessageEndEvent>(context, _firstNullableString(payload, kErrorKeys));
  }
  return unknown(context, "unknown stream type");
}

BorvikStreamEventPtr BorvikAgentEventParsing::toStreamEventForSession(const BorvikAgentEvent& event,
                                                                       const QString& sessionId) {
  BorvikStreamEventPtr typed = toStreamEvent(event);
  // Filtered after typing, because the session id may sit inside the wrapper. Unknown events are
  // filtered too, and a caller cannot tell from null whether the event was no stream event or
  // another session's.
  if (typed && !typed->context.matchesSession(sessionId)) return nullptr;
  return typed;
}

}  // namespace dorvane
