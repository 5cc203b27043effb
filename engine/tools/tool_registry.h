#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/content_block.h"
#include "tools/approval_decision.h"
#include "tools/session_process_scopes.h"
#include "tools/skill_listing.h"

namespace borvik {

class AutomationScheduler;
class FileReadState;
class ProviderRegistry;
class SessionManager;
struct AgentEvent;

// The engine's table of tools, shared by every agent loop, sub-agent and the MCP layer. Besides the tools it
// keeps the usage instructions of MCP servers, the skill listing, the automation scheduler, the engine
// identifier and the extra program directories of shell commands.
class ToolRegistry {
 public:
  struct ToolSchema {
    std::string name;
    std::string title;  // empty for built-in tools
    std::string description;
    nlohmann::json parameters;
    bool user_response = false;  // answered by the user; the handler never runs
    bool deferred = false;       // reached only through ToolSearch and DeferExecuteTool
    int32_t result_size_limit = 50000;  // -1: results are never moved out to a file
  };

  struct ToolResult {
    ToolResultContent content;
  };

  // What a handler gets for one call. Every member may be empty; each tool says what it does then.
  struct ToolContext {
    std::string agent_id;  // the main agent loop leaves it empty
    std::string session_id;
    std::string conversation_id;
    std::string working_dir;
    std::function<bool()> is_cancelled;
    std::string model;  // qualified model name of the answering turn
    std::string tool_call_id;
    std::shared_ptr<FileReadState> file_read_state;
    std::function<ApprovalDecision(const std::string& description, const std::string& tool_call_id)>
        approval_callback;
    std::function<std::string(const std::string& tool_name, const std::string& tool_call_id)>
        user_input_callback;
    std::shared_ptr<SessionManager> session_manager;
    std::shared_ptr<ToolRegistry> tool_registry;
    std::shared_ptr<ProviderRegistry> provider_registry;
    std::shared_ptr<spdlog::logger> logger;
    std::function<void(AgentEvent)> emit_event;
    // Write and Edit: the real file (links resolved) that the risk gate graded for this call; the tool changes
    // that file and no other. Empty when the handler runs without the gate.
    std::filesystem::path graded_write_target;
  };

  // Handlers are copied out before they run, so they must be copyable and safe on several threads at once.
  // Failure is an exception whose message is the text the model sees.
  using ToolHandler = std::function<ToolResult(const ToolContext&, const nlohmann::json&)>;

  // Both set when the tool was found, both empty otherwise.
  struct ToolLookupResult {
    std::optional<ToolHandler> handler;
    std::optional<ToolSchema> schema;
  };

 private:
  struct Entry {
    ToolSchema schema;
    ToolHandler handler;
    bool external = false;
  };
  using EntryList = std::list<Entry>;
  using EntryIndex = std::unordered_map<std::string, EntryList::iterator>;

 public:
  // External tools made ready for RegisterExternalTools without any lock: their entries and their index entries
  // are allocated here, so publishing them only links them in. What they replace when published is kept here
  // too, to be destroyed with the batch, after the lock is released.
  class ExternalToolBatch {
   public:
    // Makes room for `count` tools in all.
    void Reserve(std::size_t count) { index_.reserve(count); }
    // Adds a tool; of two of the same name the later one is kept, in its place.
    void Add(ToolSchema schema, ToolHandler handler);
    std::size_t size() const { return entries_.size(); }

   private:
    friend class ToolRegistry;
    EntryList entries_;  // in registration order
    EntryIndex index_;   // every entry of `entries_` under its name
    EntryList retired_;  // entries replaced within the batch or, once published, in the registry
  };

  struct SkillCatalogSnapshot {
    std::string text;
  };

  struct McpInstructionsSnapshot {
    std::string text;
  };

  ToolRegistry(std::shared_ptr<spdlog::logger> logger, std::filesystem::path base_dir,
               std::shared_ptr<SkillListing> skill_listing, std::string identifier);
  ToolRegistry(const ToolRegistry&) = delete;
  ToolRegistry& operator=(const ToolRegistry&) = delete;

