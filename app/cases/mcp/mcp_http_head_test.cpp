/*
 * Checks how the end of a request head is found and how the head is parsed, on fixed strings and
 * without a socket. One request is cut at every position to exercise the search across two reads.
 * A well-formed head is then read field by field, and a list of malformed ones must each give no
 * result.
 */
#include "cases/mcp/mcp_http_head.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(McpHttpHeadTest, TheHeadEndsAtTheFirstEmptyLineFoundAcrossReads) {
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n{\"id\":1}";
  const size_t headLength = request.find("{");
  // Whichever way the bytes arrive, searching only what is new finds the same end.
  for (size_t split = 0; split <= request.size(); ++split) {
    SCOPED_TRACE(split);
    std::optional<size_t> found = mcpRequestHeadLength(std::string_view(request).substr(0, split), 0);
    // At split 40 the first call lacks only the final line feed. The closing CRLF CRLF began at
    // 37, so this call has to look three bytes back to return 41.
    if (!found) found = mcpRequestHeadLength(request, split);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, headLength);
  }
  EXPECT_EQ(mcpRequestHeadLength("GET / HTTP/1.1\r\nHost: x\r\n", 0), std::nullopt);
  // Two bare line feeds do not count as the empty line; only CRLF pairs end a head.
  EXPECT_EQ(mcpRequestHeadLength("GET / HTTP/1.1\n\n", 0), std::nullopt);
}

TEST(McpHttpHeadTest, ReadsTheRequestLineAndFieldsOfAWellFormedHead) {
  const std::optional<McpRequestHead> head = parseMcpRequestHead(
      "POST /messages?sessionId=ab HTTP/1.1\r\nHOST:  127.0.0.1:9 \r\nAuthorization: Bearer t\r\n"
      "authorization: second\r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->target, "/messages?sessionId=ab");
  ASSERT_NE(head->field("host"), nullptr);
  EXPECT_EQ(*head->field("host"), "127.0.0.1:9");
  EXPECT_EQ(*head->field("authorization"), "Bearer t");
  EXPECT_EQ(*head->field("x-empty"), "");
  EXPECT_EQ(head->field("origin"), nullptr);
  // Both authorization fields are kept, though the lookup gives the first, and the field with an
  // empty value counts too.
  EXPECT_EQ(head->fields.size(), 4u);
}

TEST(McpHttpHeadTest, RefusesHeadsOtherParsersCouldReadDifferently) {
  const std::vector<std::string> malformed = {
      "\r\n\r\n",
      "GET /\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "GET / HTTP/2.0\r\n\r\n",
      "GET / HTTP/1.1 x\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n",
      "GET / HTTP/1.1\r\n Host: 127.0.0.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\rAuthorization: b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\nAuthorization: b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\n",
  };
  for (const std::string& head : malformed) {
    SCOPED_TRACE(head);
    EXPECT_EQ(parseMcpRequestHead(head), std::nullopt);
  }
}

}  // namespace
}  // namespace dorvane
