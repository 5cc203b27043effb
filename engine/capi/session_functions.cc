// The C interface's session functions: thin shells over the main Agent and the session store.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agent/agent.h"
#include "base/string_util.h"
#include "borvik.h"
#include "capi/borvik_context.h"
#include "capi/c_boundary.h"
#include "extensions/mcp_tool_manager.h"
#include "model/message.h"
#include "model/session_info.h"
#include "model/session_manager.h"
#include "model/tool_input_preview.h"
#include "model/visible_history.h"

namespace borvik::sdk {

namespace {

// Logged by the functions that test ctx->agent while they hold the context mutex themselves. The
// longer text below belongs to LookUpAgent, which serves the functions that go on without the
// mutex.
constexpr char kAgentMissing[] = "Agent not initialized";
constexpr char kAgentOrSessionsMissing[] = "Agent or session manager not initialized";
constexpr char kDisplayName[] = "Session display name";
// Far above any id a model service gives; the call's whole history is read for it.
constexpr std::size_t kMaxToolCallIdBytes = 4096;

// Builds one element of the "sessions" array that borvik_session_list returns. The strings go in
// as they are stored, so whatever can end up in the title, folder, model or expert id has to be
// checked for UTF-8 before it is stored.
nlohmann::json SessionEntry(const SessionInfo& session) {
  return nlohmann::json{{"sessionId", session.id},         {"displayName", session.title},
                        {"status", session.status},        {"updatedAt", session.updated_at},
                        {"workspaceDir", session.cwd.string()}, {"model", session.model},
                        {"expertId", session.expert_id}};
}

// Only 0 approves and only 2 counts as a timeout. Every other number, such as 1, -1 or 7, becomes
// Denied, so a value this function does not know can never let a tool run.
ApprovalDecision ToApprovalDecision(int32_t decision) {
  if (decision == 0) return ApprovalDecision::Approved;
  if (decision == 2) return ApprovalDecision::Timeout;
  return ApprovalDecision::Denied;
}

// The agent, read under the context mutex for the functions that call it without that mutex; a missing agent is
// logged as the SDK error those functions report.
std::shared_ptr<Agent> LookUpAgent(borvik_context* ctx, const std::shared_ptr<spdlog::logger>& logger) {
  // The copied shared_ptr keeps the agent alive after the lock is gone, even if the context lets
  // go of its own reference in the meantime.
  std::shared_ptr<Agent> agent;
  {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    agent = ctx->agent;
  }
  // A null result is logged here once, so callers only have to turn it into
  // BORVIK_INVALID_ARGUMENT and must not log it again.
  if (!agent) LogSdkError(logger, kAgentOrSessionsMissing);
  return agent;
}

}  // namespace

}  // namespace borvik::sdk

using borvik::sdk::ActiveCalls;
using borvik::sdk::CopyOut;
using borvik::sdk::IsNullOrEmpty;
using borvik::sdk::LogSdkError;
using borvik::sdk::RunAtBoundary;
using borvik::sdk::TextOrEmpty;
using borvik::sdk::ViewOrEmpty;

