#pragma once

// The stand-in's own model: it answers with the user's own words of the last user message, as an OpenAI
// chat-completions answer, whole or as a stream of server-sent events.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dorvane::standin {

// The text of the last message with the role "user": its content text, or its text parts joined by "\n".
std::string LastUserText(const nlohmann::json& request);

// What the echo answers: the user's words of the newest user message the engine wrapped (inside its query tags,
// without the reminders and context around them); for a request with no such message, LastUserText.
std::string EchoedText(const nlohmann::json& request);

struct EchoReply {
  std::string id;  // "chatcmpl-…"
  std::string model;
  int64_t created = 0;  // seconds since the epoch
  std::string text;
  int prompt_tokens = 0;
  int completion_tokens = 0;
};

// Counts one token a code point, which is all the echo needs of a tokenizer.
EchoReply MakeEchoReply(const nlohmann::json& request, int64_t now_ms);

// The events of the streamed answer, each "data: …\n\n": the role, the text in a few deltas, the finish reason,
// the usage and "[DONE]".
std::vector<std::string> EchoStreamEvents(const EchoReply& reply);
// The whole (not streamed) answer.
nlohmann::json EchoCompletion(const EchoReply& reply);

// `text` cut into at most `parts` pieces of about equal length, never inside a UTF-8 sequence.
std::vector<std::string> SplitText(const std::string& text, size_t parts);

}  // namespace dorvane::standin
