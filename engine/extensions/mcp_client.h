#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extensions/mcp_transport.h"

namespace borvik {

// What the MCP handshake learnt about the server.
struct InitializeResult {
  std::string protocol_version;
  std::string server_name;
  std::string server_version;
  bool has_tools = false;
  bool has_resources = false;
  bool has_prompts = false;
  bool has_logging = false;
  nlohmann::json capabilities = nlohmann::json::object();
  std::string instructions;
};

// One entry of a server's tool list.
struct Tool {
  std::string name;
  std::string title;
  std::string description;
  nlohmann::json input_schema = nlohmann::json::object();
};

// The outcome of one tool call: the server's "result" (null when absent) or an error text.
struct MCPResponse {
  nlohmann::json result;
  std::string error;
};

// The engine's side of the Model Context Protocol over one transport: handshake, tool listing and tool calls.
// Only the tools part of the protocol is spoken, and no client capability is declared.
class MCPClient {
 public:
  static constexpr const char* kSupportedProtocolVersion = "2024-11-05";

  MCPClient(std::unique_ptr<ITransport> transport, std::shared_ptr<spdlog::logger> logger);
  ~MCPClient();
  MCPClient(const MCPClient&) = delete;
  MCPClient& operator=(const MCPClient&) = delete;

  // True once the server accepted the handshake; a failed handshake is tried again by the next call.
  bool Initialize(const ITransport::CancelFunction& cancel = {});
  // The first page of the server's tools; empty after an error reply. Transport failures throw.
  std::vector<Tool> ListTools(const ITransport::CancelFunction& cancel = {});
  // Never throws for a failed call: the failure comes back as the response's error.
  MCPResponse CallTool(const std::string& name, const nlohmann::json& arguments,
                       const std::vector<std::string>& extra_headers = {}, ITransport::ProgressFunction progress = {},
                       ITransport::CancelFunction cancel = {});

  nlohmann::json make_request(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                              ITransport::ProgressFunction progress, ITransport::CancelFunction cancel);

  bool initialized() const { return initialized_; }
  const InitializeResult& server_state() const { return server_state_; }
  const std::string& instructions() const { return server_state_.instructions; }
  bool has_tools() const { return server_state_.has_tools; }
  bool has_resources() const { return server_state_.has_resources; }
  bool has_prompts() const { return server_state_.has_prompts; }
  bool has_logging() const { return server_state_.has_logging; }
  ITransport* transport() const { return transport_.get(); }

 private:
  int32_t NextId() { return ++next_request_id_; }

  std::unique_ptr<ITransport> transport_;
  std::shared_ptr<spdlog::logger> logger_;
  std::atomic<int32_t> next_request_id_{0};
  bool initialized_ = false;
  InitializeResult server_state_;
};

}  // namespace borvik