extern "C" {

int32_t borvik_session_create(borvik_context* ctx, const char* display_name, const char* workspace_dir,
                              char** out_session_id) {
  // This test has to stand outside RunAtBoundary, whose first argument already reads ctx. The name
  // and the folder may be null: both have a fallback further down.
  if (ctx == nullptr || out_session_id == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // The agent shows that start-up has finished, while the session manager is what creates the
    // session below. Either one missing gives the same error.
    if (!ctx->agent || !ctx->session_manager) {
      LogSdkError(ctx->logger, borvik::sdk::kAgentMissing);
      return BORVIK_INVALID_ARGUMENT;
    }
    // Measured before it is copied: a refused name may be of any length.
    borvik::RequireAtMostBytes(borvik::sdk::kDisplayName, ViewOrEmpty(display_name), borvik::kMaxSessionTitleBytes);
    const std::string name = TextOrEmpty(display_name);
    // A stored name that is not UTF-8 would make every later session list fail to serialise.
    if (!borvik::IsValidUtf8(name)) {
      LogSdkError(ctx->logger, "Session display name is not valid UTF-8");
      return BORVIK_INVALID_ARGUMENT;
    }
    // The same holds for the folder, which every listing shows.
    if (!IsNullOrEmpty(workspace_dir) && !borvik::IsValidUtf8(workspace_dir)) {
      LogSdkError(ctx->logger, "Session workspace path is not valid UTF-8");
      return BORVIK_INVALID_ARGUMENT;
    }
    // Without a folder of its own the session works in the context's workspace, so several such
    // sessions share one directory.
    const std::filesystem::path workspace =
        IsNullOrEmpty(workspace_dir) ? ctx->workspace_dir : std::filesystem::path(workspace_dir);
    // With an error_code the call reports failure instead of throwing. The code is tested rather
    // than the return value, because create_directories also returns false when the directory
    // already exists, which is fine here.
    std::error_code error;
    std::filesystem::create_directories(workspace, error);
    if (error) {
      LogSdkError(ctx->logger, "Failed to create session workspace: " + error.message());
      return BORVIK_INVALID_ARGUMENT;
    }
    // The session is created last, once the name has passed and the folder exists, so a refused
    // call leaves no session behind. The caller's pointer is written only after that and stays
    // untouched on failure.
    const borvik::SessionInfo session = ctx->session_manager->CreateSession(name, workspace);
    *out_session_id = CopyOut(session.id);
    return BORVIK_OK;
  });
}

int32_t borvik_session_destroy(borvik_context* ctx, const char* session_id) {
  if (ctx == nullptr || session_id == nullptr) return BORVIK_INVALID_ARGUMENT;
  // Declared before the logger copy and the work below, so it is released after them: the call
  // counts as active until it no longer needs anything from the context.
  ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    // Filled under the mutex and used after it is released. The shared_ptr keeps the manager alive
    // in between, and when there is none the MCP step is skipped.
    std::shared_ptr<borvik::MCPToolManager> mcp;
    {
      std::lock_guard<std::mutex> lock(ctx->mutex);
      if (!ctx->agent) {
        LogSdkError(ctx->logger, borvik::sdk::kAgentMissing);
        return BORVIK_INVALID_ARGUMENT;
      }
      // Programs the session's tools started are expected to end with it, also those that left
      // their process group, while other sessions' programs keep running.
      ctx->agent->DeleteSession(session_id);
      mcp = ctx->mcp_tool_manager;
    }
    // Ending the session's MCP server processes can take seconds (a server that ignores the terminate signal
    // gets its kill only after a grace period): never under the context mutex.
    if (mcp) mcp->RemoveSession(session_id);
    // Ids are the caller's own text, so here and in the other log lines they pass through
    // PrintablePeerText first.
    if (logger) logger->info("Session deleted: {}", borvik::PrintablePeerText(session_id));
    return BORVIK_OK;
  });
}

int32_t borvik_session_rename(borvik_context* ctx, const char* session_id, const char* display_name) {
  // Unlike in borvik_session_create, a null name is refused here. An empty one is passed on to the
  // agent.
  if (ctx == nullptr || session_id == nullptr || display_name == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->agent) {
      LogSdkError(ctx->logger, borvik::sdk::kAgentMissing);
      return BORVIK_INVALID_ARGUMENT;
    }
    // The same limit as at creation, so a rename cannot store a title that borvik_session_create
    // would have refused.
    borvik::RequireAtMostBytes(borvik::sdk::kDisplayName, display_name, borvik::kMaxSessionTitleBytes);
    // Refuses a name that is not valid UTF-8 as an invalid argument.
    ctx->agent->UpdateSessionDisplayName(session_id, display_name);
    if (ctx->logger) ctx->logger->info("Session display name updated: {}", borvik::PrintablePeerText(session_id));
    return BORVIK_OK;
  });
}

