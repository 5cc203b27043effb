/*
 * Runs the client side of the Model Context Protocol as JSON-RPC 2.0 requests over a transport
 * that the client owns. A successful Initialize comes first: it checks the server's protocol
 * version, stores what the server announced and sets initialized_. ListTools and CallTool start
 * that handshake themselves when it has not happened yet. Their requests go through make_request,
 * and the replies are turned into Tool values or an MCPResponse.
 */
#include "extensions/mcp_client.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "base/string_util.h"

namespace borvik {
namespace {

// Falls back to a fixed text when the error is not an object or its message is not a string, so
// callers have something to show.
std::string ErrorMessage(const nlohmann::json& error) {
  if (error.is_object()) {
    const auto message = error.find("message");
    if (message != error.end() && message->is_string()) return message->get<std::string>();
  }
  return "Unknown error";
}

std::string StringMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() ? it->get<std::string>() : std::string();
}

// The entry's values are moved out: a listing of tens of thousands of tools is not copied once more.
Tool ToolFromJson(nlohmann::json& entry) {
  Tool tool;
  tool.name = StringMember(entry, "name");
  tool.title = StringMember(entry, "title");
  tool.description = StringMember(entry, "description");
  // "inputSchema" wins when both names are present; "parameters" is read only in its absence.
  if (const auto schema = entry.find("inputSchema"); schema != entry.end()) {
    tool.input_schema = std::move(*schema);
  } else if (const auto parameters = entry.find("parameters"); parameters != entry.end()) {
    tool.input_schema = std::move(*parameters);
  }
  return tool;
}

}  // namespace

MCPClient::MCPClient(std::unique_ptr<ITransport> transport, std::shared_ptr<spdlog::logger> logger)
    : transport_(std::move(transport)), logger_(std::move(logger)) {}

MCPClient::~MCPClient() {
  if (transport_) transport_->Close();
}

// Throws without a transport. Initialize turns that, like a failed Send, into a logged false and
// CallTool into error text, while ListTools lets it reach the caller.
nlohmann::json MCPClient::make_request(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                                       ITransport::ProgressFunction progress, ITransport::CancelFunction cancel) {
  if (!transport_) throw std::runtime_error("MCP client has no transport");
  return transport_->Send(request, extra_headers, std::move(progress), std::move(cancel));
}

bool MCPClient::Initialize(const ITransport::CancelFunction& cancel) {
  // A repeated call sends nothing. After a failure initialized_ is still false, so the next call
  // tries the whole handshake again.
  if (initialized_) return true;
  const nlohmann::json request = {{"jsonrpc", "2.0"},
                                  {"id", NextId()},
                                  {"method", "initialize"},
                                  {"params",
                                   {{"protocolVersion", kSupportedProtocolVersion},
                                    {"capabilities", nlohmann::json::object()},
                                    {"clientInfo", {{"name", "borvik"}, {"version", "0.3.0"}}}}}};
  nlohmann::json reply;
  try {
    reply = make_request(request, {}, {}, cancel);
  } catch (const std::exception& e) {
    if (logger_) logger_->error("MCP initialize failed: {}", PrintablePeerText(e.what(), kShownPeerMessageBytes));
    return false;
  }
  // Looked at before the result, so a reply that carries both counts as a failure.
  if (reply.is_object() && reply.contains("error")) {
    if (logger_) {
      logger_->error("MCP initialize returned error: {}",
                     PrintablePeerText(ErrorMessage(reply["error"]), kShownPeerMessageBytes));
    }
    return false;
  }
  if (!reply.is_object() || !reply.contains("result")) {
    if (logger_) logger_->error("MCP initialize returned no result");
    return false;
  }

  const nlohmann::json& result = reply["result"];
  InitializeResult state;
  state.protocol_version = result.value("protocolVersion", std::string());
  // Stored ahead of the checks, so the announced version can be read even after a refusal. The
  // other fields change only on success.
  server_state_.protocol_version = state.protocol_version;
  if (state.protocol_version.empty()) {
    if (logger_) logger_->error("MCP server returned empty protocolVersion, refusing to initialize");
    return false;
  }
  // Versions are compared as text. That gives the right order for the protocol's year-month-day
  // form, where each part has a fixed width. The same or a later version is accepted.
  if (state.protocol_version < kSupportedProtocolVersion) {
    if (logger_) {
      logger_->error("MCP server protocol version '{}' is below minimum '{}', refusing to initialize",
                     PrintablePeerText(state.protocol_version), kSupportedProtocolVersion);
    }
    return false;
  }
  if (const auto info = result.find("serverInfo"); info != result.end() && info->is_object()) {
    state.server_name = info->value("name", std::string());
    state.server_version = info->value("version", std::string());
  }
  if (const auto caps = result.find("capabilities"); caps != result.end() && caps->is_object()) {
    state.capabilities = *caps;
    // Only the key's presence counts: an empty object under "tools" still announces tools.
    state.has_tools = caps->contains("tools");
    state.has_resources = caps->contains("resources");
    state.has_prompts = caps->contains("prompts");
    state.has_logging = caps->contains("logging");
  }
  if (const auto instructions = result.find("instructions");
      instructions != result.end() && instructions->is_string()) {
    state.instructions = instructions->get<std::string>();
  }
  server_state_ = std::move(state);
  if (logger_) {
    logger_->info(
        "MCP initialized: server='{}' v='{}', protocol='{}', caps=[tools={},resources={},prompts={},logging={}]",
        PrintablePeerText(server_state_.server_name), PrintablePeerText(server_state_.server_version),
        PrintablePeerText(server_state_.protocol_version),
        server_state_.has_tools, server_state_.has_resources, server_state_.has_prompts, server_state_.has_logging);
  }
  // The protocol expects this notification after a successful initialize reply and before normal
  // requests. If sending it throws, initialized_ stays false although server_state_ is already
  // filled.
  transport_->SendNotification("notifications/initialized", nullptr);
  initialized_ = true;
  return true;
}

