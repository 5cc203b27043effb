#pragma once

// Streamed chat-completion replies that tests script into FakeChatServer.

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_chat_server.h"

namespace borvik::testing {

// An answer made of text pieces and a finish reason, with usage.
inline FakeReply TextReply(const std::vector<std::string>& pieces, const std::string& finish = "stop") {
  FakeReply reply = FakeReply::Stream();
  for (const std::string& piece : pieces) reply.Event(ChatChunkJson::Text(piece));
  return std::move(reply.Event(ChatChunkJson::Finish(finish)).Event(ChatChunkJson::Usage(10, 2)).Done());
}

// One tool call of a scripted reply.
struct ScriptedCall {
  std::string id;
  std::string name;
  nlohmann::json arguments;
};

// An answer that asks for several tool calls at once.
inline FakeReply ToolCallsReply(const std::vector<ScriptedCall>& calls) {
  FakeReply reply = FakeReply::Stream();
  for (size_t i = 0; i < calls.size(); ++i) {
    reply.Event(ChatChunkJson::ToolCall(static_cast<int>(i), calls[i].id, calls[i].name, calls[i].arguments.dump()));
  }
  return std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Event(ChatChunkJson::Usage(10, 2)).Done());
}

// An answer that asks for one tool call.
inline FakeReply ToolCallReply(const std::string& id, const std::string& name, const nlohmann::json& arguments) {
  return ToolCallsReply({{id, name, arguments}});
}

// An answer that sends one piece and then holds its stream open for long.
inline FakeReply StalledReply(const std::string& piece) {
  return std::move(FakeReply::Stream().Event(ChatChunkJson::Text(piece)).Pause(std::chrono::seconds(30)).Done());
}

}  // namespace borvik::testing