int32_t borvik_session_list(borvik_context* ctx, char** out_json) {
  if (ctx == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  // Both codes are BORVIK_ENGINE_ERROR here, yet a missing agent still gives
  // BORVIK_INVALID_ARGUMENT, because the lambda returns that itself.
  return RunAtBoundary(ctx->logger, BORVIK_ENGINE_ERROR, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->agent) {
      LogSdkError(ctx->logger, "Session manager not initialized");
      return BORVIK_INVALID_ARGUMENT;
    }
    // Made an array at once, since a default json value is null: with no sessions the caller gets
    // {"sessions":[]} and not {"sessions":null}.
    nlohmann::json sessions = nlohmann::json::array();
    for (const borvik::SessionInfo& session : ctx->agent->ListUserSessions()) {
      sessions.push_back(borvik::sdk::SessionEntry(session));
    }
    const std::string text = borvik::sdk::ListingJson(nlohmann::json{{"sessions", std::move(sessions)}});
    *out_json = CopyOut(text);
    return BORVIK_OK;
  });
}

namespace {

// The history's lines; with `max_input_bytes`, the long strings of the tool calls' inputs cut to it.
int32_t GetHistory(borvik_context* ctx, const char* session_id, int32_t limit,
                   std::optional<std::size_t> max_input_bytes, char** out_json) {
  // Both history functions end up here, so the pointers are checked once for the two of them.
  if (ctx == nullptr || session_id == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->agent) {
      LogSdkError(ctx->logger, borvik::sdk::kAgentMissing);
      return BORVIK_INVALID_ARGUMENT;
    }
    // The agent is asked for everything (-1) and the limit goes to VisibleHistory instead, so it
    // applies to the visible messages and not to the stored ones.
    const auto history = borvik::VisibleHistory(ctx->agent->GetHistory(session_id, -1), limit);
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& message : history) {
      // Cut before the line is made, so that a written file of tens of megabytes is not copied into it: the
      // history's messages are this call's own.
      const std::vector<nlohmann::json> cuts =
          max_input_bytes ? borvik::CutLongToolInputs(*message, *max_input_bytes) : std::vector<nlohmann::json>();
      // CutLongToolInputs has by now shortened the message itself, so the line is built from the
      // short strings. What was cut is kept in `cuts` and added to the line below; without a byte
      // limit `cuts` is empty.
      nlohmann::json line = message->ToTranscriptJsonl();
      // The transcript file carries the session on every line; the store adds it there, so do the same here.
      if (line.is_object()) line["sessionId"] = session_id;
      borvik::AddInputCuts(line, cuts);
      lines.push_back(std::move(line));
    }
    const std::string text = borvik::sdk::ListingJson(lines);
    *out_json = CopyOut(text);
    return BORVIK_OK;
  });
}

}  // namespace

int32_t borvik_session_get_history(borvik_context* ctx, const char* session_id, int32_t limit, char** out_json) {
  return GetHistory(ctx, session_id, limit, std::nullopt, out_json);
}

int32_t borvik_session_get_history_preview(borvik_context* ctx, const char* session_id, int32_t limit,
                                           int32_t max_input_bytes, char** out_json) {
  // Must come before the cast: -1 as a 64-bit size_t would be 18446744073709551615, a limit that
  // cuts nothing. Zero is refused as well.
  if (max_input_bytes <= 0) return BORVIK_INVALID_ARGUMENT;
  return GetHistory(ctx, session_id, limit, static_cast<std::size_t>(max_input_bytes), out_json);
}

