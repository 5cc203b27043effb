#pragma once

// Who may talk to the local MCP server: only a caller that holds the run's bearer token and addresses the server
// by its loopback address, never a web page (any Origin header is refused).
#include <string>

namespace dorvane {

// `count` bytes from OpenSSL's secure generator as lowercase hexadecimal; throws when the generator fails.
std::string secureRandomHex(int count);

class McpAccess {
 public:
  McpAccess(std::string token, int port) : token_(std::move(token)), port_(port) {}

  // 0 when the request may go on, else the HTTP status to answer: 403 for an Origin header or a Host other than
  // 127.0.0.1:<port> or localhost:<port>, 401 without "Authorization: Bearer <token>".
  int refusal(const std::string* origin, const std::string& host, const std::string& authorization) const;

 private:
  std::string token_;
  int port_;
};

}  // namespace dorvane
