/*
 * Plays seven MCP services behind one path prefix, each with one or two tools taken from a fixed
 * table. A POST names its service in the path and carries one JSON-RPC message, which McpAnswer
 * sorts by method: the handshake, a ping, the tool list or a tool call. What a test has stored in
 * state.mcp decides whether a handshake is refused or delayed and what text a tool returns.
 * JSON-RPC errors travel with HTTP status 200; an unknown service gets 404.
 */
#include <array>
#include <chrono>

#include "envelope.h"
#include "json_text.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

constexpr char kMcpProtocolVersion[] = "2024-11-05";
constexpr std::string_view kMcpPathPrefix = "/vellomir/mcp/";

struct McpToolSpec {
  const char* name;
  const char* description;
  const char* argument;  // the one required text argument
};

struct McpServiceSpec {
  const char* name;
  std::array<McpToolSpec, 2> tools;  // a second tool with an empty name is absent
};

// The {} entries leave the tool's name null, which is how the loops below recognise a missing
// second tool.
constexpr std::array<McpServiceSpec, 7> kMcpServiceSpecs{{
    {"factorSearch", {{{"searchFactors", "按要素检索法律事实", "query"}, {}}}},
    {"contractReview", {{{"reviewContract", "审查合同风险", "fileKey"}, {"listReviewPoints", "列出审查要点", "contractType"}}}},
    {"docWriting", {{{"writeDocument", "起草法律文书", "instruction"}, {}}}},
    {"caseSearch", {{{"searchCases", "检索类案", "query"}, {}}}},
    {"legalConsult", {{{"consult", "法律咨询", "question"}, {}}}},
    {"omniparser", {{{"parseDocument", "解析文档内容", "fileKey"}, {}}}},
    {"expertConsult", {{{"askExpert", "咨询专家", "question"}, {}}}},
}};

// The match is exact, so an extra path segment after the name finds nothing. The result points
// into the constant table and stays valid for the whole run.
const McpServiceSpec* FindMcpService(std::string_view name) {
  for (const McpServiceSpec& spec : kMcpServiceSpecs) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Builds the schema from the tool's single argument: for searchCases, properties holds "query" as
// a string and required is ["query"].
nlohmann::json McpToolList(const McpServiceSpec& service) {
  nlohmann::json tools = nlohmann::json::array();
  for (const McpToolSpec& tool : service.tools) {
    if (tool.name == nullptr) continue;
    tools.push_back({{"name", tool.name},
                     {"description", tool.description},
                     {"inputSchema",
                      {{"type", "object"},
                       {"properties", {{tool.argument, {{"type", "string"}}}}},
                       {"required", {tool.argument}}}}});
  }
  return tools;
}

nlohmann::json McpResult(const nlohmann::json& id, nlohmann::json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

nlohmann::json McpError(const nlohmann::json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

nlohmann::json McpToolCall(StandinState& state, const McpServiceSpec& service, const nlohmann::json& id,
                           const nlohmann::json& params) {
  // A missing or non-text name becomes empty, matches no tool and ends in the "Unknown tool"
  // error, where a direct get would throw.
  const std::string name = params.is_object() && params.contains("name") && params["name"].is_string()
                               ? params["name"].get<std::string>()
                               : std::string();
  for (const McpToolSpec& tool : service.tools) {
    // The null check must come first, since comparing a std::string with a null pointer is
    // undefined.
    if (tool.name == nullptr || name != tool.name) continue;
    std::string text = state.mcp.Answer(service.name);
    // Without a text from the test the answer names the service and the tool, for example
    // "caseSearch/searchCases 已完成". The call's arguments are not looked at.
    if (text.empty()) text = std::string(service.name) + "/" + tool.name + " 已完成";
    return McpResult(id, {{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", false}});
  }
  return McpError(id, -32602, "Unknown tool: " + name);
}

// One JSON-RPC message to a service; none for a notification.
std::optional<nlohmann::json> McpAnswer(StandinState& state, const McpServiceSpec& service,
                                        const nlohmann::json& message) {
  // An array is refused here too, so batches are not accepted. There is no id to echo, hence null.
  if (!message.is_object()) return McpError(nullptr, -32600, "Invalid Request");
  const nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json();
  const std::string method =
      message.contains("method") && message["method"].is_string() ? message["method"].get<std::string>() : "";
  // Notifications get no reply in JSON-RPC, not even for an unknown name.
  if (method.rfind("notifications/", 0) == 0) return std::nullopt;
  if (method == "initialize") {
    const McpHandshake handshake = state.mcp.TakeHandshake(service.name);
    if (handshake.refused) return McpError(id, -32001, "service refused by the test");
    // The delay waits on state.stop and does not sleep, so a stopping server is not held up by a
    // slow handshake a test has asked for.
    if (handshake.delay_ms > 0 && !state.stop.WaitFor(std::chrono::milliseconds(handshake.delay_ms))) {
      return McpError(id, -32002, "stopping");
    }
    return McpResult(id, {{"protocolVersion", kMcpProtocolVersion},
                          {"capabilities", {{"tools", nlohmann::json::object()}}},
                          {"serverInfo", {{"name", service.name}, {"version", "1.0.0"}}}});
  }
  if (method == "ping") return McpResult(id, nlohmann::json::object());
  if (method == "tools/list") return McpResult(id, {{"tools", McpToolList(service)}});
  // The default stands in when params is absent; McpToolCall then finds no name and answers with
  // an error.
  if (method == "tools/call") return McpToolCall(state, service, id, message.value("params", nlohmann::json()));
  return McpError(id, -32601, "Method not found: " + method);
}

}  // namespace

void AddMcpRoutes(RouteTable& routes, StandinState& state) {
  // A raw route takes its full path, so the API root is put in front here. The handler keeps its
  // own copy of the prefix, because it runs after this function has returned.
  const std::string prefix = std::string(kApiRoot) + std::string(kMcpPathPrefix);
  routes.AddRaw(
      "POST", prefix, Access::kLogin,
      [&state, prefix](const ApiCall& call, httplib::Response& response) {
        const McpServiceSpec* service = FindMcpService(std::string_view(call.http.path).substr(prefix.size()));
        // No service means no JSON-RPC partner, so this reply uses the backend's ordinary failure
        // envelope.
        if (service == nullptr) {
          response.status = 404;
          response.set_content(DumpJson(FailureEnvelope(code::kNotFound, "接口不存在")), "application/json");
          return;
        }
        const std::optional<nlohmann::json> answer = McpAnswer(state, *service, call.body);
        // A notification is acknowledged with 202 and no body.
        if (!answer) {
          response.status = 202;
          return;
        }
        response.status = 200;
        response.set_content(DumpJson(*answer), "application/json");
      },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
