/*
 * Runs MCPClient against a scripted transport and checks both sides of the exchange: the JSON that
 * goes out and what the client makes of the reply. The fixture passes a queue of replies to a
 * ScriptedTransport that the client owns, while the record of sent messages belongs to the fixture
 * and stays readable after the client is gone. Replies are used up in order, so a test lists the
 * handshake's reply before those for listing or calling tools. Failures are checked through
 * returned values, exceptions and captured log lines.
 */
#include "extensions/mcp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/log_capture.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Answers each Send with the next scripted value (a string value "throw:<text>" throws <text>) and records
// every message it was given.
class ScriptedTransport : public ITransport {
 public:
  // Kept apart from the transport because the client owns and destroys that one; entries of
  // requests and headers with the same index belong to the same Send.
  struct Log {
    std::vector<Json> requests;
    std::vector<std::vector<std::string>> headers;
    std::vector<Json> notifications;
    bool closed = false;
  };

  // The log is borrowed and must outlive the transport, whose Close still writes to it.
  ScriptedTransport(std::deque<Json> replies, Log* log) : replies_(std::move(replies)), log_(log) {}

  // The request is recorded and progress is called before a scripted failure can throw, so failed
  // sends are counted too. Running out of replies throws as well, which exposes a request the test
  // did not expect.
  Json Send(const Json& request, const std::vector<std::string>& extra_headers, ProgressFunction progress,
            CancelFunction) override {
    log_->requests.push_back(request);
    log_->headers.push_back(extra_headers);
    if (progress) progress(Json{{"method", "notifications/progress"}});
    if (replies_.empty()) throw std::runtime_error("no scripted reply");
    Json reply = replies_.front();
    replies_.pop_front();
    // The type check comes first because get<std::string>() throws on other JSON types. The prefix
    // is 6 characters long, so "throw:down" throws "down".
    if (reply.is_string() && reply.get<std::string>().starts_with("throw:")) {
      throw std::runtime_error(reply.get<std::string>().substr(6));
    }
    return reply;
  }
  void SendNotification(const std::string& method, const Json& params) override {
    Json message{{"jsonrpc", "2.0"}, {"method", method}};
    // Null params leave the key out altogether, which is why the expected initialized notification
    // has only two members.
    if (!params.is_null()) message["params"] = params;
    log_->notifications.push_back(message);
  }
  void Close() override { log_->closed = true; }
  bool IsAlive() override { return true; }

 private:
  std::deque<Json> replies_;
  Log* log_;
};

// Members of extra are merged over the result, so a protocolVersion in extra would replace the
// argument. The id stays 1 even when the reply serves a retried handshake whose request has id 2.
Json InitReply(const std::string& version, Json extra = Json::object()) {
  Json result{{"protocolVersion", version}};
  result.update(extra);
  return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}};
}

class McpClientTest : public ::testing::Test {
 protected:
  // Replaces the previous client, so a reference from an earlier call dangles from here on. Both
  // clients share sent_ and log_, and destroying the old one sets sent_.closed.
  MCPClient& Client(std::deque<Json> replies) {
    client_ =
        std::make_unique<MCPClient>(std::make_unique<ScriptedTransport>(std::move(replies), &sent_), log_.logger());
    return *client_;
  }

  // The order of these members matters: client_ is declared last and so destroyed first, while the
  // log and the record its destructor writes to still exist.
  testing::LogCapture log_;
  ScriptedTransport::Log sent_;
  std::unique_ptr<MCPClient> client_;
};

