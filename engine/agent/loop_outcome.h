#pragma once

namespace borvik {

// The words a turn ends with. Each is the "reason" of the call's "message_end" event and the outcome of its
// AgentResponse, except that a failure names itself in the event and answers kError to the caller.
namespace loop_outcome {
inline constexpr char kCompleted[] = "completed";
inline constexpr char kMaxOutputTokens[] = "max_output_tokens";
inline constexpr char kAbortedStreaming[] = "aborted_streaming";
inline constexpr char kAborted[] = "aborted";
inline constexpr char kMaxTurns[] = "max_turns";
inline constexpr char kBlockingLimit[] = "blocking_limit";
// The failures, and the outcome they all answer.
inline constexpr char kEmptyResponse[] = "empty_response";
inline constexpr char kContextOverflow[] = "context_overflow";
inline constexpr char kProviderError[] = "provider_error";
inline constexpr char kException[] = "exception";
inline constexpr char kError[] = "error";
// The agent's own, for a message it refuses before the loop runs (it has no event).
inline constexpr char kImageLimit[] = "image_limit";
}  // namespace loop_outcome

}  // namespace borvik
