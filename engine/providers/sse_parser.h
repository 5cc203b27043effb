#pragma once

#include "base/line_buffer.h"
#include "providers/chat_completion.h"

#include <spdlog/logger.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace borvik {

// Follows a JSON text that arrives in fragments and tells when it may have become one whole object: it opened
// with "{" (after white space) and that brace has just been closed outside any string, with nothing but white
// space after it. Every byte is looked at once, so a text of n bytes costs O(n) however it is cut; only then is
// the text worth parsing. A text that can no longer be one object (it starts otherwise, or goes on after its
// object closed) is never reported again.
class JsonObjectCloseScan {
 public:
  // Reads the next fragment of the text.
  void Feed(std::string_view fragment);
  // True when the text so far may be one complete object.
  bool closed() const { return state_ == State::kAfterObject; }
  // The text read so far failed to parse: nothing that follows can make it an object.
  void Reject() { state_ = State::kNotAnObject; }

 private:
  enum class State { kBeforeObject, kInObject, kAfterObject, kNotAnObject };
  State state_ = State::kBeforeObject;
  int64_t depth_ = 0;  // open brackets of either kind
  bool in_string_ = false;
  bool escaped_ = false;  // the byte before was a backslash inside a string
};

// The state of one streamed chat completion: it turns the server-sent-events body, block by block as the
// transfer receives it, into chunks for the caller. It knows nothing of the transfer, so it can be fed from
// anywhere (the provider's libcurl write callback, a benchmark, a test).
//
// Chunk order within one event: text and reasoning, a finish reason other than "tool_calls", tool calls that
// just became complete ("tool_call_ready", in delta order), then the "tool_calls" chunk with the calls not
// handed out before. The end marker gives a last chunk with only `done` set.
struct StreamContext {
  struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments_text;          // the argument fragments received so far, concatenated
    JsonObjectCloseScan arguments_scan;  // says when `arguments_text` is worth parsing for an early hand-out
    bool emitted = false;                // already handed out, early or in the "tool_calls" chunk
  };

  // The most tool calls one reply may carry. An index names a call, it does not count calls: any index that is not
  // negative is taken as a key. A delta that would open one call more fails the stream like any unreadable event
  // (the calls it did not reach never run), so a broken or hostile server cannot make the pending calls grow
  // without bound: they cost at most some 2 MB beyond the bytes the calls themselves bring. Models write a few
  // hundred calls in a large reply and rarely thousands; this is well above what an output budget lets a model
  // write.
  static constexpr size_t kMaxToolCalls = 10000;
  // The most one reply may bring: its text, its reasoning and its tool calls' arguments together, and the most one
  // event of its stream may hold. A reply that outgrows it fails the stream (`too_large`) as it crosses the bound,
  // so what it costs stays a few times the bound. Models write replies of some hundred kilobytes at the very most
  // (their output budget); a Write of tens of megabytes still fits.
  static constexpr size_t kMaxReplyBytes = 64 * 1024 * 1024;
  // How much of the body is kept for error reports.
  static constexpr size_t kRawBodyLimit = 65536;
  // An unterminated line is judged once this many of its bytes are in: when they show that it cannot be an
  // event (no "data:" field, or a payload that cannot be a JSON object), the rest of the line is skipped up to
  // its line feed instead of kept.
  static constexpr size_t kLineJudgedBytes = 64;

  std::function<void(ChatCompletionResponse)> on_chunk;
  std::shared_ptr<spdlog::logger> logger;  // may be null
  std::map<int64_t, PendingToolCall> pending_tool_calls;  // by the index the deltas give
  std::string raw_body;        // the first kRawBodyLimit bytes of the body
  std::string callback_error;  // why handling received data failed; empty when it did not
  bool delivered = false;      // some chunk went to `on_chunk` in the current attempt
  bool done = false;           // the end marker "[DONE]" was read
  bool done_delivered = false;  // the `done` chunk went out (it goes out once)
  bool finished = false;        // a choice carried a finish reason
  // The reply was stopped for outgrowing kMaxReplyBytes or kMaxToolCalls; `callback_error` says which.
  bool too_large = false;

  // Forgets everything of an earlier attempt (the callback and the logger stay).
  void ResetForAttempt();

  // Handles one received block of the body, in time linear in the block: only the bytes that arrived are
  // searched for line feeds, however long a line grows across blocks. Returns false when handling failed (a
  // chunk callback threw, an event held a JSON value of the wrong type): `callback_error` then says why, the
  // error has been logged, and the transfer must end. Chunks handed out before stay handed out.
  bool Consume(std::string_view block);

  // The stream reached its end marker or a finish reason; a stream that ends otherwise was cut short.
  bool complete() const { return done || finished; }

 private:
  void ReadLines(std::string_view block);
  void ConsumeLine(std::string_view line);
  // Takes the texts out of `event`.
  void HandleEvent(nlohmann::json& event);
  void Deliver(ChatCompletionResponse chunk);
  // Counts `bytes` more of the reply; throws once the reply is larger than kMaxReplyBytes.
  void CountReplyBytes(size_t bytes);

  LineBuffer line_buffer_{kMaxReplyBytes};  // received bytes not yet consumed as complete lines
  size_t reply_bytes_ = 0;                  // of text, reasoning and arguments in the current attempt
  bool skipping_line_ = false;  // the line being received cannot be an event: its bytes are dropped
};

// "The model's reply was stopped: it is larger than 64 MiB, …": why a reply over StreamContext::kMaxReplyBytes failed.
std::string ReplyTooLargeMessage();

}  // namespace borvik