std::vector<Tool> MCPClient::ListTools(const ITransport::CancelFunction& cancel) {
  if (!initialized_) {
    if (logger_) logger_->warn("ListTools called before Initialize, attempting handshake");
    if (!Initialize()) {
      if (logger_) logger_->error("ListTools aborted: Initialize failed");
      return {};
    }
  }
  const nlohmann::json request = {{"jsonrpc", "2.0"}, {"method", "tools/list"}, {"id", NextId()}};
  // Not const, because ToolFromJson moves the schemas out of it.
  nlohmann::json reply = make_request(request, {}, {}, cancel);
  std::vector<Tool> tools;
  if (!reply.is_object()) return tools;
  const auto result = reply.find("result");
  // A reply without a usable result, an error reply included, gives an empty list.
  if (result == reply.end() || !result->is_object()) return tools;
  const auto list = result->find("tools");
  if (list == result->end()) return tools;
  // An object is accepted too; the loop then visits its values and ignores the keys.
  if (list->is_array() || list->is_object()) {
    tools.reserve(list->size());
    for (auto& entry : *list) tools.push_back(ToolFromJson(entry));
  }
  return tools;
}

// Reports failures in the response's error: a failed handshake, an exception while sending, or an
// error reply from the server.
MCPResponse MCPClient::CallTool(const std::string& name, const nlohmann::json& arguments,
                                const std::vector<std::string>& extra_headers, ITransport::ProgressFunction progress,
                                ITransport::CancelFunction cancel) {
  if (!initialized_) {
    if (logger_) logger_->warn("CallTool called before Initialize, attempting handshake");
    if (!Initialize()) return MCPResponse{nullptr, "MCP client not initialized: Initialize failed"};
  }
  const nlohmann::json request = {{"jsonrpc", "2.0"},
                                  {"method", "tools/call"},
                                  {"params", {{"name", name}, {"arguments", arguments}}},
                                  {"id", NextId()}};
  MCPResponse response;
  try {
    const nlohmann::json reply = make_request(request, extra_headers, std::move(progress), std::move(cancel));
    if (!reply.is_object()) return response;
    // The result is preferred to an error here, unlike in Initialize. A reply with neither leaves
    // the response as it was constructed.
    if (const auto result = reply.find("result"); result != reply.end()) {
      response.result = *result;
    } else if (const auto error = reply.find("error"); error != reply.end()) {
      response.error = ErrorMessage(*error);
    }
  } catch (const std::exception& e) {
    // The prefix tells a request that broke down on the way from an error the server itself
    // returned.
    response.error = std::string("Request failed: ") + e.what();
  }
  return response;
}

}  // namespace borvik