  // Adds or replaces a tool (empty title); a replaced name moves to the end of the list.
  void register_tool(const std::string& name, const std::string& description, nlohmann::json parameters,
                     ToolHandler handler, bool user_response = false, bool deferred = false,
                     int32_t result_size_limit = 50000);
  // As register_tool, keeping the title and marking the tool as external (an MCP tool).
  void RegisterExternalTool(const std::string& name, const std::string& title, const std::string& description,
                            nlohmann::json parameters, ToolHandler handler, bool user_response, bool deferred,
                            int32_t result_size_limit);
  // Publishes a batch of external tools in one step, as RegisterExternalTool would one by one (the batch's order
  // is their registration order). The lock is held only to link the prepared entries in, in time linear in the
  // batch however many tools are registered already, and nothing is allocated or destroyed under it but, at
  // times, the index's bucket array. `batch` is left holding what was replaced. Logs nothing per tool; the
  // caller reports the batch.
  void RegisterExternalTools(ExternalToolBatch& batch);
  // Removes every tool whose name starts with `prefix`; an empty prefix removes nothing.
  std::size_t UnregisterToolsByPrefix(const std::string& prefix);
  // Removes exactly the named tools (names not registered are passed over); returns how many were removed.
  std::size_t UnregisterTools(const std::vector<std::string>& names);
  bool IsExternalTool(const std::string& name) const;
  // How many tools are registered, deferred and external ones included.
  std::size_t tool_count() const;

  void SetAutomationScheduler(std::shared_ptr<AutomationScheduler> scheduler);

  SkillCatalogSnapshot GetSkillCatalogSnapshot();
  void RegisterMcpServerInstructions(const std::string& server, const std::string& instructions);
  void UnregisterMcpServerInstructions(const std::string& server);
  McpInstructionsSnapshot GetMcpInstructionsSnapshot() const;

  // The tool of exactly that name, else the first registered whose name matches it without regard to ASCII case;
  // returns copies that stay valid when the tool is removed meanwhile.
  ToolLookupResult GetToolDefinition(const std::string& name) const;
  // The non-deferred tools in registration order, ToolSearch's description rendered afresh. `version`, when given,
  // receives the schemas_version() they were read at.
  std::vector<ToolSchema> GetToolSchemas(uint64_t* version = nullptr);
  // Changes whenever a tool is added, replaced or removed, so that what is made from the schemas (a tool pool's
  // selection and rendering) can be kept until then.
  uint64_t schemas_version() const;
  std::vector<ToolSchema> GetDeferredToolSchemas() const;

  // The single gate of every tool call: lookup, deferred check, validation, risk gate and approval, then the
  // user's answer or the handler. Every failure is an exception whose message the model sees.
  ToolResult ExecuteTool(const ToolContext& context, const std::string& name, const nlohmann::json& arguments,
                         bool allow_deferred = false);

  std::vector<std::string> GetExtraPathDirs() const;
  void SetExtraPathDirs(std::vector<std::string> dirs);

  // A session whose one run has ended (a sub-agent's, an automation run's) is announced here, so that what was kept
  // for it, such as the processes of stdio MCP services, is let go at once rather than at shut-down; a later use of
  // the session starts afresh. What its tools' programs left running is ended here too, callback or not.
  void SetSessionEndedCallback(std::function<void(const std::string& session_id)> callback);
  void NotifySessionEnded(const std::string& session_id) const;

  // The process scopes of this context's sessions: tools start their children in them, and the agent and the
  // context end them.
  SessionProcessScopes& session_processes() const { return session_processes_; }

  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  const std::filesystem::path& base_dir() const { return base_dir_; }
  const std::string& identifier() const { return identifier_; }
  std::shared_ptr<SkillListing> skill_listing() const { return skill_listing_; }
  std::shared_ptr<AutomationScheduler> automation_scheduler() const { return automation_scheduler_; }

 private:
  // The caller holds `mutex_`. Links the entries of `added` in at the end, in their order; an entry of a name
  // already registered replaces it, and the replaced entries go to `retired`, to be destroyed after the lock is
  // released. Constant time per entry.
  void LinkLocked(EntryList added, EntryList& retired);
  // The caller holds `mutex_`; the removed entries go to `retired`.
  std::size_t RemoveToolsLocked(const std::vector<std::string>& names, EntryList& retired);

  std::shared_ptr<spdlog::logger> logger_;
  std::filesystem::path base_dir_;
  std::string identifier_;

  mutable std::mutex mutex_;  // guards the four members below
  EntryList tools_;             // in registration order
  EntryIndex by_name_;          // every entry of `tools_` under its name
  uint64_t schemas_version_ = 0;
  std::unordered_map<std::string, std::string> mcp_instructions_;

  std::shared_ptr<SkillListing> skill_listing_;
  std::shared_ptr<AutomationScheduler> automation_scheduler_;

  mutable std::mutex path_mutex_;
  std::vector<std::string> extra_path_dirs_;

  mutable std::mutex session_ended_mutex_;
  std::function<void(const std::string&)> session_ended_;

  // Guards itself; ending a session's processes changes nothing a reader of the registry sees.
  mutable SessionProcessScopes session_processes_;
};

using ToolHandler = ToolRegistry::ToolHandler;

}  // namespace borvik
