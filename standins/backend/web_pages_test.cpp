/*
 * Checks the pages and their report route over HTTP, and the command-line option that supplies the
 * link. No browser takes part: the script is only looked for as text, and the report test posts by
 * hand the kind of body the script would send.
 */
#include <gtest/gtest.h>

#include "command_line.h"
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

class WebPagesTest : public StandinTest {};

TEST_F(WebPagesTest, ServesTheFivePagesThatReportTheirStorage) {
  for (const char* path : {"/ai-law", "/ai-case", "/legal-home", "/contract-review", "/intelligent-document"}) {
    auto result = Client(false)->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 200) << path;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(result->body.find("localStorage.getItem"), std::string::npos) << path;
    EXPECT_NE(result->body.find("模拟登录失效"), std::string::npos) << path;
    // The stylesheet names otherSite on every page, so the search is for the id attribute, which
    // only the link element carries.
    EXPECT_EQ(result->body.find("id=\"otherSite\""), std::string::npos) << path;
  }
}

TEST_F(WebPagesTest, LinksToTheOtherSiteWhenGivenOne) {
  StandinOptions options;
  options.web_link = "http://127.0.0.1:9/ai-law?a=1&b=\"2\"";
  // Pages are built when their routes are added, so the link must be in the options before the
  // server starts.
  StartServer(options);
  auto result = Client(false)->Get("/ai-law");
  ASSERT_TRUE(result);
  EXPECT_NE(result->body.find("href=\"http://127.0.0.1:9/ai-law?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
}

TEST_F(WebPagesTest, ReportsGoToTheLog) {
  auto storage = Client(false)->Post(
      "/web-pages/report",
      R"({"path":"/ai-law","origin":"http://localhost:1","storage":{"token":"[12 chars]","vellomir_os":"linux"}})",
      "application/json");
  ASSERT_TRUE(storage);
  EXPECT_EQ(storage->status, 204);
  auto event = Client(false)->Post(
      "/web-pages/report", R"({"path":"/ai-law","origin":"http://localhost:1","event":"vellomirAuthExpired","bridged":true})",
      "application/json");
  ASSERT_TRUE(event);
  // An empty array is valid JSON but not an object, the case the handler refuses.
  auto bad = Client(false)->Post("/web-pages/report", "[]", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  const std::string log = log_text();
  // dump() writes no spaces and sorts the keys of an object, so the expected text is exact.
  EXPECT_NE(log.find(R"(web page /ai-law at http://localhost:1 local storage: {"token":"[12 chars]","vellomir_os":"linux"})"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("web page /ai-law at http://localhost:1 sent vellomirAuthExpired (bridge: yes)"),
            std::string::npos);
}

TEST(WebPagesCommandLine, WebLinkNeedsAWebAddress) {
  CommandLine parsed;
  EXPECT_EQ(ParseCommandLine({"--web-link", "http://127.0.0.1:5/ai-law"}, parsed), "");
  EXPECT_EQ(parsed.options.web_link, "http://127.0.0.1:5/ai-law");
  // Serves both failing parses, since only the returned message is compared; an empty message
  // means success.
  CommandLine refused;
  EXPECT_EQ(ParseCommandLine({"--web-link", "javascript:alert(1)"}, refused), "--web-link needs an http or https address");
  EXPECT_EQ(ParseCommandLine({"--web-link"}, refused), "--web-link needs a value");
}

}  // namespace
}  // namespace dorvane::standin::testing
