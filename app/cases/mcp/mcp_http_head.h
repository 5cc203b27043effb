#pragma once

// The bits of HTTP/1.1 the local MCP server handles itself, before cpp-httplib sees a request: where a request's
// head ends, the head's request line and header fields (enough to decide on access), and a short plain-text
// answer written without waiting.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvane {

struct McpRequestHead {
  std::string method;
  std::string target;
  // In the order sent; names lower-cased, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> fields;

  // The first field of that (lower-case) name; null when there is none.
  const std::string* field(std::string_view lowerName) const;
};

// The length of the head at the start of `bytes` (up to and with its empty line), or none while it has not all
// arrived. `from` is how much of `bytes` an earlier call saw without finding the end: only what came after it
// (and the three bytes before, where the end may have begun) is searched again.
std::optional<size_t> mcpRequestHeadLength(std::string_view bytes, size_t from);

// The request line and the header fields of a whole head; none when it is not a well-formed HTTP/1.x head.
std::optional<McpRequestHead> parseMcpRequestHead(std::string_view head);

// The reason phrase of the statuses the server answers with ("Unauthorized" for 401); "Error" for others.
const char* mcpStatusReason(int status);

// Writes "HTTP/1.1 <status> <reason>" with the reason as a text/plain body and "Connection: close" without
// blocking; the connection is closed after it, so a short write is given up rather than waited for.
void sendMcpPlainAnswer(int socket, int status);

}  // namespace dorvane
