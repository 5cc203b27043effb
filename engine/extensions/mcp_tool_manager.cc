#include "extensions/mcp_tool_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/string_util.h"
#include "extensions/mcp_http_transport.h"
#include "extensions/mcp_stdio_transport.h"
#include "extensions/mcp_tool_declaration.h"
#include "extensions/mcp_tool_name.h"
#include "tools/tool_registry.h"

namespace borvik {

namespace {

constexpr int32_t kMcpResultSizeLimit = 50000;
// How often a call that waits for its session's server to start looks at its own cancel function.
constexpr std::chrono::milliseconds kStartWaitSlice{20};
constexpr char kCancelled[] = "MCP request cancelled by caller";
// Enough to see what is wrong with a server's tools; a listing of thousands of bad tools stays a few lines.
constexpr std::size_t kLoggedToolFaults = 16;
// How much of a refused schema a log line shows.
constexpr std::size_t kShownSchemaBytes = 96;

using ClientMap = std::unordered_map<std::string, std::shared_ptr<MCPClient>>;

// Ends the server processes of stdio clients now, even while a call still holds one of them: that call's wait
// ends within a poll slice. Releasing the last reference would end them too, but only once that call returned.
void CloseAll(const std::vector<std::shared_ptr<MCPClient>>& clients) {
  for (const auto& client : clients) {
    if (client && client->transport()) client->transport()->Close();
  }
}

}  // namespace

struct MCPToolManager::State {
  struct Registration {
    TextDeltaCallback on_text_delta;
    bool deferred = false;
  };

  // A session's server process being started and initialised by one call, outside the lock. Calls of the same
  // session that arrive meanwhile wait for it rather than start a second process.
  struct PendingStart {
    // The session, the service or the manager went away meanwhile: the start is given up and its process ended.
    std::atomic<bool> abandoned{false};
    bool done = false;                  // under the lock
    std::shared_ptr<MCPClient> client;  // under the lock: the published client once done, null when it failed
    std::string error;                  // under the lock: why it failed
  };
  using PendingStarts = std::unordered_map<std::string, std::shared_ptr<PendingStart>>;

  explicit State(std::shared_ptr<spdlog::logger> log) : logger(std::move(log)) {}

  std::shared_ptr<spdlog::logger> logger;
  mutable std::mutex lock;  // guards everything below
  bool closed = false;      // the manager is gone: handlers that still run find no tool
  ClientMap clients;
  std::unordered_map<std::string, MCPStdioConfig> stdio_configs;
  std::unordered_map<std::string, ClientMap> session_clients;
  std::unordered_map<std::string, PendingStarts> pending_starts;  // service name to session id to start
  std::condition_variable start_done;                               // a pending start ended
  std::unordered_map<std::string, std::string> tool_servers;
  std::unordered_map<std::string, std::string> tool_remote_names;
  std::unordered_map<std::string, ToolMeta> tool_metadata;
  std::unordered_map<std::string, std::string> server_instructions;
  std::unordered_map<std::string, std::string> owners;
  std::unordered_map<std::string, Registration> registrations;
  // What each service's offered tools add to a request, as its latest publication counted it.
  std::unordered_map<std::string, std::size_t> offered_bytes;
  // Engine names of tools that a service's latest listing no longer holds, withdrawn at its next publication.
  std::unordered_map<std::string, std::vector<std::string>> unlisted;
};

namespace {

using State = MCPToolManager::State;
using PendingStart = State::PendingStart;
using PendingStarts = State::PendingStarts;

void Abandon(PendingStarts& starts) {
  for (auto& [session, start] : starts) start->abandoned = true;
  starts.clear();
}

std::string OwnerClashMessage(const std::string& name) {
  return "MCP service '" + PrintablePeerText(name) + "' is already registered by another owner";
}

// Under the state's lock. Throws when `name` is held by an owner other than `owner`.
void RequireOwnerLocked(const State& state, const std::string& name, const std::string& owner) {
  const auto held = state.owners.find(name);
  if (held == state.owners.end() || held->second == owner) return;
  if (state.logger) {
    state.logger->warn("MCP service '{}' belongs to '{}'; refused for '{}'", PrintablePeerText(name),
                       PrintablePeerText(held->second), PrintablePeerText(owner));
  }
  throw std::runtime_error(OwnerClashMessage(name));
}

void RequireOwner(const State& state, const std::string& name, const std::string& owner) {
  std::lock_guard<std::mutex> guard(state.lock);
  RequireOwnerLocked(state, name, owner);
}

// A listed tool with the engine name it is offered under.
struct NamedTool {
  std::string engine_name;
  Tool tool;
  std::size_t listed_at = 0;     // its place in the listing
  std::size_t schema_bytes = 0;  // of its schema's compact text
  bool refused = false;          // its schema is not offered: the tool is not either
};

// The warnings about one listing's tools: the first kLoggedToolFaults one by one, the rest counted.
class ToolFaultLog {
 public:
  ToolFaultLog(const State& state, const std::string& service) : logger_(state.logger.get()), service_(service) {}
  ~ToolFaultLog() {
    if (faults_ > kLoggedToolFaults) {
      logger_->warn("MCP server '{}': {} more tools renamed or skipped", PrintablePeerText(service_),
                    faults_ - kLoggedToolFaults);
    }
  }
  ToolFaultLog(const ToolFaultLog&) = delete;
  ToolFaultLog& operator=(const ToolFaultLog&) = delete;