int32_t borvik_session_get_tool_input(borvik_context* ctx, const char* session_id, const char* tool_call_id,
                                      char** out_json) {
  if (ctx == nullptr || session_id == nullptr || tool_call_id == nullptr || out_json == nullptr) {
    return BORVIK_INVALID_ARGUMENT;
  }
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    // Measured before the mutex is taken, so an oversized id neither holds up other calls nor
    // causes the history to be read.
    borvik::RequireAtMostBytes("Tool call id", tool_call_id, borvik::sdk::kMaxToolCallIdBytes);
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->agent) {
      LogSdkError(ctx->logger, borvik::sdk::kAgentMissing);
      return BORVIK_INVALID_ARGUMENT;
    }
    // No cutting here: this returns in full what borvik_session_get_history_preview shortened. A
    // caller can list with a small limit and fetch a single input by its tool call id when it is
    // needed.
    const nlohmann::json inputs =
        borvik::ToolInputsOf(borvik::VisibleHistory(ctx->agent->GetHistory(session_id, -1), 0), tool_call_id);
    // An id that matches no visible tool call is an error rather than an empty result, and
    // out_json is then left unwritten.
    if (inputs.empty()) {
      LogSdkError(ctx->logger, "Unknown tool call: " + borvik::PrintablePeerText(tool_call_id));
      return BORVIK_INVALID_ARGUMENT;
    }
    *out_json = CopyOut(borvik::sdk::ListingJson(inputs));
    return BORVIK_OK;
  });
}

int32_t borvik_session_process_message(borvik_context* ctx, const char* session_id, const char* message,
                                       const char* model, const char* expert_id, const char* role_override,
                                       borvik_agent_response_t* response) {
  // The expert id and the role override are missing from this test because they may be null; they
  // are then passed on as empty text.
  if (ctx == nullptr || session_id == nullptr || message == nullptr || model == nullptr || response == nullptr) {
    return BORVIK_INVALID_ARGUMENT;
  }
  // Shut-down waits for this guard (bounded), so after the look-up nothing of the context itself is touched.
  ActiveCalls::Guard guard(ctx->active_calls, session_id);
  // Copied while the guard is held. The lambda logs through this copy and reaches into the context
  // only in LookUpAgent.
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_INVALID_ARGUMENT, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    // Both are stored with the session and shown by every later listing.
    borvik::RequireAtMostBytes("Model reference", model, borvik::kMaxSessionModelBytes);
    borvik::RequireAtMostBytes("Expert id", ViewOrEmpty(expert_id), borvik::kMaxSessionExpertIdBytes);
    // Checked before the agent is looked up, so a refused model or expert id means the message was
    // never processed.
    if (!borvik::IsValidUtf8(model) || !borvik::IsValidUtf8(TextOrEmpty(expert_id))) {
      LogSdkError(logger, "Model or expert id is not valid UTF-8");
      return BORVIK_INVALID_ARGUMENT;
    }
    // The mutex is held for the look-up only. A message can wait for an approval or a user's
    // answer, and the functions that deliver those take the same mutex: holding it across
    // ProcessSessionMessage would keep the awaited answer from ever arriving.
    const std::shared_ptr<borvik::Agent> agent = borvik::sdk::LookUpAgent(ctx, logger);
    if (!agent) return BORVIK_INVALID_ARGUMENT;
    const std::string id = session_id;
    const borvik::AgentResponse result =
        agent->ProcessSessionMessage(id, message, model, TextOrEmpty(expert_id), TextOrEmpty(role_override));
    // May be null when the run ended without a final message. The caller then gets BORVIK_OK with
    // empty content and stop reason, 0 tokens and no API error.
    const std::shared_ptr<borvik::AssistantMessage>& final_message = result.message;
    response->content = CopyOut(final_message ? final_message->text() : std::string());
    response->session_id = CopyOut(id);
    // The usage can be absent even when there is a message, so 0 may also mean that no count is
    // known.
    response->total_tokens = final_message && final_message->usage ? final_message->usage->total_tokens : 0;
    response->stop_reason = CopyOut(final_message ? final_message->stop_reason : std::string());
    // An API error is reported in this flag while the function still returns BORVIK_OK, so callers
    // have to look at both.
    response->is_api_error = final_message && final_message->is_api_error;
    if (logger) logger->debug("Message processed in session: {}", borvik::PrintablePeerText(id));
    return BORVIK_OK;
  });
}

