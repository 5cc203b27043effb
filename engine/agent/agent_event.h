#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace borvik {

// One event that the engine reports to its host while a conversation runs. Stream events carry
// `kStreamEventType` as `type` and an object payload whose "type" member names the kind.
struct AgentEvent {
  std::string type;
  nlohmann::json payload;
};

// May be empty. Receives the event as its own: a receiver that adds to it and passes it on moves it, so that a
// payload holding a tool call of many megabytes is not copied once more at each layer it crosses.
using AgentEventCallback = std::function<void(AgentEvent)>;

inline constexpr char kStreamEventType[] = "agent.stream_event";

// Kinds of stream events (the payload's "type").
namespace event_kind {
inline constexpr char kMessageStart[] = "message_start";
inline constexpr char kStreamRequestStart[] = "stream_request_start";
inline constexpr char kThinkingDelta[] = "thinking_delta";
inline constexpr char kTextDelta[] = "text_delta";
inline constexpr char kToolCall[] = "tool_call";
inline constexpr char kApproval[] = "approval";
inline constexpr char kToolResult[] = "tool_result";
inline constexpr char kMessage[] = "message";
inline constexpr char kMessageEnd[] = "message_end";
}  // namespace event_kind

// Why a message was stored ("phase" of a "message" event).
namespace message_phase {
inline constexpr char kAssistantToolUse[] = "assistant_tool_use";
inline constexpr char kToolResult[] = "tool_result";
inline constexpr char kAssistantFinal[] = "assistant_final";
inline constexpr char kAssistantTruncated[] = "assistant_truncated";
inline constexpr char kAssistantIncomplete[] = "assistant_incomplete";
inline constexpr char kMaxOutputTokensRecovery[] = "max_output_tokens_recovery";
inline constexpr char kInterruption[] = "interruption";
inline constexpr char kError[] = "error";
inline constexpr char kMaxTurnsReached[] = "max_turns_reached";
inline constexpr char kMicrocompactBoundary[] = "microcompact_boundary";
inline constexpr char kCompactBoundary[] = "compact_boundary";
inline constexpr char kCompactSummary[] = "compact_summary";
}  // namespace message_phase

// Builds and delivers one stream event. Nothing is built when `callback` is empty. A payload that is not an
// object becomes {"data": payload}; "type" is set to `kind`, replacing any member of that name. Exceptions of
// the callback pass to the caller.
void emit_stream_event(const AgentEventCallback& callback, const std::string& kind, nlohmann::json payload);

// The wrapper of one loop call: every copy shares one mutex, so the wrapped callback is never entered twice at
// once for events of that call, whichever thread emits them. Each event is passed on with
// "conversation_id" set (a non-object payload is first boxed as {"data": payload}). An empty `callback` gives
// a wrapper that does nothing.
AgentEventCallback MakeConversationEventWrapper(AgentEventCallback callback, std::string conversation_id);

// The agent's per-session wrapper: turns a non-object payload into {"data": payload}, sets
// "sessionId" and passes it on. An empty `callback` gives a wrapper that does nothing.
AgentEventCallback MakeSessionEventWrapper(AgentEventCallback callback, std::string session_id);

}  // namespace borvik
