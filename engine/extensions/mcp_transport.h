#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace borvik {

// The most bytes one reply of an MCP server may bring: over HTTP the whole response body of a request (events
// before the reply included), over stdio one message line. The largest honest replies are tool listings: 50,000
// tools with descriptions and schemas come to some 24 MB; a tool's result longer than 50,000 characters reaches
// the model only as a file it may read. Reading a reply costs a few times its size, so this also bounds the
// memory one call can take.
inline constexpr std::size_t kMaxMcpReplyBytes = 32 * 1024 * 1024;

// The failure of a call whose reply outgrew `limit` bytes.
inline std::string McpReplyTooLargeMessage(std::size_t limit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string size = limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return "MCP reply exceeds the limit of " + size;
}

// Carries one JSON-RPC message to an MCP server and brings back its reply. The client builds the messages and
// never learns how they travel.
class ITransport {
 public:
  using ProgressFunction = std::function<void(const nlohmann::json&)>;
  using CancelFunction = std::function<bool()>;

  virtual ~ITransport() = default;

  // `request` carries an "id". `extra_headers` are complete "Name: value" lines (ignored where a transport has
  // no headers); `progress` receives messages that arrive before the reply; `cancel` ends the wait once it
  // answers true. Both functions may be empty. Throws on failure.
  virtual nlohmann::json Send(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                              ProgressFunction progress, CancelFunction cancel) = 0;
  // A message without "id"; delivery failures are logged, never reported.
  virtual void SendNotification(const std::string& method, const nlohmann::json& params) = 0;
  virtual void Close() = 0;
  virtual bool IsAlive() = 0;
};

}  // namespace borvik