int32_t borvik_session_stop(borvik_context* ctx, const char* session_id) {
  if (ctx == nullptr || session_id == nullptr) return BORVIK_INVALID_ARGUMENT;
  ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_INVALID_ARGUMENT, BORVIK_ERROR, [&]() -> int32_t {
    const std::shared_ptr<borvik::Agent> agent = borvik::sdk::LookUpAgent(ctx, logger);
    if (!agent) return BORVIK_INVALID_ARGUMENT;
    // With an id only that session is stopped; the overload without arguments, used by
    // borvik_session_stop_all, stops everything.
    agent->Stop(std::string(session_id));
    if (logger) logger->debug("Agent stopped by session id: {}", borvik::PrintablePeerText(session_id));
    return BORVIK_OK;
  });
}

int32_t borvik_session_stop_all(borvik_context* ctx) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    // No lock: a stop must get through while another call holds the context mutex for long. The agent is set
    // once by start-up and only released by shut-down, which no call overlaps.
    const std::shared_ptr<borvik::Agent> agent = ctx->agent;
    // No agent means nothing is running, so this still succeeds, whereas borvik_session_stop
    // reports a missing agent as an error.
    if (agent) agent->Stop();
    if (logger) logger->debug("Agent stop requested for all sessions and all agents");
    return BORVIK_OK;
  });
}

int32_t borvik_session_set_approval(borvik_context* ctx, const char* session_id, const char* tool_call_id,
                                    int32_t decision) {
  if (ctx == nullptr || session_id == nullptr || tool_call_id == nullptr) return BORVIK_INVALID_ARGUMENT;
  ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_INVALID_ARGUMENT, BORVIK_ERROR, [&]() -> int32_t {
    const std::shared_ptr<borvik::Agent> agent = borvik::sdk::LookUpAgent(ctx, logger);
    if (!agent) return BORVIK_INVALID_ARGUMENT;
    // An unknown decision number is not refused but delivered as a denial, and the call returns
    // BORVIK_OK if a request was pending. False means that no request was waiting under these ids.
    if (!agent->SetApprovalResponse(session_id, tool_call_id, borvik::sdk::ToApprovalDecision(decision))) {
      LogSdkError(logger, "No pending approval request for tool_call_id " + borvik::PrintablePeerText(tool_call_id));
      return BORVIK_INVALID_ARGUMENT;
    }
    if (logger) {
      logger->info("Approval response set for session: {}, tool_call_id: {}", borvik::PrintablePeerText(session_id),
                   borvik::PrintablePeerText(tool_call_id));
    }
    return BORVIK_OK;
  });
}

int32_t borvik_session_set_tool_user_response(borvik_context* ctx, const char* session_id, const char* tool_call_id,
                                              const char* response) {
  if (ctx == nullptr || session_id == nullptr || tool_call_id == nullptr || response == nullptr) {
    return BORVIK_INVALID_ARGUMENT;
  }
  ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_INVALID_ARGUMENT, BORVIK_ERROR, [&]() -> int32_t {
    const std::shared_ptr<borvik::Agent> agent = borvik::sdk::LookUpAgent(ctx, logger);
    if (!agent) return BORVIK_INVALID_ARGUMENT;
    // Takes the same route as an approval, with free text in place of a decision. An empty
    // response is passed on as an answer; only null is refused.
    if (!agent->SetToolUserInputResponse(session_id, tool_call_id, response)) {
      LogSdkError(logger,
                  "No pending tool user input request for tool_call_id " + borvik::PrintablePeerText(tool_call_id));
      return BORVIK_INVALID_ARGUMENT;
    }
    if (logger) {
      // Only the ids are logged, not the response, which is the user's own text.
      logger->info("Tool response set for session: {}, tool_call_id: {}", borvik::PrintablePeerText(session_id),
                   borvik::PrintablePeerText(tool_call_id));
    }
    return BORVIK_OK;
  });
}

}  // extern "C"