  // Counts one fault; the logger when it is to be logged, else null.
  spdlog::logger* Next() { return logger_ != nullptr && ++faults_ <= kLoggedToolFaults ? logger_ : nullptr; }

 private:
  spdlog::logger* logger_;
  const std::string& service_;
  std::size_t faults_ = 0;
};

// Gives each listed tool of `service` its engine name, outside the lock. A tool without a name, or whose engine
// name another of the listed tools took first, is left out; each tool offered under another name than its own,
// or left out, is logged.
std::vector<NamedTool> NameTools(ToolFaultLog& faults, const std::string& service, std::vector<Tool>& tools) {
  std::vector<NamedTool> named;
  named.reserve(tools.size());
  std::unordered_map<std::string, std::size_t> taken;  // engine name to its entry in `named`
  taken.reserve(tools.size());
  for (std::size_t listed_at = 0; listed_at < tools.size(); ++listed_at) {
    Tool& tool = tools[listed_at];
    std::optional<std::string> engine_name = McpEngineToolName(service, tool.name);
    if (!engine_name) {
      if (auto* log = faults.Next()) {
        log->warn("MCP tool without a name of server '{}' skipped", PrintablePeerText(service));
      }
      continue;
    }
    const auto [slot, fresh] = taken.try_emplace(*engine_name, named.size());
    if (!fresh) {
      // The same name listed twice stands for one tool, the later entry winning; two names that end up as one
      // engine name would send one tool's calls to the other.
      if (named[slot->second].tool.name == tool.name) {
        named[slot->second].tool = std::move(tool);
      } else if (auto* log = faults.Next()) {
        log->warn("MCP tool '{}' of server '{}' would be offered as '{}', taken by another of its tools; skipped",
                  PrintablePeerText(tool.name), PrintablePeerText(service), *engine_name);
      }
      continue;
    }
    if (*engine_name != MCPToolManager::MakeQualifiedName(service, tool.name)) {
      if (auto* log = faults.Next()) {
        log->warn("MCP tool '{}' of server '{}' is offered as '{}': model services take only names of 1 to 64 "
                  "letters, digits, '_' and '-'",
                  PrintablePeerText(tool.name), PrintablePeerText(service), *engine_name);
      }
    }
    named.push_back(NamedTool{std::move(*engine_name), std::move(tool), listed_at});
  }
  return named;
}

// Bounds what each named tool declares, outside the lock: its title and description are cut, and a tool whose
// schema is too large or not an object is marked refused, its schema let go and the refusal logged.
void BoundDeclarations(ToolFaultLog& faults, const std::string& service, std::vector<NamedTool>& tools) {
  for (NamedTool& named : tools) {
    Tool& tool = named.tool;
    CutMcpDeclarationText(tool.title, kMaxMcpToolTitleBytes);
    CutMcpDeclarationText(tool.description, kMaxMcpToolDescriptionBytes);
    // No schema at all stands for one that takes no arguments.
    if (tool.input_schema.is_null()) tool.input_schema = nlohmann::json::object();
    named.schema_bytes = JsonTextSize(tool.input_schema, nlohmann::json::error_handler_t::replace);
    if (tool.input_schema.is_object() && named.schema_bytes <= kMaxMcpToolSchemaBytes) continue;
    named.refused = true;
    if (auto* log = faults.Next()) {
      const std::string text = JsonText(tool.input_schema, nlohmann::json::error_handler_t::replace);
      log->warn("MCP tool '{}' of server '{}' is not offered: its input schema is not a JSON object of at most {} "
                "bytes: {}",
                PrintablePeerText(tool.name), PrintablePeerText(service), kMaxMcpToolSchemaBytes,
                PrintablePeerText(text, kShownSchemaBytes));
    }
    tool.input_schema = nullptr;
  }
}

// Under the state's lock: forgets the tools of `name` that `tools` (its new listing) does not hold, keeping their
// engine names for the service's next publication to withdraw.
void ForgetUnlistedToolsLocked(State& state, const std::string& name, const std::vector<NamedTool>& tools) {
  std::unordered_set<std::string_view> listed;
  listed.reserve(tools.size());
  for (const NamedTool& tool : tools) listed.insert(tool.engine_name);
  std::vector<std::string> gone;
  for (const auto& [engine_name, service] : state.tool_servers) {
    if (service == name && !listed.contains(engine_name)) gone.push_back(engine_name);
  }
  std::vector<std::string>& unlisted = state.unlisted[name];
  for (std::string& engine_name : gone) {
    state.tool_servers.erase(engine_name);
    state.tool_remote_names.erase(engine_name);
    state.tool_metadata.erase(engine_name);
    unlisted.push_back(std::move(engine_name));
  }
}

// Under the state's lock: records what discovery learnt, moving the tools' texts and schemas out of `tools`. A tool
// whose engine name already answers for a service of another owner keeps answering there.
void StoreToolsLocked(State& state, const std::string& name, const std::string& owner, std::vector<NamedTool>& tools) {
  ForgetUnlistedToolsLocked(state, name, tools);
  state.tool_servers.reserve(state.tool_servers.size() + tools.size());
  state.tool_remote_names.reserve(state.tool_remote_names.size() + tools.size());
  state.tool_metadata.reserve(state.tool_metadata.size() + tools.size());
  for (auto& [qualified, tool, listed_at, schema_bytes, refused] : tools) {
    const auto current = state.tool_servers.find(qualified);
    if (current != state.tool_servers.end() && current->second != name) {
      const auto other_owner = state.owners.find(current->second);
      if (other_owner != state.owners.end() && other_owner->second != owner) {
        if (state.logger) {
          state.logger->warn("MCP tool '{}' of server '{}' is already provided by server '{}'; skipped",
                             PrintablePeerText(qualified), PrintablePeerText(name), PrintablePeerText(current->second));
        }
        continue;
      }
    }
    state.tool_servers[qualified] = name;
    state.tool_remote_names[qualified] = std::move(tool.name);
    state.tool_metadata[qualified] = MCPToolManager::ToolMeta{std::move(tool.title), std::move(tool.description),
                                                              std::move(tool.input_schema), schema_bytes, listed_at,
                                                              refused};
  }
  state.owners[name] = owner;
}

// The named, bounded tools of a listing.
std::vector<NamedTool> DeclareTools(const State& state, const std::string& service, std::vector<Tool>& tools) {
  ToolFaultLog faults(state, service);
  std::vector<NamedTool> named = NameTools(faults, service, tools);
  BoundDeclarations(faults, service, named);
  return named;
}

std::shared_ptr<MCPClient> StartStdioClient(const std::shared_ptr<spdlog::logger>& logger,
                                            const MCPStdioConfig& config, const ITransport::CancelFunction& cancel) {
  auto transport = std::make_unique<StdioTransport>(config.command, config.args, config.env, config.timeout, logger);
  if (!transport->Start()) {
    throw std::runtime_error("Failed to start stdio MCP server process: " + PrintablePeerText(config.command));
  }
  auto client = std::make_shared<MCPClient>(std::move(transport), logger);
  if (logger) logger->info("MCPClient initialized (transport alive={})", client->transport()->IsAlive());
  if (!client->Initialize(cancel)) {
    throw std::runtime_error("MCP initialize handshake failed for stdio server '" + PrintablePeerText(config.name) +
                             "'");
  }
  return client;
}

std::vector<std::string> ToolHeaders(const ToolRegistry::ToolContext& context) {
  std::vector<std::string> headers;
  if (!context.session_id.empty()) headers.push_back("X-SESSION-ID: " + context.session_id);
  if (!context.conversation_id.empty()) headers.push_back("X-CONVERSATION-ID: " + context.conversation_id);
  if (!context.tool_call_id.empty()) headers.push_back("X-TOOL-CALL-ID: " + context.tool_call_id);
  return headers;
}

// What a call needs to reach its tool, resolved under the state's lock.
struct Resolved {
  std::string service;
  std::string remote_name;
  std::shared_ptr<MCPClient> client;      // ready to use
  std::shared_ptr<PendingStart> waiting;  // another call of the session is starting its server
  std::shared_ptr<PendingStart> start;    // this call starts the session's server, with `config`
  MCPStdioConfig config;
};

Resolved ResolveLocked(State& state, const std::string& engine_name, const std::string& session_id) {
  Resolved resolved;
  const auto server = state.tool_servers.find(engine_name);
  if (state.closed || server == state.tool_servers.end()) {
    throw std::runtime_error("Unknown MCP tool: " + PrintablePeerText(engine_name));
  }
  resolved.service = server->second;
  const auto remote = state.tool_remote_names.find(engine_name);
  if (remote == state.tool_remote_names.end()) {
    throw std::runtime_error("Missing original name for MCP tool: " + PrintablePeerText(engine_name));
  }
  resolved.remote_name = remote->second;

  const auto stdio = state.stdio_configs.find(resolved.service);
  if (stdio == state.stdio_configs.end()) {
    const auto client = state.clients.find(resolved.service);
    if (client == state.clients.end()) {
      throw std::runtime_error("MCP client not found for server: " + PrintablePeerText(resolved.service));
    }
    resolved.client = client->second;
    return resolved;
  }
  if (session_id.empty()) {
    throw std::runtime_error("Session id is required for stdio MCP tool: " + PrintablePeerText(engine_name));
  }
  const ClientMap& sessions = state.session_clients[resolved.service];
  if (const auto existing = sessions.find(session_id); existing != sessions.end()) {
    resolved.client = existing->second;
    return resolved;
  }
  std::shared_ptr<PendingStart>& pending = state.pending_starts[resolved.service][session_id];
  if (pending) {
    resolved.waiting = pending;
  } else {
    pending = std::make_shared<PendingStart>();
    resolved.start = pending;
    resolved.config = stdio->second;
  }
  return resolved;
}

// Under the state's lock (held by `lock`): waits, without holding it, until the start that another call of the
// session runs has ended. A call whose own turn is stopped stops waiting.
std::shared_ptr<MCPClient> AwaitStart(State& state, std::unique_lock<std::mutex>& lock,
                                      const std::shared_ptr<PendingStart>& start,
                                      const ITransport::CancelFunction& cancel) {
  while (!start->done) {
    if (cancel && cancel()) throw std::runtime_error(kCancelled);
    state.start_done.wait_for(lock, kStartWaitSlice);
  }
  if (!start->client) throw std::runtime_error(start->error);
  return start->client;
}

// Starts the session's server and runs its handshake without the state's lock, then publishes the client,
// unless the session, the service or the manager went away meanwhile.
std::shared_ptr<MCPClient> RunStart(State& state, const Resolved& resolved, const std::string& session_id,
                                    const ITransport::CancelFunction& cancel) {
  const std::shared_ptr<PendingStart>& start = resolved.start;
  const ITransport::CancelFunction give_up = [start, cancel] { return start->abandoned || (cancel && cancel()); };
  std::shared_ptr<MCPClient> client;
  std::string error;
  try {
    client = StartStdioClient(state.logger, resolved.config, give_up);
  } catch (const std::exception& e) {
    error = give_up() ? kCancelled : e.what();
  }

  std::shared_ptr<MCPClient> discarded;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (const auto service = state.pending_starts.find(resolved.service); service != state.pending_starts.end()) {
      const auto entry = service->second.find(session_id);
      if (entry != service->second.end() && entry->second == start) service->second.erase(entry);
    }
    if (client && (start->abandoned || state.closed)) {
      discarded = std::exchange(client, nullptr);
      error = kCancelled;
    }
    if (client) {
      const auto stored = state.server_instructions.find(resolved.service);
      if (stored != state.server_instructions.end() && client->instructions() != stored->second && state.logger) {
        state.logger->warn(
            "MCP stdio server '{}' returned different instructions for session '{}'; keeping the "
            "discovery-handshake instructions",
            PrintablePeerText(resolved.service), PrintablePeerText(session_id));
      }
      state.session_clients[resolved.service][session_id] = client;
    }
    start->done = true;
    start->client = client;
    start->error = error;
  }
  state.start_done.notify_all();
  discarded.reset();  // ends its process, outside the lock
  if (!client) throw std::runtime_error(error);
  return client;
}

// `on_text_delta` is shared by all the tools of a service (may be null or empty).
ToolRegistry::ToolHandler MakeToolHandler(std::weak_ptr<State> weak_state, std::string engine_name,
                                          std::shared_ptr<const MCPToolManager::TextDeltaCallback> on_text_delta) {
  return [weak_state = std::move(weak_state), engine_name = std::move(engine_name),
          on_text_delta = std::move(on_text_delta)](const ToolRegistry::ToolContext& context,
                                                    const nlohmann::json& arguments) {
    ITransport::ProgressFunction progress;
    if (on_text_delta && *on_text_delta) {
      progress = [on_text_delta, tool_call_id = context.tool_call_id, session_id = context.session_id,
                  conversation_id = context.conversation_id](const nlohmann::json& delta) {
        (*on_text_delta)(nlohmann::json{{"tool_call_id", tool_call_id},
                                     {"sessionId", session_id},
                                     {"conversation_id", conversation_id},
                                     {"delta", delta}});
      };
    }
    const bool streaming = static_cast<bool>(progress);
    const std::vector<std::string> headers = ToolHeaders(context);
    const ITransport::CancelFunction cancel = context.is_cancelled;

    const std::shared_ptr<State> state = weak_state.lock();
    if (!state) throw std::runtime_error("Unknown MCP tool: " + PrintablePeerText(engine_name));
    Resolved resolved;
    {
      std::unique_lock<std::mutex> lock(state->lock);
      resolved = ResolveLocked(*state, engine_name, context.session_id);
      if (resolved.waiting) resolved.client = AwaitStart(*state, lock, resolved.waiting, cancel);
    }
    // A server that is slow to start, or never answers its handshake, holds up only the calls of its session.
    if (resolved.start) resolved.client = RunStart(*state, resolved, context.session_id, cancel);
    if (state->logger) {
      state->logger->debug("Executing MCP tool '{}' (server: '{}', original: '{}', streaming={})",
                           PrintablePeerText(engine_name), PrintablePeerText(resolved.service),
                           PrintablePeerText(resolved.remote_name), streaming);
    }
    const MCPResponse response = resolved.client->CallTool(resolved.remote_name, arguments, headers, progress, cancel);
    if (!response.error.empty()) throw std::runtime_error("MCP tool error: " + response.error);
    return ToolRegistry::ToolResult{ToolResultContent{TextBlock{response.result.dump()}}};
  };
}

}  // namespace

