/*
 * Checks how server messages are sorted and which answers the engine gives to server requests.
 * Both tests compare against literal JSON values and need neither a server nor a stream.
 */
#include "extensions/mcp_incoming.h"

#include <gtest/gtest.h>

namespace borvik {
namespace {

using Json = nlohmann::json;

TEST(McpIncomingTest, SortsWhatTheServerSends) {
  struct Case {
    const char* label;
    Json message;
    Json request_id;
    McpIncoming kind;
  };
  // Only the presence of "result" and "error" counts, so their contents are mere fillers. The
  // close pairs matter most: a null id is accepted with an error but not with a result, and id 4
  // together with a method is a request although it equals the waiting id.
  const Case cases[] = {
      {"the answer with the request's id", {{"id", 4}, {"result", {}}}, 4, McpIncoming::kReply},
      {"an error answer with the request's id", {{"id", 4}, {"error", {}}}, 4, McpIncoming::kReply},
      {"an answer to another request", {{"id", 3}, {"result", {}}}, 4, McpIncoming::kStrayReply},
      {"the same id in another JSON type", {{"id", "4"}, {"result", {}}}, 4, McpIncoming::kStrayReply},
      {"an answer without id", {{"result", 1}}, 4, McpIncoming::kReply},
      {"an error for an unreadable request", {{"id", nullptr}, {"error", {}}}, 4, McpIncoming::kReply},
      {"a result with a null id", {{"id", nullptr}, {"result", {}}}, 4, McpIncoming::kStrayReply},
      {"any answer when no id is known", {{"id", 99}, {"result", {}}}, nullptr, McpIncoming::kReply},
      {"a malformed answer with the request's id", {{"id", 4}}, 4, McpIncoming::kReply},
      {"a server request", {{"id", 4}, {"method", "ping"}}, 4, McpIncoming::kRequest},
      {"a notification", {{"method", "notifications/progress"}}, 4, McpIncoming::kNotification},
      {"an object that is no message", {{"progress", 1}}, 4, McpIncoming::kNotification},
      {"a value that is no object", Json(42), 4, McpIncoming::kNotAnObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ClassifyMcpIncoming(c.message, c.request_id), c.kind);
  }
}

// The id has to come back unchanged, in its own JSON type, the text "a" or the number 7. Params
// play no part in the answer.
TEST(McpIncomingTest, APingIsAnsweredAndEveryOtherRequestRefused) {
  EXPECT_EQ(AnswerMcpServerRequest({{"jsonrpc", "2.0"}, {"id", "a"}, {"method", "ping"}}),
            (Json{{"jsonrpc", "2.0"}, {"id", "a"}, {"result", Json::object()}}));
  EXPECT_EQ(AnswerMcpServerRequest({{"jsonrpc", "2.0"}, {"id", 7}, {"method", "roots/list"}, {"params", {}}}),
            (Json{{"jsonrpc", "2.0"}, {"id", 7}, {"error", {{"code", -32601}, {"message", "Method not found"}}}}));
}

}  // namespace
}  // namespace borvik
