#pragma once

// What tests script for the stand-in's MCP services, per service name: refusing the next handshakes, holding the
// next handshake answers back, and the text a tool call answers.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace dorvane::standin {

struct McpScript {
  int64_t refuse = 0;         // "initialize" requests still refused with a JSON-RPC error (-1: every one)
  int64_t delay_ms = 0;       // how long an "initialize" answer is held back
  int64_t delayed = 0;        // "initialize" answers still held back (-1: every one)
  std::string answer;         // the text "tools/call" answers; empty: the service's own

  // Reads the test API's description ({"service", "refuse", "delayMs", "delayCount", "answer"}); the text says
  // what is wrong with it, "" when fine.
  static std::string FromJson(const nlohmann::json& description, std::string& service, McpScript& out);
  nlohmann::json ToJson() const;
};

// What one "initialize" request gets.
struct McpHandshake {
  bool refused = false;
  int64_t delay_ms = 0;
};

class McpScripts {
 public:
  // Replaces the script of `service`.
  void Set(const std::string& service, McpScript script);
  // The handshake's fate, counting it against the script's remaining uses.
  McpHandshake TakeHandshake(const std::string& service);
  // The scripted tool answer, "" for none.
  std::string Answer(const std::string& service) const;
  void Clear();
  nlohmann::json List() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, McpScript> by_service_;
};

}  // namespace dorvane::standin