MCPToolManager::MCPToolManager(std::shared_ptr<spdlog::logger> logger)
    : state_(std::make_shared<State>(std::move(logger))) {
  if (state_->logger) state_->logger->info("MCPToolManager initialized");
}

MCPToolManager::~MCPToolManager() {
  ClientMap clients;
  std::unordered_map<std::string, ClientMap> session_clients;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->closed = true;
    clients.swap(state_->clients);
    session_clients.swap(state_->session_clients);
    for (auto& [service, starts] : state_->pending_starts) Abandon(starts);
    state_->pending_starts.clear();
  }
  // Ended here, outside the lock.
  std::vector<std::shared_ptr<MCPClient>> stdio;
  for (auto& [service, sessions] : session_clients) {
    for (auto& [session, client] : sessions) stdio.push_back(std::move(client));
  }
  CloseAll(stdio);
}

std::string MCPToolManager::MakeQualifiedName(const std::string& service, const std::string& tool) {
  return "mcp__" + service + "__" + tool;
}

void MCPToolManager::DiscoverHttpService(const MCPHttpConfig& config, const std::string& owner,
                                         const ITransport::CancelFunction& cancel) {
  State& state = *state_;
  if (config.name.empty() || config.url.empty()) {
    if (state.logger) state.logger->warn("Skipping MCP server with empty name or URL");
    return;
  }
  RequireOwner(state, config.name, owner);
  if (state.logger) {
    state.logger->info("Discovering tools from MCP server '{}' at {}", PrintablePeerText(config.name),
                       PrintablePeerText(config.url, kShownPeerMessageBytes));
  }
  std::shared_ptr<MCPClient> replaced;
  try {
    auto client = std::make_shared<MCPClient>(
        std::make_unique<HttpTransport>(config.url, config.auth_token, config.timeout, state.logger), state.logger);
    if (state.logger) state.logger->info("MCPClient initialized (transport alive={})", client->transport()->IsAlive());
    if (!client->Initialize(cancel)) {
      throw std::runtime_error("MCP initialize handshake failed for server '" + PrintablePeerText(config.name) + "'");
    }
    std::vector<Tool> tools;
    if (client->has_tools()) {
      tools = client->ListTools(cancel);
    } else if (state.logger) {
      state.logger->info("MCP server '{}' does not advertise tools capability, skipping tool discovery",
                         PrintablePeerText(config.name));
    }
    std::vector<NamedTool> named = DeclareTools(state, config.name, tools);
    {
      std::lock_guard<std::mutex> guard(state.lock);
      RequireOwnerLocked(state, config.name, owner);
      state.server_instructions[config.name] = client->instructions();
      std::shared_ptr<MCPClient>& slot = state.clients[config.name];
      replaced = std::exchange(slot, client);
      StoreToolsLocked(state, config.name, owner, named);
    }
    if (!named.empty() && state.logger) {
      state.logger->info("Discovered {} tools from server '{}'", named.size(), PrintablePeerText(config.name));
    }
  } catch (const std::exception& e) {
    if (state.logger) {
      state.logger->error("Failed to discover tools from '{}': {}", PrintablePeerText(config.name),
                          PrintablePeerText(e.what(), kShownPeerMessageBytes));
    }
    throw;
  }
}

