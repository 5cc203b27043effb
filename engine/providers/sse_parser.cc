#include "providers/sse_parser.h"

#include "base/json_parse.h"
#include "base/string_util.h"
#include "providers/openai_wire.h"

#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace borvik {
namespace {

using nlohmann::json;

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kStreamArgumentsParseError[] = "Failed to parse streamed tool call arguments as JSON";

// A reply that outgrew what one reply may bring; thrown from the handling of the block that brought it too far.
class ReplyTooLarge : public std::runtime_error {
 public:
  explicit ReplyTooLarge(const std::string& what) : std::runtime_error(what) {}
};

// The member `key` of `object`, or null when it is missing. Throws when `object` is not an object, as a
// value of the wrong JSON type anywhere in an event does.
template <typename Json>
Json* Member(Json& object, const char* key) {
  if (!object.is_object()) throw std::runtime_error(std::string("stream event: expected an object holding \"") +
                                                    key + "\", got " + object.type_name());
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A line this long is given back as soon as it is read: a text of many megabytes in one event would otherwise
// be held twice while it is handed on.
constexpr size_t kReleasedLineBytes = 1024 * 1024;

// A long text read from the stream is cut to its size: the reader grew its room by doubling, and the text is
// kept, copied and serialised for the rest of the turn.
void FitLongText(std::string& text) {
  if (text.size() >= kReleasedLineBytes && text.capacity() > text.size() + text.size() / 4) text.shrink_to_fit();
}

// The long texts among the members of a tool call's arguments (a file a Write brings), fitted once the text they
// were read from is gone.
void FitLongMembers(json& arguments) {
  if (!arguments.is_object()) return;
  for (auto& member : arguments) {
    if (member.is_string()) FitLongText(member.get_ref<std::string&>());
  }
}

// The string of `value`, moved out and fitted.
std::string TakeText(json& value) {
  std::string text = std::move(value.get_ref<std::string&>());
  FitLongText(text);
  return text;
}

bool Present(const json* value) { return value != nullptr && !value->is_null(); }

// The length of the text `value` holds, 0 when it is absent or null; throws the library's "type must be string"
// when it holds anything else.
size_t TextBytes(const json* value) {
  if (!Present(value)) return 0;
  if (!value->is_string()) static_cast<void>(value->get<std::string>());
  return value->get_ref<const std::string&>().size();
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a line that starts with `head` (its first bytes, no line feed among them) can still be read as an
// event by ConsumeLine: a "data:" field whose payload may be a JSON object (after an optional byte order mark and
// white space, as the JSON reader skips them). The end marker is too short to be judged here.
bool MayBeEventLine(std::string_view head) {
  if (!head.starts_with(kDataPrefix)) return false;
  std::string_view payload = head.substr(kDataPrefix.size());
  if (payload.starts_with(' ')) payload.remove_prefix(1);
  if (payload.starts_with(kByteOrderMark)) payload.remove_prefix(kByteOrderMark.size());
  for (const char c : payload) {
    if (!IsJsonSpace(c)) return c == '{';
  }
  return true;
}

}  // namespace

std::string ReplyTooLargeMessage() {
  return "The model's reply was stopped: it is larger than " + std::to_string(StreamContext::kMaxReplyBytes >> 20) +
         " MiB, the most one reply may hold";
}

void JsonObjectCloseScan::Feed(std::string_view fragment) {
  for (const char c : fragment) {
    switch (state_) {
      case State::kNotAnObject:
        return;
      case State::kBeforeObject:
        if (c == '{') {
          state_ = State::kInObject;
          depth_ = 1;
        } else if (!IsJsonSpace(c)) {
          state_ = State::kNotAnObject;
        }
        break;
      case State::kAfterObject:
        if (!IsJsonSpace(c)) state_ = State::kNotAnObject;
        break;
      case State::kInObject:
        if (in_string_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            in_string_ = false;
          }
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if ((c == '}' || c == ']') && --depth_ == 0) {
          state_ = State::kAfterObject;
        }
        break;
    }
  }
}

void StreamContext::ResetForAttempt() {
  line_buffer_.Clear();
  skipping_line_ = false;
  pending_tool_calls.clear();
  raw_body.clear();
  callback_error.clear();
  delivered = false;
  // A marker read in an attempt that was then repeated must not end the next attempt before its own data.
  done = false;
  done_delivered = false;
  finished = false;
  too_large = false;
  reply_bytes_ = 0;
}

bool StreamContext::Consume(std::string_view block) {
  try {
    if (raw_body.size() < kRawBodyLimit) raw_body.append(block.substr(0, kRawBodyLimit - raw_body.size()));
    ReadLines(block);
    if (done && !done_delivered && line_buffer_.empty() && !skipping_line_) {
      done_delivered = true;
      ChatCompletionResponse last;
      last.done = true;
      Deliver(std::move(last));
    }
    return true;
  } catch (const ReplyTooLarge& e) {
    too_large = true;
    callback_error = e.what();
    if (logger) logger->error("OpenAI stream callback failed: {}", callback_error);
  } catch (const std::exception& e) {
    callback_error = e.what();
    if (callback_error.empty()) callback_error = "unknown exception";
    if (logger) logger->error("OpenAI stream callback failed: {}", callback_error);
  } catch (...) {
    callback_error = "unknown exception";
    if (logger) logger->error("OpenAI stream callback failed with unknown exception");
  }
  return false;
}

void StreamContext::ReadLines(std::string_view block) {
  if (block.empty()) return;
  if (skipping_line_) {
    const void* newline = std::memchr(block.data(), '\n', block.size());
    if (newline == nullptr) return;
    block.remove_prefix(static_cast<size_t>(static_cast<const char*>(newline) - block.data()) + 1);
    skipping_line_ = false;
  }
  // The line buffer searches every byte once, whatever the block sizes and however long a line grows.
  line_buffer_.Append(block);
  while (true) {
    // A line that outgrew the bound ends the reply as soon as it does, not once its end has come.
    if (line_buffer_.TakeOverlongLine()) throw ReplyTooLarge(ReplyTooLargeMessage());
    const std::optional<std::string_view> line = line_buffer_.NextLine();
    if (!line) break;
    ConsumeLine(*line);
  }
  const std::string_view rest = line_buffer_.pending();
  if (rest.size() >= kLineJudgedBytes && !MayBeEventLine(rest.substr(0, kLineJudgedBytes))) {
    line_buffer_.Clear();
    skipping_line_ = true;
  }
}

void StreamContext::ConsumeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == ':') return;
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return;
  std::string_view payload = line.substr(kDataPrefix.size());
  if (!payload.empty() && payload.front() == ' ') payload.remove_prefix(1);
  if (payload == "[DONE]") {
    done = true;
    return;
  }
  json event = ParseJsonLenient(payload);
  if (line.size() >= kReleasedLineBytes) line_buffer_.ReleaseReadLines();  // `line` is not read again
  if (!event.is_object()) return;  // a discarded (unparsable) value is not an object either
  HandleEvent(event);
}

