/*
 * Turns a chat-completions request into an answer that repeats the user's words. MakeEchoReply
 * picks the text and counts the tokens; EchoCompletion and EchoStreamEvents only format the
 * finished EchoReply, so the whole and the streamed form agree on id, model, time and usage.
 * Message content is read through ContentTexts, which takes a plain text or a list of parts and
 * yields nothing for other shapes, so odd requests lead to an empty echo. No state is kept between
 * calls.
 */
#include "echo_model.h"

#include <optional>
#include <string_view>

#include "body_fields.h"
#include "json_text.h"
#include "secure_random.h"

namespace dorvane::standin {
namespace {

// An upper bound: a very short text gives fewer deltas and an empty one gives none.
constexpr size_t kDeltaCount = 3;

// In UTF-8 the bytes after the first of a sequence have the form 10xxxxxx, which the mask 0xC0
// isolates.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int CountCodePoints(const std::string& text) {
  int count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The texts of a message's content: the content itself when it is a text, else its text parts in order.
std::vector<std::string> ContentTexts(const nlohmann::json& content) {
  if (content.is_string()) return {content.get<std::string>()};
  std::vector<std::string> texts;
  if (!content.is_array()) return texts;
  for (const nlohmann::json& part : content) {
    // Parts of another type, and text parts whose "text" is missing or not a string, are skipped
    // without failing the request.
    if (TextField(part, "type") != "text" || !part.contains("text") || !part["text"].is_string()) continue;
    texts.push_back(part["text"].get<std::string>());
  }
  return texts;
}

std::string ContentText(const nlohmann::json& content) {
  std::string text;
  bool first = true;
  for (const std::string& piece : ContentTexts(content)) {
    if (!first) text += "\n";
    text += piece;
    first = false;
  }
  return text;
}

constexpr std::string_view kQueryOpening = "<user_query>";
constexpr std::string_view kQueryClosing = "</user_query>";

// The user's own words in a text the engine wrapped: from the first query opening to the last closing after it
// (the words may hold the closing tag themselves). None when the text holds no query.
std::optional<std::string> QueryIn(const std::string& text) {
  const size_t opening = text.find(kQueryOpening);
  if (opening == std::string::npos) return std::nullopt;
  const size_t start = opening + kQueryOpening.size();
  const size_t closing = text.rfind(kQueryClosing);
  // The search from the end covers the whole text, so it may find a closing tag that stands before
  // the opening; that one is ignored and the rest of the text is taken. With
  // "<user_query>a</user_query>b</user_query>" the result is "a</user_query>b".
  if (closing == std::string::npos || closing < start) return text.substr(start);
  return text.substr(start, closing - start);
}

// The extra braces around "index" make "choices" a list holding one object; without them it would
// become the object itself.
nlohmann::json Chunk(const EchoReply& reply, nlohmann::json delta, nlohmann::json finish_reason) {
  return {{"id", reply.id},
          {"object", "chat.completion.chunk"},
          {"created", reply.created},
          {"model", reply.model},
          {"choices", {{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish_reason)}}}}};
}

nlohmann::json Usage(const EchoReply& reply) {
  return {{"prompt_tokens", reply.prompt_tokens},
          {"completion_tokens", reply.completion_tokens},
          {"total_tokens", reply.prompt_tokens + reply.completion_tokens}};
}

// The empty line is what ends a server-sent event.
std::string Event(const nlohmann::json& payload) { return "data: " + DumpJson(payload) + "\n\n"; }

}  // namespace

std::string LastUserText(const nlohmann::json& request) {
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return "";
  const nlohmann::json& messages = request["messages"];
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    // The newest user message decides even when its content is empty; older ones are not tried.
    if (TextField(*it, "role") == "user") return ContentText(it->value("content", nlohmann::json()));
  }
  return "";
}

std::string EchoedText(const nlohmann::json& request) {
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return "";
  const nlohmann::json& messages = request["messages"];
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (TextField(*it, "role") != "user") continue;
    for (const std::string& text : ContentTexts(it->value("content", nlohmann::json()))) {
      // A message without a query is passed over, so an older wrapped message wins over a newer
      // unwrapped one. An empty query still counts as found and is echoed as "".
      if (std::optional<std::string> query = QueryIn(text)) return *query;
    }
  }
  return LastUserText(request);
}

EchoReply MakeEchoReply(const nlohmann::json& request, int64_t now_ms) {
  EchoReply reply;
  reply.id = "chatcmpl-" + RandomHex(12);
  reply.model = TextField(request, "model");
  reply.created = now_ms / 1000;
  reply.text = EchoedText(request);
  if (request.is_object() && request.contains("messages") && request["messages"].is_array()) {
    for (const nlohmann::json& message : request["messages"]) {
      // value() throws on anything but an object, hence the check. Messages of every role count,
      // with their wrapping tags, while completion_tokens covers only the echoed words.
      if (message.is_object())
        reply.prompt_tokens += CountCodePoints(ContentText(message.value("content", nlohmann::json())));
    }
  }
  reply.completion_tokens = CountCodePoints(reply.text);
  return reply;
}

std::vector<std::string> SplitText(const std::string& text, size_t parts) {
  std::vector<std::string> pieces;
  if (text.empty() || parts == 0) return pieces;
  // Rounded up, so that the pieces cannot outnumber `parts`: 10 bytes in 3 parts give 4, 4 and 2,
  // whereas rounding down to 3 would leave a fourth piece.
  const size_t target = (text.size() + parts - 1) / parts;
  size_t start = 0;
  while (start < text.size()) {
    // The cut then moves forward to the next code point. Two three-byte characters in 3 parts have
    // a target of 2; the cuts move from 2 to 3 and from 5 to 6, giving two pieces.
    size_t end = std::min(text.size(), start + target);
    while (end < text.size() && IsContinuationByte(text[end])) ++end;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

std::vector<std::string> EchoStreamEvents(const EchoReply& reply) {
  std::vector<std::string> events;
  events.push_back(Event(Chunk(reply, {{"role", "assistant"}, {"content", ""}}, nullptr)));
  for (const std::string& piece : SplitText(reply.text, kDeltaCount)) {
    events.push_back(Event(Chunk(reply, {{"content", piece}}, nullptr)));
  }
  // The finish reason travels with an empty delta, after the last piece of text.
  events.push_back(Event(Chunk(reply, nlohmann::json::object(), "stop")));
  // The usage event has an empty "choices" list, so a reader must not expect a first choice in
  // each event.
  nlohmann::json usage = {{"id", reply.id},       {"object", "chat.completion.chunk"},  {"created", reply.created},
                          {"model", reply.model}, {"choices", nlohmann::json::array()}, {"usage", Usage(reply)}};
  events.push_back(Event(usage));
  // The end marker is bare text, not JSON, so it does not go through Event.
  events.push_back("data: [DONE]\n\n");
  return events;
}

nlohmann::json EchoCompletion(const EchoReply& reply) {
  return {{"id", reply.id},
          {"object", "chat.completion"},
          {"created", reply.created},
          {"model", reply.model},
          {"choices",
           {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", reply.text}}}, {"finish_reason", "stop"}}}},
          {"usage", Usage(reply)}};
}

}  // namespace dorvane::standin