void MCPToolManager::DiscoverService(const McpServiceDescription& description, const std::string& owner,
                                     const ITransport::CancelFunction& cancel) {
  if (description.type == "stdio") {
    DiscoverStdioService(description.stdio, owner, cancel);
  } else {
    DiscoverHttpService(description.http, owner, cancel);
  }
}

void MCPToolManager::DiscoverStdioService(const MCPStdioConfig& config, const std::string& owner,
                                          const ITransport::CancelFunction& cancel) {
  State& state = *state_;
  if (config.name.empty() || config.command.empty()) {
    if (state.logger) state.logger->warn("Skipping stdio MCP server with empty name or command");
    return;
  }
  RequireOwner(state, config.name, owner);
  if (state.logger) {
    state.logger->info("Discovering tools from stdio MCP server '{}' (command: '{}')", PrintablePeerText(config.name),
                       PrintablePeerText(config.command, kShownPeerMessageBytes));
  }
  try {
    // Tool calls never use this process: each session starts its own, so this one ends with the discovery.
    const std::shared_ptr<MCPClient> client = CreateStdioClient(config, cancel);
    std::vector<Tool> tools;
    if (client->has_tools()) {
      tools = client->ListTools(cancel);
    } else if (state.logger) {
      state.logger->info("MCP stdio server '{}' does not advertise tools capability, skipping",
                         PrintablePeerText(config.name));
    }
    std::vector<NamedTool> named = DeclareTools(state, config.name, tools);
    {
      std::lock_guard<std::mutex> guard(state.lock);
      RequireOwnerLocked(state, config.name, owner);
      state.server_instructions[config.name] = client->instructions();
      state.stdio_configs[config.name] = config;
      StoreToolsLocked(state, config.name, owner, named);
    }
    if (!named.empty() && state.logger) {
      state.logger->info("Discovered {} tools from stdio server '{}'", named.size(), PrintablePeerText(config.name));
    }
  } catch (const std::exception& e) {
    if (state.logger) {
      state.logger->error("Failed to discover tools from stdio server '{}': {}", PrintablePeerText(config.name),
                          PrintablePeerText(e.what(), kShownPeerMessageBytes));
    }
    throw;
  }
}