void StreamContext::HandleEvent(json& event) {
  json* choices = Member(event, "choices");
  if (!Present(choices) || ((choices->is_array() || choices->is_object()) && choices->empty())) {
    const json* usage = Member(event, "usage");
    if (usage != nullptr && usage->is_object()) {
      ChatCompletionResponse chunk;
      chunk.usage = ReadOpenAIUsage(*usage);
      Deliver(std::move(chunk));
    }
    return;
  }

  json& choice = choices->at(0);  // throws unless choices is an array
  json* delta = Member(choice, "delta");
  const json* finish = Member(choice, "finish_reason");
  const std::string finish_reason = finish != nullptr && finish->is_string() ? finish->get<std::string>() : "";
  const bool delta_is_object = delta != nullptr && delta->is_object();

  if (delta_is_object) {
    json* content = Member(*delta, "content");
    json* reasoning = Member(*delta, "reasoning");
    if (!Present(reasoning)) reasoning = Member(*delta, "reasoning_content");
    if (Present(content) || Present(reasoning)) {
      CountReplyBytes(TextBytes(content) + TextBytes(reasoning));
      // Moved out of the event, which is not read for them again.
      ChatCompletionResponse chunk;
      if (Present(content)) chunk.content = TakeText(*content);
      if (Present(reasoning)) chunk.reasoning = TakeText(*reasoning);
      Deliver(std::move(chunk));
    }
  }

  if (!finish_reason.empty()) {
    finished = true;
    if (finish_reason != "tool_calls") {
      ChatCompletionResponse chunk;
      chunk.finish_reason = finish_reason;
      Deliver(std::move(chunk));
    }
  }

  const json* tool_calls = delta_is_object ? Member(*delta, "tool_calls") : nullptr;
  if (tool_calls != nullptr && tool_calls->is_array()) {
    for (const json& fragment : *tool_calls) {
      const int64_t index = fragment.value("index", int64_t{0});
      if (index < 0) throw std::runtime_error("stream event: tool call index out of range: " + std::to_string(index));
      auto found = pending_tool_calls.find(index);
      if (found == pending_tool_calls.end()) {
        if (pending_tool_calls.size() >= kMaxToolCalls) {
          throw ReplyTooLarge("stream event: too many tool calls in one reply (more than " +
                              std::to_string(kMaxToolCalls) + ")");
        }
        found = pending_tool_calls.emplace(index, PendingToolCall{}).first;
      }
      PendingToolCall& pending = found->second;
      const json* id = Member(fragment, "id");
      if (Present(id)) pending.id = id->get<std::string>();
      const json* function = Member(fragment, "function");
      if (function != nullptr && function->is_object()) {
        const json* name = Member(*function, "name");
        if (Present(name)) pending.name = name->get<std::string>();
        const json* arguments = Member(*function, "arguments");
        if (Present(arguments)) {
          const std::string& fragment = arguments->get_ref<const std::string&>();
          CountReplyBytes(fragment.size());
          pending.arguments_text += fragment;
          pending.arguments_scan.Feed(fragment);
        }
      }
      // Parsed only when its object may just have closed: parsing the growing text after every fragment would
      // cost time in the square of its length.
      if (pending.emitted || pending.id.empty() || pending.name.empty() || !pending.arguments_scan.closed()) continue;
      json parsed = ParseJson(pending.arguments_text, /*allow_exceptions=*/false);
      if (!parsed.is_object()) {
        pending.arguments_scan.Reject();
        continue;
      }
      // The parsed call goes on; its text is not needed again and would be held to the reply's end.
      std::string().swap(pending.arguments_text);
      FitLongMembers(parsed);
      ChatCompletionResponse chunk;
      chunk.finish_reason = "tool_call_ready";
      ToolCall call;
      call.id = pending.id;
      call.name = pending.name;
      call.arguments = std::move(parsed);
      chunk.tool_calls.push_back(std::move(call));
      pending.emitted = true;
      Deliver(std::move(chunk));
    }
  }

  if (finish_reason == "tool_calls" && !pending_tool_calls.empty()) {
    ChatCompletionResponse chunk;
    chunk.finish_reason = "tool_calls";
    for (auto& [index, pending] : pending_tool_calls) {
      if (pending.emitted) continue;
      ToolCall call;
      call.id = pending.id;
      call.name = pending.name;
      call.arguments = ParseJson(pending.arguments_text, /*allow_exceptions=*/false);
      const size_t text_bytes = pending.arguments_text.size();
      std::string().swap(pending.arguments_text);
      FitLongMembers(call.arguments);
      if (call.arguments.is_discarded()) {
        call.parse_failed = true;
        call.parse_error = kStreamArgumentsParseError;
        call.arguments = json{{"_error", kStreamArgumentsParseError}};
        if (logger) {
          logger->error("Failed to parse streamed tool call arguments for {} (id={}, bytes={})",
                        PrintablePeerText(pending.name), PrintablePeerText(pending.id),
                        text_bytes);
        }
      }
      chunk.tool_calls.push_back(std::move(call));
    }
    pending_tool_calls.clear();
    Deliver(std::move(chunk));
  }
}

void StreamContext::CountReplyBytes(size_t bytes) {
  reply_bytes_ += bytes;
  if (reply_bytes_ > kMaxReplyBytes) throw ReplyTooLarge(ReplyTooLargeMessage());
}

void StreamContext::Deliver(ChatCompletionResponse chunk) {
  delivered = true;
  if (on_chunk) on_chunk(std::move(chunk));
}

}  // namespace borvik