TEST_F(McpClientTest, HandshakeSendsTheLiteralsAndLearnsTheServer) {
  MCPClient& client = Client({InitReply("2024-11-05", Json::parse(R"({
      "serverInfo":{"name":"docs","version":"1.0"},
      "capabilities":{"tools":{},"logging":{}},
      "instructions":"Search before reading."})"))});
  ASSERT_TRUE(client.Initialize());
  // The text can be compared exactly because nlohmann::json keeps object keys sorted by default,
  // whatever order they were inserted in.
  EXPECT_EQ(sent_.requests.at(0).dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"borvik","version":"0.3.0"},"protocolVersion":"2024-11-05"}})");
  EXPECT_THAT(sent_.notifications, ElementsAre(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  EXPECT_TRUE(client.initialized());
  EXPECT_EQ(client.server_state().server_name, "docs");
  EXPECT_EQ(client.instructions(), "Search before reading.");
  EXPECT_TRUE(client.has_tools());
  EXPECT_TRUE(client.has_logging());
  EXPECT_FALSE(client.has_resources());
  EXPECT_FALSE(client.has_prompts());
  EXPECT_TRUE(
      log_.Contains("[info] MCP initialized: server='docs' v='1.0', protocol='2024-11-05', "
                    "caps=[tools=true,resources=false,prompts=false,logging=true]"));
  // The script is empty by now, so a second handshake would show up as another recorded request
  // and a failed return.
  EXPECT_TRUE(client.Initialize());  // once initialized, never again
  EXPECT_EQ(sent_.requests.size(), 1u);
}

TEST_F(McpClientTest, ProtocolVersionsAreCheckedAgainstTheMinimum) {
  struct Case {
    const char* label;
    Json reply;
    bool accepted;
    std::string log;
  };
  // Versions are dates that order as plain text: "2024-10-07" sorts below "2024-11-05" at the
  // seventh character, and "2024-11" sorts below it because a proper prefix comes first. An empty
  // log text means that no log line is checked.
  const Case cases[] = {
      {"later version", InitReply("2025-03-26"), true, ""},
      {"same version", InitReply("2024-11-05"), true, ""},
      {"earlier version", InitReply("2024-10-07"), false,
       "[error] MCP server protocol version '2024-10-07' is below minimum '2024-11-05', refusing to initialize"},
      {"prefix of the minimum", InitReply("2024-11"), false, "is below minimum"},
      {"empty version", InitReply(""), false,
       "[error] MCP server returned empty protocolVersion, refusing to initialize"},
      {"missing version", Json{{"result", Json::object()}}, false, "empty protocolVersion"},
      {"error reply", Json::parse(R"({"error":{"code":-1,"message":"nope"}})"), false,
       "[error] MCP initialize returned error: nope"},
      {"error without message", Json::parse(R"({"error":{}})"), false, "MCP initialize returned error: Unknown error"},
      {"no result", Json::parse(R"({"id":1})"), false, "[error] MCP initialize returned no result"},
      {"transport failure", Json("throw:Request failed: Couldn't connect to server"), false,
       "[error] MCP initialize failed: Request failed: Couldn't connect to server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log_.Clear();
    MCPClient& client = Client({c.reply});
    EXPECT_EQ(client.Initialize(), c.accepted);
    EXPECT_EQ(client.initialized(), c.accepted);
    if (!c.log.empty()) {
      EXPECT_TRUE(log_.Contains(c.log)) << c.log;
    }
    // The initialized notification may follow only an accepted handshake; a refused server must
    // not receive it.
    EXPECT_EQ(sent_.notifications.size(), c.accepted ? 1u : 0u);
    // The clients in this loop write to the same record, so it is emptied in place for the next
    // case; its address stays valid for the transport still holding it.
    sent_ = {};
  }
  MCPClient& client = Client({InitReply("2025-03-26"), Json::object()});
  ASSERT_TRUE(client.Initialize());
  EXPECT_EQ(client.server_state().protocol_version, "2025-03-26");
  EXPECT_FALSE(client.has_tools());  // no capabilities at all
}

// A result of the wrong JSON type escapes as an exception, unlike a transport failure or an error
// reply, which make Initialize return false.
TEST_F(McpClientTest, WronglyTypedHandshakeResultsThrow) {
  MCPClient& client = Client({Json{{"result", Json::array()}}});
  EXPECT_THROW(client.Initialize(), nlohmann::json::type_error);
  MCPClient& other = Client({Json::parse(R"({"result":{"protocolVersion":20241105}})")});
  EXPECT_THROW(other.Initialize(), nlohmann::json::type_error);
}

TEST_F(McpClientTest, ToolListReadsTheFirstPage) {
  MCPClient& client = Client({InitReply("2024-11-05"), Json::parse(R"({"result":{"nextCursor":"page2","tools":[
      {"name":"search","title":"Search","description":"Finds","inputSchema":{"type":"object"}},
      {"name":"legacy","parameters":{"type":"object","properties":{"q":{"type":"string"}}}},
      {"name":"bare"}]}})")});
  ASSERT_TRUE(client.Initialize());
  const std::vector<Tool> tools = client.ListTools();
  // Id 2 follows the handshake's id 1, and the request for the first page has no params member.
  EXPECT_EQ(sent_.requests.at(1).dump(), R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})");
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].name, "search");
  EXPECT_EQ(tools[0].title, "Search");
  EXPECT_EQ(tools[0].description, "Finds");
  EXPECT_EQ(tools[0].input_schema, Json::parse(R"({"type":"object"})"));
  // This entry has no inputSchema, so its schema comes from "parameters"; the next entry has
  // neither and gets an empty object.
  EXPECT_EQ(tools[1].input_schema["properties"]["q"]["type"], "string");
  EXPECT_EQ(tools[2].input_schema, Json::object());
  EXPECT_EQ(sent_.requests.size(), 2u);  // the cursor is not followed
}