std::shared_ptr<MCPClient> MCPToolManager::CreateStdioClient(const MCPStdioConfig& config,
                                                             const ITransport::CancelFunction& cancel) {
  return StartStdioClient(state_->logger, config, cancel);
}

void MCPToolManager::RegisterServiceInto(ToolRegistry& registry, const std::string& name,
                                         TextDeltaCallback on_text_delta, bool deferred, const std::string& owner) {
  Publication publication = Prepare(name, std::move(on_text_delta), deferred, owner);
  Publish(registry, publication);
}

MCPToolManager::Publication MCPToolManager::Prepare(const std::string& name, TextDeltaCallback on_text_delta,
                                                    bool deferred, const std::string& owner) {
  State& state = *state_;
  Publication publication;
  publication.name = name;
  publication.deferred = deferred;
  std::vector<std::pair<std::string, ToolMeta>> tools;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    RequireOwnerLocked(state, name, owner);
    if (const auto found = state.server_instructions.find(name); found != state.server_instructions.end()) {
      publication.instructions = found->second;
    }
    for (const auto& [engine_name, service] : state.tool_servers) {
      if (service == name) tools.emplace_back(engine_name, state.tool_metadata[engine_name]);
    }
    state.registrations[name] = State::Registration{on_text_delta, deferred};
    if (const auto unlisted = state.unlisted.find(name); unlisted != state.unlisted.end()) {
      publication.withdrawn = std::move(unlisted->second);
      state.unlisted.erase(unlisted);
    }
  }
  // The listing's order decides which tools a full budget leaves out.
  std::sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) {
    return a.second.listed_at != b.second.listed_at ? a.second.listed_at < b.second.listed_at : a.first < b.first;
  });
  std::vector<std::size_t> bytes(tools.size(), 0);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& [engine_name, meta] = tools[i];
    if (!meta.refused) bytes[i] = McpDeclarationBytes(engine_name, meta.title, meta.description, meta.schema_bytes, deferred);
  }

  // The service's share, and which tools it takes, are settled under the lock, so that services registered at once
  // cannot together take more than all of them may.
  std::vector<bool> offered(tools.size(), false);
  std::size_t share = kMaxMcpServiceDeclarationBytes;
  std::size_t over_budget = 0;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    std::size_t others = 0;
    for (const auto& [service, used] : state.offered_bytes) {
      if (service != name) others += used;
    }
    share = std::min(share, kMaxMcpDeclarationBytes - std::min(kMaxMcpDeclarationBytes, others));
    std::size_t used = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      if (tools[i].second.refused) continue;
      if (bytes[i] <= share - used) {
        used += bytes[i];
        offered[i] = true;
      } else {
        ++over_budget;
      }
    }
    state.offered_bytes[name] = used;
  }

  publication.tools.Reserve(tools.size());
  const auto shared_delta = std::make_shared<const TextDeltaCallback>(std::move(on_text_delta));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    auto& [engine_name, meta] = tools[i];
    if (!offered[i]) {
      publication.withdrawn.push_back(std::move(engine_name));
      continue;
    }
    ToolRegistry::ToolHandler handler = MakeToolHandler(state_, engine_name, shared_delta);
    publication.tools.Add(ToolRegistry::ToolSchema{std::move(engine_name), std::move(meta.title),
                                                   std::move(meta.description), std::move(meta.input_schema),
                                                   /*user_response=*/false, deferred, kMcpResultSizeLimit},
                          std::move(handler));
  }
  if (over_budget > 0 && state.logger) {
    if (share < kMaxMcpServiceDeclarationBytes) {
      state.logger->warn("MCP server '{}': {} of its tools are not offered: with them the tools of all MCP services "
                         "would add more than {} bytes to every request",
                         PrintablePeerText(name), over_budget, kMaxMcpDeclarationBytes);
    } else {
      state.logger->warn("MCP server '{}': {} of its tools are not offered: with them its tools would add more than "
                         "{} bytes to every request",
                         PrintablePeerText(name), over_budget, kMaxMcpServiceDeclarationBytes);
    }
  }
  return publication;
}

