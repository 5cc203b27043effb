#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace borvik {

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
