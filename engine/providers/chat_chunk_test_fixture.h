/*
 * Writes a ChatCompletionResponse as one line of text, so that a test can compare a chunk or a
 * whole reply with a plain string. Fields come in a fixed order with one space between them.
 */
#pragma once

#include <string>

#include "providers/chat_completion.h"

namespace borvik::testing {

// One line per chunk or reply, naming only the fields it carries.
inline std::string Describe(const ChatCompletionResponse& chunk) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (!chunk.reasoning.empty()) add("reasoning=" + chunk.reasoning);
  if (!chunk.content.empty()) add("content=" + chunk.content);
  if (!chunk.finish_reason.empty()) add("finish=" + chunk.finish_reason);
  for (const ToolCall& call : chunk.tool_calls) {
    add("call=" + call.id + "/" + call.name + "/" + call.arguments.dump() + (call.parse_failed ? "/failed" : ""));
  }
  // Output or cached tokens alone print no usage. The order is input, output, total, cached, as in
  // "usage=5/2/7/0".
  if (chunk.usage.total_tokens != 0 || chunk.usage.input_tokens != 0) {
    add("usage=" + std::to_string(chunk.usage.input_tokens) + "/" + std::to_string(chunk.usage.output_tokens) +
        "/" + std::to_string(chunk.usage.total_tokens) + "/" + std::to_string(chunk.usage.cached_tokens));
  }
  if (chunk.done) add("done");
  return text.empty() ? "empty" : text;
}

}  // namespace borvik::testing