void MCPToolManager::Publish(ToolRegistry& registry, Publication& publication) {
  const std::size_t count = publication.tools.size();
  registry.UnregisterTools(publication.withdrawn);
  registry.RegisterExternalTools(publication.tools);
  if (!publication.instructions.empty()) {
    registry.RegisterMcpServerInstructions(publication.name, publication.instructions);
  } else {
    registry.UnregisterMcpServerInstructions(publication.name);
  }
  if (state_->logger) {
    state_->logger->info("Registered {} MCP tools from server '{}' into ToolRegistry (deferred={})", count,
                         PrintablePeerText(publication.name), publication.deferred);
  }
}

bool MCPToolManager::UnregisterServer(ToolRegistry& registry, const std::string& name, const std::string& owner) {
  if (name.empty()) return true;
  State& state = *state_;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    const auto held = state.owners.find(name);
    if (held != state.owners.end() && held->second != owner) {
      if (state.logger) {
        state.logger->warn("MCP service '{}' belongs to '{}'; not unregistered for '{}'", PrintablePeerText(name),
                           PrintablePeerText(held->second), PrintablePeerText(owner));
      }
      return false;
    }
  }

  ClientMap released_sessions;
  std::shared_ptr<MCPClient> released_client;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& [engine_name, service] : state.tool_servers) {
      if (service == name) names.push_back(engine_name);
    }
    for (const std::string& engine_name : names) {
      state.tool_servers.erase(engine_name);
      state.tool_remote_names.erase(engine_name);
      state.tool_metadata.erase(engine_name);
    }
    if (const auto client = state.clients.find(name); client != state.clients.end()) {
      released_client = std::move(client->second);
      state.clients.erase(client);
    }
    state.stdio_configs.erase(name);
    if (const auto sessions = state.session_clients.find(name); sessions != state.session_clients.end()) {
      released_sessions.swap(sessions->second);
      state.session_clients.erase(sessions);
    }
    if (const auto starts = state.pending_starts.find(name); starts != state.pending_starts.end()) {
      Abandon(starts->second);
      state.pending_starts.erase(starts);
    }
    state.server_instructions.erase(name);
    state.owners.erase(name);
    state.registrations.erase(name);
    state.offered_bytes.erase(name);
    state.unlisted.erase(name);
  }
  // Exactly this service's tools: a service named "<name>__x" shares the name prefix but keeps its tools.
  registry.UnregisterTools(names);
  registry.UnregisterMcpServerInstructions(name);
  const std::size_t removed = names.size();
  // Ended outside the lock: ending a server process may take a few seconds.
  std::vector<std::shared_ptr<MCPClient>> stdio;
  for (auto& [session, client] : released_sessions) stdio.push_back(std::move(client));
  CloseAll(stdio);
  released_sessions.clear();
  released_client.reset();
  if (state.logger) {
    state.logger->info("Unregistered MCP server '{}' ({} tools removed)", PrintablePeerText(name), removed);
  }
  return true;
}

