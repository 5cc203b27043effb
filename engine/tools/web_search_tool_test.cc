/*
 * Exercises the search tool against a local HTTP server that records what it receives. The fixture
 * scripts the server's next reply through Reply, runs searches through Search or ErrorOf, and then
 * compares the recorded requests with the expected ones. Two further tests stand outside the
 * fixture: one goes through a ToolRegistry to check the registration and the schema validation,
 * the other uses a TLS server to check that its certificate is refused.
 */
#include "tools/web_search_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "testing/local_http_server.h"
#include "testing/log_capture.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using Json = nlohmann::json;

// The search service stand-in: answers every POST to /api/search with the scripted reply.
class WebSearchTest : public ::testing::Test {
 protected:
  WebSearchTest() {
    // The handler reads the scripted fields under the mutex because the server answers requests
    // outside the test's own thread.
    server_.server().Post("/api/search", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(reply_, "application/json");
    });
    server_.Start();
    endpoint_.host = "127.0.0.1";
    // The port is read after Start, once the server is listening.
    endpoint_.port = server_.port();
    // The endpoint's default is TLS, which this plain HTTP server does not speak.
    endpoint_.tls = false;
  }

  // Sets the reply for the searches that follow; it stays in force until the next call. An empty
  // location means that no Location header is sent.
  void Reply(int status, std::string body, std::string location = "") {
    std::lock_guard lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
    location_ = std::move(location);
  }

  std::string Search(const Json& arguments, const std::string& identifier = "engine-id") {
    return RunWebSearch(context_, arguments, identifier, endpoint_);
  }

  // Returns the error text, or "(no error)" when the search succeeds, so that a table can hold
  // both outcomes. Only std::runtime_error is caught; an exception of another type escapes and
  // fails the test.
  std::string ErrorOf(const Json& arguments, const std::string& identifier = "engine-id") {
    try {
      Search(arguments, identifier);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(no error)";
  }

  testing::LocalHttpServer server_{{.record_requests = true}};
  WebSearchEndpoint endpoint_;
  ToolRegistry::ToolContext context_;
  std::mutex mutex_;
  int status_ = 200;
  std::string reply_;
  std::string location_;
};

TEST_F(WebSearchTest, PostsTheQueryWithTheIdentifierAndReturnsTheAnswerUnchanged) {
  // The uneven spacing matters: parsing and dumping the answer again would remove it, so equality
  // shows that the body was passed through as text.
  const std::string answer = R"({ "results": [ {"title": "合同法", "url": "https://law.example/1"} ] })";
  Reply(200, answer);
  EXPECT_EQ(Search({{"query", "合同"}}), answer);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/search");
  EXPECT_EQ(request.get_header_value("X-Identifier"), "engine-id");
  EXPECT_EQ(request.get_header_value("Accept"), "application/json");
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"query":"合同"})");
}

TEST_F(WebSearchTest, CopiesTheDomainListsThatArePresentAndNotNull) {
  // Covers a null list, which is left out, an empty list, which is kept, and two lists given in
  // reverse order. In the last case blocked_domains is written first, yet the body starts with
  // allowed_domains because the JSON object sorts its keys.
  const struct {
    Json arguments;
    std::string body;
  } cases[] = {
      {{{"query", "law"}, {"allowed_domains", nullptr}}, R"({"query":"law"})"},
      {{{"query", "law"}, {"allowed_domains", Json::array()}}, R"({"allowed_domains":[],"query":"law"})"},
      {{{"query", "law"}, {"blocked_domains", {"b.example"}}, {"allowed_domains", {"a.example", "c.example"}}},
       R"({"allowed_domains":["a.example","c.example"],"blocked_domains":["b.example"],"query":"law"})"},
  };
  Reply(200, "{}");
  for (const auto& c : cases) Search(c.arguments);
  const auto requests = server_.requests();
  // The sizes must match before the loop below indexes requests by case number.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(requests[i].body, cases[i].body);
}

TEST_F(WebSearchTest, ReportsStatusesOutsideTwoHundredWithTheirBody) {
  // The 500 rows show the message without and with a body: the colon appears only when there is
  // text after it. The 301 row names port 1 as its target, so following it would not produce the
  // expected 301 message. An empty body with 200 or 204 is a success.
  const struct {
    int status;
    std::string body;
    std::string location;
    std::string error;
  } cases[] = {
      {500, "", "", "web_search HTTP 500"},
      {500, R"({"error":"down"})", "", R"(web_search HTTP 500: {"error":"down"})"},
      {301, "moved", "http://127.0.0.1:1/api/search", "web_search HTTP 301: moved"},
      {403, "bad identifier", "", "web_search HTTP 403: bad identifier"},
      {200, "", "", "(no error)"},
      {204, "", "", "(no error)"},
  };
  for (const auto& c : cases) {
    Reply(c.status, c.body, c.location);
    EXPECT_EQ(ErrorOf({{"query", "law"}}), c.error) << c.status;
  }
  // Six cases must give six requests.
  EXPECT_EQ(server_.requests().size(), std::size(cases)) << "a redirect is not followed";
  Reply(200, "");
  EXPECT_EQ(Search({{"query", "law"}}), "");
}