TEST_F(McpClientTest, ToolListEdgeCases) {
  struct Case {
    const char* label;
    Json reply;
    std::size_t count;
  };
  const Case cases[] = {
      {"tools as an object", Json::parse(R"({"result":{"tools":{"x":{"name":"a"},"y":{"name":"b"}}}})"), 2},
      {"error reply", Json::parse(R"({"error":{"message":"no"}})"), 0},
      {"result without tools", Json::parse(R"({"result":{}})"), 0},
      {"reply that is not an object", Json::array(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MCPClient& client = Client({InitReply("2024-11-05"), c.reply});
    // Initialize is not called here: ListTools runs the handshake itself with the first reply and
    // lists from the second. An object in place of the tools array yields its member values, so x
    // and y give two tools.
    EXPECT_EQ(client.ListTools().size(), c.count);
  }
  // A transport failure during the listing throws, so a caller can tell it from the empty list
  // that an error reply gives.
  MCPClient& failing = Client({InitReply("2024-11-05"), Json("throw:Request failed: Timeout was reached")});
  EXPECT_THROW(failing.ListTools(), std::runtime_error);
}

TEST_F(McpClientTest, CallsRunTheHandshakeFirstWhenNeeded) {
  // The first reply fails the explicit Initialize; CallTool then uses the second for its own
  // handshake and the third for the call.
  MCPClient& client = Client({Json("throw:down"), InitReply("2024-11-05"), Json::parse(R"({"result":{"x":1}})")});
  EXPECT_FALSE(client.Initialize());
  const MCPResponse response = client.CallTool("search", Json{{"q", "lease"}}, {"X-TOOL-CALL-ID: c1"});
  EXPECT_TRUE(log_.Contains("[warning] CallTool called before Initialize, attempting handshake"));
  ASSERT_EQ(sent_.requests.size(), 3u);
  EXPECT_EQ(sent_.requests[1]["id"], 2);  // the retried handshake takes the next id
  EXPECT_EQ(sent_.requests[2].dump(),
            R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"q":"lease"},"name":"search"}})");
  EXPECT_THAT(sent_.headers[2], ElementsAre("X-TOOL-CALL-ID: c1"));
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(response.result, (Json{{"x", 1}}));
  EXPECT_EQ(response.error, "");

  // The only scripted reply is spent on the implicit handshake, and its failure ends the call with
  // an error text instead of an exception.
  MCPClient& refused = Client({Json("throw:down")});
  EXPECT_EQ(refused.CallTool("search", Json::object()).error, "MCP client not initialized: Initialize failed");
  MCPClient& listing = Client({Json("throw:down")});
  EXPECT_TRUE(listing.ListTools().empty());
  EXPECT_TRUE(log_.Contains("[error] ListTools aborted: Initialize failed"));
}

TEST_F(McpClientTest, CallOutcomes) {
  struct Case {
    const char* label;
    Json reply;
    Json result;
    std::string error;
  };
  // A reply that is not an object gives a null result and an empty error, so an empty error alone
  // does not prove that a result came back.
  const Case cases[] = {
      {"result", Json::parse(R"({"result":{"content":[],"isError":true}})"),
       Json::parse(R"({"content":[],"isError":true})"), ""},
      {"result and error: the result wins", Json::parse(R"({"result":1,"error":{"message":"x"}})"), Json(1), ""},
      {"error", Json::parse(R"({"error":{"code":-32603,"message":"backend unavailable"}})"), nullptr,
       "backend unavailable"},
      {"error without message", Json::parse(R"({"error":{"code":1}})"), nullptr, "Unknown error"},
      {"not an object", Json(3), nullptr, ""},
      {"transport failure", Json("throw:MCP stdio transport not running"), nullptr,
       "Request failed: MCP stdio transport not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MCPClient& client = Client({InitReply("2024-11-05"), c.reply});
    ASSERT_TRUE(client.Initialize());
    std::vector<Json> progress;
    const MCPResponse response =
        client.CallTool("t", Json::object(), {}, [&](const Json& value) { progress.push_back(value); });
    EXPECT_EQ(response.result, c.result);
    EXPECT_EQ(response.error, c.error);
    // The count is 1 even for the transport failure, because the scripted transport reports
    // progress before it throws. The handshake adds nothing, as Initialize takes no progress
    // function.
    EXPECT_EQ(progress.size(), 1u);  // the progress function reaches the transport
  }
}

TEST_F(McpClientTest, DestructionClosesTheTransport) {
  Client({});
  client_.reset();
  EXPECT_TRUE(sent_.closed);
  // A client may be built without a transport: its handshake fails like any other, and its
  // destructor has to cope with the null pointer at the end of this scope.
  MCPClient without(nullptr, log_.logger());
  EXPECT_EQ(without.CallTool("t", Json::object()).error, "MCP client not initialized: Initialize failed");
  EXPECT_TRUE(log_.Contains("MCP initialize failed: MCP client has no transport"));
}

}  // namespace
}  // namespace borvik
