/*
 * Runs the web fetch end to end against in-process servers on the loopback address and checks the
 * exact text it returns or throws. The real guard refuses loopback, so tests that need an answer
 * supply a guard that maps made-up names to loopback addresses, while tests of refusal run the
 * real one. The fixture's routes build most answers from the path or query, which lets one URL in
 * a case table describe a whole server response. Tests on dripping pages pair the fetch with a
 * helper thread that releases the page after a grace period, so a fetch that ignores its stop or
 * time limit fails a check rather than hanging; that thread must be told the fetch has ended and
 * be joined before its case ends.
 */
#include "tools/web_fetch_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/string_util.h"
#include "testing/deep_json.h"
#include "testing/dripping_page.h"
#include "testing/endless_response.h"
#include "testing/local_http_server.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using Json = nlohmann::json;
using Verdict = FetchHostCheck::Verdict;

// A local server that the tests' guard lets through under made-up names; every other host meets the real guard,
// so a redirect from the fixture to the loopback address is refused as in production.
class WebFetchTest : public ::testing::Test {
 protected:
  WebFetchTest() {
    auto& s = server_.server();
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      // The first quote is escaped twice (&amp;quot;) and the second once, yet the tests expect a
      // plain quote for both, so text produced by decoding &amp; takes part in further decoding.
      // The four newlines are there to be collapsed to two.
      res.set_content("<html><body><h1>Lease</h1>\n\n\n\n<p>This is <b>bold</b> &amp;quot;text&quot;</p></body></html>",
                      "text/html; charset=utf-8");
    });
    // The pattern admits digits only, so std::stoi always has a number to parse.
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status body", "text/plain");
    });
    // /chain/N costs N redirects and N + 1 requests: /chain/2 leads to /chain/1, then /chain/0,
    // which answers 200. The tests use N = 20 and N = 21 to sit on each side of the redirect
    // limit.
    s.Get("/chain/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("end of chain", "text/plain");
      } else {
        res.status = 302;
        res.set_header("Location", "/chain/" + std::to_string(left - 1));
      }
    });
    // Answers with a redirect shaped by the query: "to" is the Location, "code" replaces the
    // default 302, and "none" leaves the header out altogether. An empty or blank "to" without
    // "none" still sends the header, which is a different case for the fetch.
    s.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      res.status = req.has_param("code") ? std::stoi(req.get_param_value("code")) : 302;
      std::string to = req.get_param_value("to");
      // Case tables write PORT where the server's own port belongs. Only the first occurrence is
      // replaced, and 4 is the length of that word.
      const std::size_t port = to.find("PORT");
      if (port != std::string::npos) to.replace(port, 4, std::to_string(server_.port()));
      if (!req.has_param("none")) res.set_header("Location", to);
      res.set_content("moved", "text/plain");
    });
    s.Get("/dir/sub/start", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      // A relative target with no leading slash must resolve against the directory of the current
      // path, giving /dir/sub/next?x=1. The handler there echoes x, so the answer "next 1" proves
      // that both the path and the query survived and that the fragment did not leak into the
      // value.
      res.set_header("Location", "next?x=1#frag");
    });
    s.Get("/dir/sub/next", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("next " + req.get_param_value("x"), "text/plain");
    });
    s.Get("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("root " + req.get_param_value("x"), "text/plain");
    });
    s.Get("/body", [](const httplib::Request& req, httplib::Response& res) {
      const std::string type = req.get_param_value("type");
      std::string body = req.get_param_value("body");
      // Repeating a short unit on the server gives a large body without a large URL:
      // repeat=5000&body=x answers with 5000 bytes.
      if (req.has_param("repeat")) {
        std::string unit = body;
        body.clear();
        for (int i = std::stoi(req.get_param_value("repeat")); i > 0; --i) body += unit;
      }
      // The body and the type are set separately so that the header carries exactly the type the
      // test asked for, including odd ones such as "a/b".
      res.body = body;
      if (!type.empty()) res.set_header("Content-Type", type);
    });
    s.Get("/deep", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testing::DeepJsonArray(testing::kHostileDepth), "application/json");
    });
    // Serving starts last, so the route table does not change while requests are being matched
    // against it.
    server_.Start();
  }

  // The path is appended untouched, so it may be empty or start with "?" or "#", which the test of
  // URL forms depends on.
  std::string Fixture(const std::string& path, const std::string& name = "fixture.test") const {
    return "http://" + name + ":" + std::to_string(server_.port()) + path;
  }

  // Options for tests that must reach the fixture. The guard compares the name in lower case, so
  // "FIXTURE.test" passes too, and the addresses it returns stand in for name resolution: the
  // made-up names need no DNS entry.
  WebFetchOptions Options() const {
    WebFetchOptions options;
    options.guard = [](const std::string& host) -> FetchHostCheck {
      const std::string name = AsciiLower(host);
      if (name == "fixture.test") return {Verdict::kAllowed, {"127.0.0.1"}};
      // ::1 refuses (the server listens on IPv4 only), so the fetch must go on to the next checked address.
      if (name == "fallback.test") return {Verdict::kAllowed, {"::1", "127.0.0.1"}};
      // No address comes with this verdict. The fetch is expected to report it as a failed
      // connection, not as a host blocked by the guard.
      if (name == "unresolved.test") return {Verdict::kUnresolved, {}};
      return CheckFetchHost(host);
    };
    return options;
  }

  // Parses the returned text, so a test can compare single fields. A failed fetch throws out of
  // here and fails the test; tests that expect a failure use ErrorOf.
  Json Fetch(const Json& arguments, const WebFetchOptions& options) {
    return Json::parse(RunWebFetch({}, arguments, options));
  }
  Json Fetch(const Json& arguments) { return Fetch(arguments, Options()); }

  // Returns the message of the failure, or "(no error)" when the fetch succeeds, so an unexpected
  // success shows up as an ordinary mismatch. Without options it uses the fixture's guard; pass
  // WebFetchOptions{} explicitly to get the real one.
  std::string ErrorOf(const Json& arguments, std::optional<WebFetchOptions> options = std::nullopt) {
    try {
      RunWebFetch({}, arguments, options ? *options : Options());
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  // Requests are recorded so that tests can check what was sent, and also that nothing was sent at
  // all.
  testing::LocalHttpServer server_{{.record_requests = true}};
};

TEST_F(WebFetchTest, FetchesThePageAtTheCheckedAddressAndConvertsIt) {
  const std::string url = Fixture("/page?q=1#frag", "FIXTURE.test");
  const std::string text = RunWebFetch({}, {{"url", url}}, Options());
  // The whole text is compared, which also pins the compact form. The url comes back as it was
  // given, with its upper-case host and its fragment.
  EXPECT_EQ(text, Json({{"content", " Lease \n\nThis is bold \"text\" "},
                        {"contentType", "text/html; charset=utf-8"},
                        {"url", url}})
                      .dump());
  EXPECT_THAT(text, ::testing::StartsWith(R"({"content":)"));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/page");
  // Had the fragment been sent, this value would read "1#frag".
  EXPECT_EQ(request.get_param_value("q"), "1") << "the fragment is not sent";
  EXPECT_EQ(request.get_header_value("Host"), "FIXTURE.test:" + std::to_string(server_.port()));
  EXPECT_EQ(request.get_header_value("User-Agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/122.0.0.0 Safari/537.36");
  EXPECT_EQ(request.get_header_value("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(request.get_header_value("Accept-Language"), "en-US,en;q=0.9");

  EXPECT_EQ(Fetch({{"url", Fixture("/page", "fallback.test")}})["content"], " Lease \n\nThis is bold \"text\" ");
}

TEST_F(WebFetchTest, ReadsTheTargetFromEveryUrlForm) {
  // Each answer echoes what the server understood. An address without a path must be requested as
  // "/", and in "?x=a/b" the slash belongs to the query and must not be taken for the start of the
  // path.
  const struct {
    std::string rest;  // after the authority
    std::string content;
  } cases[] = {
      {"", "root "},
      {"/", "root "},
      {"?x=a/b", "root a/b"},
      {"#top", "root "},
      {"/?x=1#frag", "root 1"},
      {"/dir/sub/next?x=2#f", "next 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fetch({{"url", Fixture(c.rest)}})["content"], c.content) << c.rest;
  }
}

TEST_F(WebFetchTest, BuildsTheContentByContentType) {
  const std::string html = "<p>a &amp; b</p>";
  // The expected message is produced by parsing the same broken text here, so the test follows the
  // JSON library's wording instead of copying it.
  std::string json_error;
  try {
    json_error = Json::parse("{not json").dump();
  } catch (const Json::parse_error& error) {
    json_error = error.what();
  }
  // The JSON case shows keys sorted and indented by two spaces. In the undeclared case the lone
  // byte FF becomes U+FFFD (EF BF BD); its literal is split in two because "\xFFb" would read the
  // b as a further hex digit. The last case shows that bytes which are already valid UTF-8 win
  // over a header that says gbk.
  const struct {
    const char* name;
    std::string type;
    std::string body;
    std::string content;
  } cases[] = {
      {"html", "text/html", html, " a & b "},
      {"xhtml", "application/xhtml+xml", html, " a & b "},
      {"upper-case HTML is not converted", "TEXT/HTML", html, html},
      {"type shorter than 4 characters", "a/b", html, html},
      {"plain text", "text/plain", "a  b\n\n\n", "a  b\n\n\n"},
      {"json pretty-printed", "application/json", R"({"b":1,"a":"合"})", "{\n  \"a\": \"合\",\n  \"b\": 1\n}"},
      {"gbk from the header", "text/html; charset=GBK", "<p>\xBA\xCF\xCD\xAC</p>", " 合同 "},
      {"gb2312 from a meta tag", "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><p>\xBA\xCF\xCD\xAC</p>", " 合同 "},
      {"big5 plain text", "text/plain; charset=big5", "\xA6\x58\xA6\x50", "合同"},
      {"undeclared bad bytes", "text/plain",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"utf-8 labelled gbk stays utf-8", "text/plain; charset=gbk", "合同", "合同"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Type and body are percent-encoded because they hold raw bytes and characters such as "&",
    // which would otherwise split the query.
    const Json result = Fetch({{"url", Fixture("/body?type=" + httplib::detail::encode_query_param(c.type) +
                                               "&body=" + httplib::detail::encode_query_param(c.body))}});
    EXPECT_EQ(result["content"], c.content);
    EXPECT_EQ(result["contentType"], c.type);
  }
  // The encoded body is the same "{not json" that was parsed above, so the parser's own message
  // must reach the caller with nothing added.
  EXPECT_EQ(ErrorOf({{"url", Fixture("/body?type=application/json&body=%7Bnot%20json")}}), json_error);
}

// The limit on depth is reported with the same parse_error.101 prefix as a syntax error, so
// callers need only one way to handle bad JSON.
TEST_F(WebFetchTest, ADeeplyNestedJsonPageFailsAsInvalidJsonDoes) {
  EXPECT_EQ(ErrorOf({{"url", Fixture("/deep")}}),
            "[json.exception.parse_error.101] parse error: document nested deeper than 256 levels");
}

TEST_F(WebFetchTest, CutsTheContentToMaxCharsOnACharacterBoundary) {
  // The limit counts bytes, although the marker says chars. "ab合c" is 6 bytes, with 合 in bytes 3
  // to 5: a limit of 4 falls inside it and backs up to "ab", 5 ends just after it, and 6 keeps
  // everything without a marker. A numeric string is accepted, and 4.9 counts as 4. The marker is
  // added on top of the limit and names the limit asked for, not the length kept.
  const struct {
    std::string unit;
    int repeat;
    std::optional<Json> max_chars;
    std::string content;
  } cases[] = {
      {"a", 60000, std::nullopt, std::string(50000, 'a') + "\n\n[truncated at 50000 chars]"},
      {"a", 50000, std::nullopt, std::string(50000, 'a')},
      {"ab合c", 1, Json(4), "ab\n\n[truncated at 4 chars]"},
      {"ab合c", 1, Json(5), "ab合\n\n[truncated at 5 chars]"},
      {"ab合c", 1, Json("6"), "ab合c"},
      {"ab合c", 1, Json(4.9), "ab\n\n[truncated at 4 chars]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit + " x" + std::to_string(c.repeat));
    Json arguments = {{"url", Fixture("/body?type=text/plain&repeat=" + std::to_string(c.repeat) +
                                      "&body=" + httplib::detail::encode_query_param(c.unit))}};
    // When the case gives no limit, the argument is left out entirely, which exercises the default
    // of 50000.
    if (c.max_chars) arguments["maxChars"] = *c.max_chars;
    EXPECT_EQ(Fetch(arguments)["content"], c.content);
  }
}

// The two limits leave different markers, "bytes" for the download and "chars" for maxChars. When
// both apply, only the chars marker appears: 5000 bytes are read up to 1000, then cut to 10.
TEST_F(WebFetchTest, StopsReadingAtTheBodyLimit) {
  WebFetchOptions options = Options();
  options.max_body_bytes = 1000;
  const std::string url = Fixture("/body?type=text/plain&repeat=5000&body=x");
  EXPECT_EQ(Fetch({{"url", url}}, options)["content"], std::string(1000, 'x') + "\n\n[truncated at 1000 bytes]");
  EXPECT_EQ(Fetch({{"url", url}, {"maxChars", 10}}, options)["content"],
            std::string(10, 'x') + "\n\n[truncated at 10 chars]");
  // A body of exactly the limit gets no marker, so reaching 1000 bytes is not enough to call the
  // page truncated; there must be more to read.
  const std::string exact = Fixture("/body?type=text/plain&repeat=1000&body=x");
  EXPECT_EQ(Fetch({{"url", exact}}, options)["content"], std::string(1000, 'x')) << "nothing was left unread";
}

// A page of 1 MB that is nothing but entities: decoding them one by one in place would move the rest of the page
// each time, some 100 GB in all; read in one pass it takes milliseconds.
TEST_F(WebFetchTest, DecodesAPageFullOfEntitiesInTimeLinearInItsSize) {
  constexpr int kEntities = 200000;
  const std::string url =
      Fixture("/body?type=text/html&repeat=" + std::to_string(kEntities) + "&body=%26amp%3B%26lt%3B");
  const auto start = std::chrono::steady_clock::now();
  // Each unit decodes to two characters, 400000 in all. The limit of 600000 is above that, so the
  // default cut at 50000 does not hide most of the result.
  const Json result = Fetch({{"url", url}, {"maxChars", 3 * kEntities}});
  const auto took = std::chrono::steady_clock::now() - start;
  std::string expected;
  for (int i = 0; i < kEntities; ++i) expected += "&<";
  EXPECT_EQ(result["content"], expected);
  // Generous for a sanitizer build on a busy machine; the quadratic decoding took minutes.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(WebFetchTest, FollowsRedirectsByHandUpToTwenty) {
  // The targets cover an absolute path, a full URL, one that starts with "//" and takes its scheme
  // from the current URL, and a path relative to the current directory. /chain/20 uses up the
  // whole allowance and still succeeds.
  const struct {
    std::string path;
    std::string content;
  } cases[] = {
      {"/redirect?to=/page", " Lease \n\nThis is bold \"text\" "},
      {"/redirect?to=" + httplib::detail::encode_query_param("http://fixture.test:PORT/chain/0"), "end of chain"},
      {"/redirect?to=" + httplib::detail::encode_query_param("//fixture.test:PORT/chain/1"), "end of chain"},
      {"/dir/sub/start", "next 1"},
      {"/chain/20", "end of chain"},
      {"/redirect?code=300&to=/page", "moved"},  // 300 is not followed and counts as success
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fetch({{"url", Fixture(c.path)}})["content"], c.content) << c.path;
  }
}

TEST_F(WebFetchTest, EachFailureAnswersWithItsOwnError) {
  const std::string authority = "fixture.test:" + std::to_string(server_.port());
  const std::string port = std::to_string(server_.port());
  // Nothing listens on this port, so the connection itself is refused.
  const std::string closed = "fixture.test:" + std::to_string(testing::ClosedLocalPort());
  const struct {
    Json arguments;
    std::string error;
  } cases[] = {
      {{{"url", ""}}, "url is required"},
      {Json::object(), "url is required"},
      {{{"url", Fixture("/page")}, {"maxChars", 0}}, "maxChars must be greater than 0"},
      {{{"url", Fixture("/page")}, {"maxChars", "many"}}, "Parameter 'maxChars' must be a number or numeric string"},
      {{{"url", "ftp://fixture.test/x"}}, "Only http:// and https:// URLs are supported"},
      {{{"url", "HTTP://fixture.test/x"}}, "Only http:// and https:// URLs are supported"},
      {{{"url", "fixture.test/x"}}, "Only http:// and https:// URLs are supported"},
      {{{"url", Fixture("/status/404")}}, "web_fetch HTTP 404"},
      {{{"url", Fixture("/status/500")}}, "web_fetch HTTP 500"},
      {{{"url", Fixture("/redirect?to=/status/403")}}, "web_fetch HTTP 403"},
      // A redirect that is not followed says why, rather than blaming the connection.
      {{{"url", Fixture("/redirect?none=1")}}, "web_fetch: redirect (HTTP 302) from " + authority + " has no Location"},
      {{{"url", Fixture("/redirect?code=307&to=%20")}}, "web_fetch: redirect (HTTP 307) from " + authority +
                                                           " has no Location"},
      {{{"url", Fixture("/redirect?to=ftp://fixture.test/x")}},
       "web_fetch: redirect to an unsupported scheme (ftp:) refused; only http:// and https:// are followed"},
      {{{"url", Fixture("/redirect?to=file:///etc/passwd")}},
       "web_fetch: redirect to an unsupported scheme (file:) refused; only http:// and https:// are followed"},
      {{{"url", Fixture("/redirect?to=GOPHER://fixture.test:70/1")}},
       "web_fetch: redirect to an unsupported scheme (gopher:) refused; only http:// and https:// are followed"},
      {{{"url", Fixture("/chain/21")}}, "web_fetch: more than 20 redirects, starting from " + authority},
      {{{"url", "http://" + closed + "/page"}}, "web_fetch: connection to " + closed + " failed"},
      {{{"url", "http://unresolved.test/page"}}, "web_fetch: connection to unresolved.test failed"},
      {{{"url", "http://fixture.test:99999/page"}}, "web_fetch: connection to fixture.test:99999 failed"},
      // A redirect names its own authority when the guard refuses it.
      {{{"url", Fixture("/redirect?to=http://127.0.0.1:PORT/page")}}, "SSRF guard: blocked host 127.0.0.1:" + port},
      {{{"url", Fixture("/redirect?to=http://localhost:PORT/page")}}, "SSRF guard: blocked host localhost:" + port},
      {{{"url", Fixture("/redirect?to=" + httplib::detail::encode_query_param("//[::1]:PORT/"))}},
       "SSRF guard: blocked host [::1]:" + port},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.arguments), c.error) << c.arguments.dump();
  }
}

// With the real guard and nothing injected, every local or private host is refused before any connection.
TEST_F(WebFetchTest, TheRealGuardRefusesEveryLocalHost) {
  const std::string port = std::to_string(server_.port());
  const std::vector<std::string> authorities = {"localhost:" + port,
                                                "localhost",
                                                "LOCALHOST:" + port,
                                                "127.0.0.1:" + port,
                                                "127.0.0.1",
                                                "[::1]:" + port,
                                                "[::1]",
                                                "0.0.0.0",
                                                "10.1.2.3",
                                                "192.168.1.1",
                                                "172.16.5.4",
                                                "169.254.169.254",
                                                "100.64.0.1",
                                                "2130706433:" + port,
                                                "127.1:" + port,
                                                "[::ffff:127.0.0.1]:" + port,
                                                "[fe80::1]",
                                                "[fd00::1]",
                                                "224.0.0.1"};
  for (const std::string& authority : authorities) {
    for (const char* scheme : {"http://", "https://"}) {
      // The explicit WebFetchOptions{} matters: its empty guard selects the real check, while
      // leaving the argument out would bring in the fixture's permissive one.
      EXPECT_EQ(ErrorOf({{"url", scheme + authority + "/latest/meta-data"}}, WebFetchOptions{}),
                "SSRF guard: blocked host " + authority);
    }
  }
  // Some of the authorities carry the fixture's real port, so a fetch that connected before asking
  // the guard would have left a request here.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebFetchTest, RegisteredToolValidatesAndUsesTheRealGuard) {
  testing::LogCapture log;
  ToolRegistry registry(log.logger(), "/base", nullptr, "id");
  RegisterWebFetchTool(registry);
  const auto schema = registry.GetToolDefinition("WebFetch").schema;
  // An assertion rather than an expectation, because the lines below dereference the schema.
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(schema->description, "Fetch and extract readable content from a URL");
  EXPECT_FALSE(schema->user_response);
  EXPECT_FALSE(schema->deferred);
  EXPECT_EQ(schema->result_size_limit, 50000);
  auto error_of = [&](const Json& arguments) -> std::string {
    try {
      registry.ExecuteTool({}, "WebFetch", arguments);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  };
  // Validation errors end with the full parameter schema, so it is taken from the registry instead
  // of being written out here.
  const std::string expected = ". Expected schema: " + schema->parameters.dump();
  // The registry checks arguments against the schema before the tool runs. It is therefore
  // stricter than RunWebFetch itself, which accepts a numeric string such as "6" for maxChars, and
  // the wording for 0 differs as well.
  EXPECT_EQ(error_of({{"url", "http://x.test"}, {"maxChars", 0}}),
            "InputValidationError: params.maxChars must be >= 1" + expected);
  EXPECT_EQ(
      error_of({{"url", "http://x.test"}, {"maxChars", "5"}}),
      "InputValidationError: params.maxChars has type string, which does not match schema type \"integer\"" + expected);
  // The arguments are valid here, so the call passes validation and reaches the guard. The server
  // is listening at this very address, so the refusal cannot be mistaken for a failed connection.
  EXPECT_EQ(error_of({{"url", Fixture("/page", "127.0.0.1")}}),
            "SSRF guard: blocked host 127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_TRUE(server_.requests().empty());
}

TEST(WebFetchTlsTest, RefusesACertificateThatNoTrustedAuthoritySigned) {
  testing::LocalHttpServer server({.tls = true, .record_requests = true});
  server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  server.Start();
  // The server itself answers a client that skips verification.
  httplib::SSLClient lax("127.0.0.1", server.port());
  // This request shows that the route works over TLS. Without it, the failure below could just as
  // well come from a server that answers nobody.
  lax.enable_server_certificate_verification(false);
  auto answer = lax.Get("/page");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "secret");

  WebFetchOptions options;
  // The guard lets every host through, which leaves the certificate as the reason for the refusal.
  options.guard = [](const std::string&) { return FetchHostCheck{Verdict::kAllowed, {"127.0.0.1"}}; };
  const std::string authority = "fixture.test:" + std::to_string(server.port());
  try {
    RunWebFetch({}, {{"url", "https://" + authority + "/page"}}, options);
    // Reached only when the fetch returns normally; it records the failure without leaving the
    // test, so the request count below is still checked.
    ADD_FAILURE() << "an unverified certificate was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "web_fetch: connection to " + authority + " failed");
  }
  // The fetch must give up during the handshake, before it sends a request over the unverified
  // connection.
  EXPECT_EQ(server.requests().size(), 1u) << "only the lax client's request was served";
}

// --- pages that never finish -----------------------------------------------------------------------------------

using std::chrono::milliseconds;
using testing::DrippingPage;

// What a fetch of a dripping page ended with, and when.
struct DripFetchEnd {
  std::string error;  // "(no error)" when it returned a result
  std::chrono::steady_clock::time_point at;
};

// Fetches `page` under the name "drip.test", which the guard maps to the page's server.
DripFetchEnd FetchDrippingPage(const DrippingPage& page, const ToolRegistry::ToolContext& context,
                               WebFetchOptions options = {}) {
  // Replaces any guard the caller set. The options are taken by value, so the caller's copy keeps
  // its own.
  options.guard = [](const std::string&) { return FetchHostCheck{Verdict::kAllowed, {"127.0.0.1"}}; };
  DripFetchEnd end{"(no error)", {}};
  try {
    RunWebFetch(context, {{"url", page.Url("drip.test")}}, options);
  } catch (const std::exception& error) {
    end.error = error.what();
  }
  // Taken straight after the fetch returns or throws, before the caller joins its helper thread,
  // so that waiting for the thread does not count as fetch time.
  end.at = std::chrono::steady_clock::now();
  return end;
}

// A stop reaches the fetch wherever it waits: for the headers, between the bytes of a page that drips, or for a
// body that never comes. The fetch ends within a fraction of a second, as a stopped tool call ends, rather than
// when the server (or the read time-out) lets it.
TEST(WebFetchLimitsTest, AStopEndsTheFetchWhereverItWaits) {
  const struct {
    const char* name;
    DrippingPage::Options page;
    // How much of the page must have gone out before the stop, which places the fetch in the
    // intended wait. Zero suits held headers, where the arrival of the request is the only sign;
    // one byte followed by an hour's pause leaves the fetch waiting in the middle of the body.
    std::size_t bytes_before_stop;
  } cases[] = {
      {"before the headers", {.hold_headers = true}, 0},
      {"while bytes keep coming", {.interval = milliseconds(100)}, 3},
      {"while no byte comes", {.interval = std::chrono::hours(1)}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrippingPage page(c.page);
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // Written by the stopper thread and read by the test only after join(), which orders the two
    // accesses; it needs no atomic for that reason.
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
      testing::Eventually([&] { return page.requests() == 1 && page.bytes_sent() >= c.bytes_before_stop; });
      stopped_at = std::chrono::steady_clock::now();
      stop = true;
      // A fetch that does not heed the stop is let go here, so that it fails rather than hangs.
      testing::Eventually([&] { return ended.load(); }, std::chrono::seconds(3));
      page.Release();
    });
    ToolRegistry::ToolContext context;
    // The callback may run on a second thread while the stopper sets the flag, hence the atomic.
    // It holds a reference to a local, which stays valid because the fetch returns before the flag
    // goes out of scope.
    context.is_cancelled = [&] { return stop.load(); };
    const DripFetchEnd end = FetchDrippingPage(page, context);
    // Must come before join(): the stopper waits for this flag and would otherwise sit out its
    // full 3 seconds in every case.
    ended = true;
    stopper.join();
    EXPECT_EQ(end.error, "web_fetch: cancelled");
    EXPECT_LT(end.at - stopped_at, milliseconds(500));
  }
}

// The whole fetch has a time limit of its own: a page whose every byte comes well within the read time-out, or
// whose headers never come, still ends the fetch when that limit is reached.
TEST(WebFetchLimitsTest, TheTotalTimeOutEndsAPageThatNeverFinishes) {
  const struct {
    const char* name;
    DrippingPage::Options page;
  } cases[] = {
      {"headers never come", {.hold_headers = true}},
      {"body drips", {.interval = milliseconds(50)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrippingPage page(c.page);
    std::atomic<bool> ended{false};
    // Lets the page go once the fetch has ended, or after 3 seconds if it has not. That is well
    // past the 900 ms allowed below, so a late release cannot make a fetch that ignores its limit
    // pass.
    std::thread releaser([&] {
      testing::Eventually([&] { return ended.load(); }, std::chrono::seconds(3));
      page.Release();
    });
    WebFetchOptions options;
    // Far below the default read time-out of 20 seconds, so the total limit is the one that ends
    // the fetch.
    options.total_timeout = milliseconds(400);
    const auto started = std::chrono::steady_clock::now();
    const DripFetchEnd end = FetchDrippingPage(page, {}, options);
    ended = true;
    releaser.join();
    EXPECT_EQ(end.error, "web_fetch: timed out after 400 ms");
    // The lower bound shows that the fetch used its whole allowance rather than failing early for
    // another reason; the upper one leaves 500 ms for noticing the limit.
    EXPECT_GE(end.at - started, milliseconds(400));
    EXPECT_LT(end.at - started, milliseconds(900));
  }
}

// What comes before the body is bounded as for every request of the engine: a header line that never ends, header
// lines without end, and a chunk's size line whose extension never ends each fail the fetch soon and say why. The
// fetch used to keep every byte of them until its time-out, gigabytes from a fast peer.
TEST(WebFetchLimitsTest, WhatComesBeforeTheBodyIsBounded) {
  using Shape = testing::EndlessResponse::Shape;
  const struct {
    const char* name;
    Shape shape;
    std::string reason;
  } cases[] = {
      {"an endless header line", Shape::kHeaderLine, "a header line is too long"},
      {"endless header lines", Shape::kHeaderLines, "Too large response headers"},
      {"a chunk line whose extension never ends", Shape::kChunkExtension, "Operation too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EndlessResponse peer(c.shape);
    WebFetchOptions options;
    options.guard = [](const std::string&) { return FetchHostCheck{Verdict::kAllowed, {"127.0.0.1"}}; };
    options.read_timeout_sec = 1;  // the chunk line brings no byte of the body
    // Kept above the 4 seconds checked below. A fetch that ended only at its total time-out would
    // fail both the check on the message and the one on the time.
    options.total_timeout = std::chrono::seconds(6);
    const std::string authority = "hostile.test:" + std::to_string(peer.port());
    std::string error = "(no error)";
    const auto started = std::chrono::steady_clock::now();
    try {
      RunWebFetch({}, {{"url", "http://" + authority + "/"}}, options);
    } catch (const std::exception& e) {
      error = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The prefix is the engine's own and is matched exactly, while the reason is looked for
    // anywhere in the text, so wording around it may vary.
    EXPECT_THAT(error, ::testing::StartsWith("web_fetch: reading the response from " + authority + " failed: "));
    EXPECT_THAT(error, ::testing::HasSubstr(c.reason));
    EXPECT_LT(took, std::chrono::seconds(4));
  }
}

}  // namespace
}  // namespace borvik