TEST_F(WebSearchTest, RefusesBeforeSendingAndWordsAFailedConnection) {
  EXPECT_EQ(ErrorOf({{"query", "a"}}), "query must contain at least 2 characters");
  EXPECT_EQ(ErrorOf(Json::object()), "query must contain at least 2 characters");
  EXPECT_EQ(ErrorOf({{"query", "law"}}, ""), "web_search: SDK identifier is unavailable");
  // None of the three refusals above may have reached the server.
  EXPECT_TRUE(server_.requests().empty());

  // A copy is changed, so endpoint_ keeps its host for the checks that follow.
  WebSearchEndpoint unset = endpoint_;
  unset.host.clear();
  try {
    RunWebSearch(context_, {{"query", "law"}}, "engine-id", unset);
    ADD_FAILURE() << "a search without a configured host was sent";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "web_search: connection to  failed");
  }

  // Nothing listens on this port, so the connection fails. The same failure is then worded three
  // ways: with no predicate, with one that returns false and with one that returns true. Only the
  // last gives "cancelled".
  endpoint_.port = testing::ClosedLocalPort();
  EXPECT_EQ(ErrorOf({{"query", "law"}}), "web_search: connection to 127.0.0.1 failed");
  context_.is_cancelled = [] { return false; };
  EXPECT_EQ(ErrorOf({{"query", "law"}}), "web_search: connection to 127.0.0.1 failed");
  context_.is_cancelled = [] { return true; };
  EXPECT_EQ(ErrorOf({{"query", "law"}}), "web_search: cancelled");
}

TEST(WebSearchToolTest, RegistersWithItsDescriptionAndSchema) {
  testing::LogCapture log;
  ToolRegistry registry(log.logger(), "/base", nullptr, "engine-id");
  RegisterWebSearchTool(registry, "engine-id");
  const auto schema = registry.GetToolDefinition("WebSearch").schema;
  ASSERT_TRUE(schema.has_value());
  EXPECT_FALSE(schema->user_response);
  EXPECT_FALSE(schema->deferred);
  EXPECT_EQ(schema->result_size_limit, 50000);
  EXPECT_THAT(schema->description, ::testing::StartsWith("\n- Searches the web"));
  // Ten line ends: one that opens the text, five bullets, the blank line, the "Usage notes:"
  // heading and its two items.
  EXPECT_EQ(std::count(schema->description.begin(), schema->description.end(), '\n'), 10);
  EXPECT_THAT(schema->description, ::testing::HasSubstr("\n\nUsage notes:\n  - Domain filtering"));

  auto error_of = [&](const Json& arguments) -> std::string {
    try {
      registry.ExecuteTool({}, "WebSearch", arguments);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  };
  // Both validation messages end with the whole parameter schema as compact JSON.
  const std::string expected = ". Expected schema: " + schema->parameters.dump();
  // The query is one character but three bytes in UTF-8. The registry's schema check counts
  // characters and refuses it, so RunWebSearch is not reached.
  EXPECT_EQ(error_of({{"query", "合"}}),
            "InputValidationError: params.query must contain at least 2 characters" + expected);
  // The list holds the number 1, and the message must name the exact element, index 0.
  EXPECT_EQ(error_of({{"query", "law"}, {"blocked_domains", {1}}}),
            "InputValidationError: params.blocked_domains[0] has type integer, which does not match schema type "
            "\"string\"" +
                expected);
}

TEST(WebSearchTlsTest, RefusesACertificateThatNoTrustedAuthoritySigned) {
  testing::LocalHttpServer server({.tls = true, .record_requests = true});
  server.server().Post("/api/search", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.Start();
  // The tls default of true is left in place, so certificate verification is on.
  WebSearchEndpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = server.port();
  try {
    RunWebSearch({}, {{"query", "law"}}, "engine-id", endpoint);
    ADD_FAILURE() << "an unverified certificate was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "web_search: connection to 127.0.0.1 failed");
  }
  // The handshake fails before any HTTP is sent, so neither the query nor the identifier arrives
  // at the server.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace borvik