void MCPToolManager::RemoveSession(const std::string& session_id) {
  if (session_id.empty()) return;
  State& state = *state_;
  std::vector<std::shared_ptr<MCPClient>> taken;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& [service, sessions] : state.session_clients) {
      const auto found = sessions.find(session_id);
      if (found == sessions.end()) continue;
      taken.push_back(std::move(found->second));
      sessions.erase(found);
    }
    // A start still running ends its own process once it sees this, within a poll slice.
    for (auto& [service, starts] : state.pending_starts) {
      const auto found = starts.find(session_id);
      if (found == starts.end()) continue;
      found->second->abandoned = true;
      starts.erase(found);
    }
  }
  const std::size_t count = taken.size();
  CloseAll(taken);
  taken.clear();
  if (state.logger) {
    state.logger->info("Removed {} stdio MCP client(s) for session '{}'", count, PrintablePeerText(session_id));
  }
}

std::optional<std::string> MCPToolManager::ServiceOwner(const std::string& name) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  const auto found = state_->owners.find(name);
  if (found == state_->owners.end()) return std::nullopt;
  return found->second;
}

std::size_t MCPToolManager::SessionClientCount() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  std::size_t count = 0;
  for (const auto& [service, sessions] : state_->session_clients) count += sessions.size();
  return count;
}

}  // namespace borvik
