#include "agent/agent.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "agent/image_budget.h"
#include "agent/system_prompt.h"
#include "base/json_parse.h"
#include "base/path_limits.h"
#include "base/string_util.h"
#include "base/time_util.h"
#include "model/automation_session_manager.h"
#include "model/session_manager.h"
#include "tools/automation_scheduler.h"
#include "tools/exec_approval_manager.h"
#include "agent/running_subagents.h"
#include "tools/tool_registry.h"
#include "tools/tool_user_response_manager.h"

namespace borvik {

namespace {

constexpr int kMaxImagesPerMessage = 16;

// The id is the caller's: echoed cut short, with its length, and with its control characters escaped.
std::invalid_argument SessionNotFound(const std::string& session_id) {
  return std::invalid_argument("Session not found: " + PrintablePeerText(session_id));
}

// Offers one runtime directory to the search path list: normalised without touching the disk, empty results and
// repeats dropped, the first occurrence kept in place.
void OfferDirectory(const std::filesystem::path& dir, std::vector<std::string>& dirs,
                    std::unordered_set<std::string>& taken) {
  if (dir.empty()) return;
  std::string normal = dir.lexically_normal().string();
  // "/a/b/" and "/a/b" name one directory; keep one spelling so the repeat is recognised.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal.empty() || !taken.insert(normal).second) return;
  dirs.push_back(std::move(normal));
}

template <typename Entry>
void SetRuntimeEntry(std::vector<Entry>& entries, Entry entry) {
  for (Entry& existing : entries) {
    if (existing.managed == entry.managed) {
      existing = std::move(entry);
      return;
    }
  }
  entries.push_back(std::move(entry));
}

// The content blocks of a session message: a JSON array of block objects, each with a "type", or else the text
// itself as one text block. A block object with a member of the wrong kind throws.
std::vector<ContentBlock> ReadMessageBlocks(const std::string& message) {
  std::vector<ContentBlock> blocks;
  const nlohmann::json parsed = ParseJson(message, /*allow_exceptions=*/false);
  if (parsed.is_array() && !parsed.empty()) {
    bool all_blocks = true;
    for (const nlohmann::json& element : parsed) {
      if (!element.is_object() || !element.contains("type")) {
        all_blocks = false;
        break;
      }
    }
    if (all_blocks) {
      for (const nlohmann::json& element : parsed) blocks.push_back(ContentBlockFromJson(element));
    }
  }
  if (blocks.empty()) blocks.push_back(TextBlock{message});
  return blocks;
}

std::string ValidUtf8(std::string text) { return IsValidUtf8(text) ? text : ToValidUtf8(text); }

// The stored user message of a session turn: the prompt text `prompt_text` builds around what `message` holds
// (its text and the files it names), then its images.
std::shared_ptr<UserMessage> BuildSessionUserMessage(
    const std::string& message,
    const std::function<std::string(const std::string&, const std::vector<std::string>&)>& prompt_text) {
  std::string gathered;
  std::vector<std::string> references;
  std::vector<ImageBlock> images;
  for (const ContentBlock& block : ReadMessageBlocks(message)) {
    if (const auto* file = std::get_if<FileBlock>(&block)) {
      if (file->file_path.empty()) continue;
      references.push_back(file->file_path);
      gathered += "@\"" + file->file_path + "\" ";
    } else if (const auto* image = std::get_if<ImageBlock>(&block)) {
      images.push_back(*image);
      gathered += "@image#" + std::to_string(images.size()) + ":" + image->original_filename + " ";
    } else if (const std::string* text = text_payload(block)) {
      gathered += *text + " ";
    }
  }

  const std::string context = prompt_text(Trim(gathered), references);
  std::vector<ContentBlock> content;
  content.push_back(TextBlock{ValidUtf8(context)});
  for (ImageBlock& image : images) {
    const std::string blob_path = image.blob_path;
    content.push_back(std::move(image));
    if (!blob_path.empty()) {
      content.push_back(TextBlock{"<user_query><image_local_path>" + blob_path + "</image_local_path></user_query>"});
    }
  }
  return std::make_shared<UserMessage>(std::move(content));
}

}  // namespace

// A session's loop is not made for overlapping calls, so a turn claims its session for as long as it runs.
class Agent::TurnClaim {
 public:
  TurnClaim(Agent& agent, const std::string& session_id) : agent_(agent), session_id_(session_id) {
    std::lock_guard<std::mutex> lock(agent_.loops_mutex_);
    if (!agent_.busy_sessions_.insert(session_id_).second) {
      throw std::runtime_error("Session is busy: " + PrintablePeerText(session_id_));
    }
    // A stop from before the claim stopped nothing of this turn.
    agent_.loops_[session_id_].turn_stopped->store(false);
  }
  ~TurnClaim() {
    std::lock_guard<std::mutex> lock(agent_.loops_mutex_);
    agent_.busy_sessions_.erase(session_id_);
    const bool drop = agent_.drop_when_idle_.erase(session_id_) != 0;
    if (auto it = agent_.loops_.find(session_id_); it != agent_.loops_.end() && (drop || !it->second.loop)) {
      agent_.loops_.erase(it);
    }
  }
  TurnClaim(const TurnClaim&) = delete;
  TurnClaim& operator=(const TurnClaim&) = delete;

 private:
  Agent& agent_;
  std::string session_id_;
};

Agent::Agent(std::filesystem::path base_dir, std::shared_ptr<Database> database,
             std::shared_ptr<ProviderRegistry> provider_registry, std::shared_ptr<SessionManager> session_manager,
             std::shared_ptr<ToolRegistry> tool_registry, AgentEventCallback event_callback,
             std::shared_ptr<spdlog::logger> logger)
    : base_dir_(std::move(base_dir)),
      logger_(std::move(logger)),
      session_manager_(std::move(session_manager)),
      tool_registry_(std::move(tool_registry)),
      event_callback_(std::move(event_callback)),
      provider_registry_(std::move(provider_registry)) {
  if (!session_manager_) throw std::invalid_argument("Agent requires a shared SessionManager");
  automation_session_manager_ = std::make_shared<AutomationSessionManager>(logger_, database, session_manager_);
  if (!tool_registry_) throw std::invalid_argument("Agent requires a shared ToolRegistry");
  automation_scheduler_ = std::make_shared<AutomationScheduler>(
      logger_, std::move(database), [this](const AutomationJob& job) { OnAutomationJobDue(job); });
  tool_registry_->SetAutomationScheduler(automation_scheduler_);
  FailInterruptedSessions();
}

void Agent::FailInterruptedSessions() {
  std::vector<std::string> interrupted;
  for (const SessionInfo& session : session_manager_->ListSessions()) {
    if (session.status != "working") continue;
    if (logger_) logger_->warn("Session {} was still working after restart; marking as failed", session.id);
    interrupted.push_back(session.id);
  }
  if (!interrupted.empty()) session_manager_->UpdateStatuses(interrupted, "failed");
}

// The registry's Automation tool keeps the scheduler alive past the Agent, and the scheduler's job callback
// points back at this Agent: its thread must be gone before the Agent is.
Agent::~Agent() {
  if (automation_scheduler_) automation_scheduler_->Stop();
}

void Agent::SetPythonBinary(bool managed, const std::string& version, const std::string& path,
                            const std::string& venv_dir) {
  RequireAtMostBytes("Python version", version, kMaxRuntimeVersionBytes);
  RequireAtMostBytes("Python path", path, kMaxPathBytes);
  RequireAtMostBytes("Python virtual environment folder", venv_dir, kMaxPathBytes);
  std::lock_guard<std::mutex> lock(binaries_mutex_);
  SetRuntimeEntry(python_binaries_.entries, PythonBinaryEntry{version, managed, path, venv_dir});
  RefreshRuntimePathLocked();
}

void Agent::SetNodeBinary(bool managed, const std::string& version, const std::string& path,
                          const std::string& workspace_dir) {
  RequireAtMostBytes("Node.js version", version, kMaxRuntimeVersionBytes);
  RequireAtMostBytes("Node.js path", path, kMaxPathBytes);
  RequireAtMostBytes("Node.js workspace folder", workspace_dir, kMaxPathBytes);
  std::lock_guard<std::mutex> lock(binaries_mutex_);
  SetRuntimeEntry(node_binaries_.entries, NodeBinaryEntry{version, managed, path, workspace_dir});
  RefreshRuntimePathLocked();
}

void Agent::RefreshRuntimePath() {
  std::lock_guard<std::mutex> lock(binaries_mutex_);
  RefreshRuntimePathLocked();
}

void Agent::RefreshRuntimePathLocked() {
  std::vector<std::string> dirs;
  std::unordered_set<std::string> taken;
  for (const PythonBinaryEntry& entry : python_binaries_.entries) {
    if (!entry.managed) continue;
    if (!entry.venv_dir.empty()) OfferDirectory(std::filesystem::path(entry.venv_dir) / "bin", dirs, taken);
    if (!entry.path.empty()) OfferDirectory(std::filesystem::path(entry.path).parent_path(), dirs, taken);
  }
  for (const NodeBinaryEntry& entry : node_binaries_.entries) {
    if (!entry.managed) continue;
    if (!entry.workspace_dir.empty()) {
      OfferDirectory(std::filesystem::path(entry.workspace_dir) / "node_modules" / ".bin", dirs, taken);
    }
    if (!entry.path.empty()) OfferDirectory(std::filesystem::path(entry.path).parent_path(), dirs, taken);
  }
  tool_registry_->SetExtraPathDirs(std::move(dirs));
}

SessionInfo Agent::RequireSession(const std::string& session_id) const {
  std::optional<SessionInfo> session = session_manager_->GetSession(session_id);
  if (!session) throw SessionNotFound(session_id);
  return *session;
}

bool Agent::SetApprovalResponse(const std::string& session_id, const std::string& tool_call_id,
                                ApprovalDecision decision) {
  RequireSession(session_id);
  std::shared_ptr<AgentLoop> loop;
  {
    std::lock_guard<std::mutex> lock(loops_mutex_);
    auto it = loops_.find(session_id);
    if (it != loops_.end()) loop = it->second.loop;
  }
  if (loop && loop->approval_manager()->SetApprovalResponse(tool_call_id, decision)) return true;
  // A sub-agent that the session's turn started waits in its own loop, which only the runner holds.
  for (const auto& child : RunningSubagents::Instance().ChildrenOf(session_manager_.get(), session_id)) {
    if (child->approval_manager()->SetApprovalResponse(tool_call_id, decision)) return true;
  }
  return false;
}

bool Agent::SetToolUserInputResponse(const std::string& session_id, const std::string& tool_call_id,
                                     const std::string& response) {
  RequireSession(session_id);
  std::shared_ptr<AgentLoop> loop;
  {
    std::lock_guard<std::mutex> lock(loops_mutex_);
    auto it = loops_.find(session_id);
    if (it != loops_.end()) loop = it->second.loop;
  }
  if (loop && loop->user_response_manager()->SetToolResponse(tool_call_id, response)) return true;
  for (const auto& child : RunningSubagents::Instance().ChildrenOf(session_manager_.get(), session_id)) {
    if (child->user_response_manager()->SetToolResponse(tool_call_id, response)) return true;
  }
  return false;
}

std::vector<SessionInfo> Agent::ListUserSessions() const {
  std::vector<SessionInfo> sessions = session_manager_->ListSessions();
  std::vector<SessionInfo> user_sessions;
  user_sessions.reserve(sessions.size());
  for (SessionInfo& session : sessions) {
    if (automation_session_manager_->GetAutomationId(session.id).empty()) user_sessions.push_back(std::move(session));
  }
  return user_sessions;
}

std::vector<std::shared_ptr<Message>> Agent::GetHistory(const std::string& session_id, int32_t limit) const {
  RequireSession(session_id);
  return session_manager_->GetHistory(session_id, limit);
}

void Agent::DeleteSession(const std::string& session_id) {
  RequireSession(session_id);
  session_manager_->DeleteSession(session_id);
  {
    // After the deletion, so that no turn starting meanwhile can make a new loop for the session.
    std::lock_guard<std::mutex> lock(loops_mutex_);
    auto it = loops_.find(session_id);
    if (it != loops_.end()) {
      // A turn still running would go on writing to a session that no longer exists.
      if (it->second.loop) it->second.loop->abort_flag()->exchange(true);
      // The loop is dropped once idle, so deleted sessions leave nothing behind in a long-lived engine.
      if (busy_sessions_.count(session_id)) {
        it->second.turn_stopped->store(true);
        drop_when_idle_.insert(session_id);
      } else {
        loops_.erase(it);
      }
    }
  }
  // After the stop flag, so that a command being stopped is reported as cancelled rather than as killed; what the
  // session's commands left running, also outside their process groups, goes with it.
  tool_registry_->session_processes().EndSession(session_id);
}

void Agent::UpdateSessionDisplayName(const std::string& session_id, const std::string& name) {
  RequireSession(session_id);
  // The name is shown and stored as given, so bytes that are not UTF-8 are refused rather than mended.
  if (!IsValidUtf8(name)) throw std::invalid_argument("Session display name is not valid UTF-8");
  session_manager_->UpdateDisplayName(session_id, name);
}

std::vector<std::string> Agent::RaiseStopFlags(const std::vector<std::string>& session_ids, bool all_loops) {
  std::vector<std::string> running;
  std::lock_guard<std::mutex> lock(loops_mutex_);
  auto stop = [&](const std::string& session_id, SessionLoop& entry) {
    if (entry.loop) entry.loop->abort_flag()->exchange(true);
    // Raised on the running turn itself, so that its loop ends also when its call has not begun yet, and so that
    // the turn's own end leaves the stop's status.
    if (!busy_sessions_.count(session_id)) return;
    entry.turn_stopped->store(true);
    running.push_back(session_id);
  };
  if (all_loops) {
    for (auto& [session_id, entry] : loops_) stop(session_id, entry);
  } else {
    for (const std::string& session_id : session_ids) {
      if (auto it = loops_.find(session_id); it != loops_.end()) stop(session_id, it->second);
    }
  }
  return running;
}

void Agent::MarkTerminated(const std::vector<std::string>& session_ids) {
  if (session_ids.empty()) return;
  std::lock_guard<std::mutex> lock(status_mutex_);
  session_manager_->UpdateStatuses(session_ids, "terminated");
}

bool Agent::TurnStopped(const std::string& session_id) const {
  std::lock_guard<std::mutex> lock(loops_mutex_);
  auto it = loops_.find(session_id);
  return it != loops_.end() && busy_sessions_.count(session_id) != 0 && it->second.turn_stopped->load();
}

void Agent::FinishTurnStatus(const std::string& session_id, const char* status) {
  std::lock_guard<std::mutex> status_lock(status_mutex_);
  // The stop writes "terminated" itself, before this or right after it.
  if (TurnStopped(session_id)) return;
  session_manager_->UpdateStatus(session_id, status);
}

void Agent::Stop(const std::string& session_id) {
  // Raised before the session check, so a turn of a session deleted meanwhile can still be stopped.
  const std::vector<std::string> running = RaiseStopFlags({session_id}, false);
  // After the stop flag, as above; what the session's commands left running stops with it.
  tool_registry_->session_processes().EndSession(session_id);
  RequireSession(session_id);
  if (logger_) logger_->info("Agent stop requested for session: {}", session_id);
  // An idle session keeps the status and time of its last turn: nothing was stopped.
  MarkTerminated(running);
}

void Agent::Stop() {
  // Every flag goes up before any status is written: a write waits for the disk, the turns should not.
  std::vector<std::string> live;
  for (const std::string& session_id : RaiseStopFlags({}, true)) {
    // A session deleted while its turn ran: its loop was stopped all the same.
    if (!session_manager_->GetSession(session_id)) continue;
    if (logger_) logger_->info("Agent stop requested for session: {}", session_id);
    live.push_back(session_id);
  }
  MarkTerminated(live);
  if (logger_) logger_->info("Agent stop requested for all sessions");
}

std::string Agent::BuildSystemPrompt(const std::filesystem::path& working_dir,
                                     const std::string& role_override) const {
  PythonBinaryInfo python;
  NodeBinaryInfo node;
  {
    std::lock_guard<std::mutex> lock(binaries_mutex_);
    python = python_binaries_;
    node = node_binaries_;
  }
  return BuildSystemPromptText(base_dir_, working_dir, role_override, python, node);
}

std::string Agent::BuildBinarySection(const PythonBinaryInfo& python, const NodeBinaryInfo& node) {
  return ::borvik::BuildBinarySection(python, node);
}

std::string Agent::get_section(const std::string& file_name) const { return ReadPromptSection(base_dir_, file_name); }

std::string Agent::BuildUserPromptText(const std::filesystem::path& working_dir, const std::string& user_text,
                                       bool include_user_info, bool is_automation,
                                       const std::vector<std::string>& references,
                                       bool role_override_active) const {
  UserPromptOptions options;
  options.include_user_info = include_user_info;
  options.is_automation = is_automation;
  options.references = references;
  options.role_override_active = role_override_active;
  return ::borvik::BuildUserPromptText(base_dir_, working_dir, user_text, options,
                                       common::FormatCurrentTimeForPrompt());
}

std::shared_ptr<AgentLoop> Agent::get_or_create_loop(const std::string& session_id) {
  return GetOrCreateLoop(session_id, {});
}

std::shared_ptr<AgentLoop> Agent::GetOrCreateLoop(const std::string& session_id, std::function<bool()> should_abort) {
  std::lock_guard<std::mutex> lock(loops_mutex_);
  if (auto it = loops_.find(session_id); it != loops_.end() && it->second.loop) return it->second.loop;
  std::optional<SessionInfo> session;
  if (session_manager_) session = session_manager_->GetSession(session_id);
  if (!session) {
    throw std::runtime_error("Session not found for id: " + PrintablePeerText(session_id) +
                             ". Call borvik_session_create() before processing messages.");
  }
  AgentLoopDefinition definition;
  definition.pool = ToolPoolDefinition{{"*"}, {}};
  definition.main_thread = true;
  definition.async = false;
  SessionLoop& entry = loops_[session_id];
  definition.should_abort = [turn_stopped = entry.turn_stopped, outside = std::move(should_abort)] {
    return turn_stopped->load() || (outside && outside());
  };
  entry.loop = std::make_shared<AgentLoop>("main", session_id, session->cwd.string(), definition, tool_registry_,
                                           provider_registry_, session_manager_, logger_);
  return entry.loop;
}

AgentResponse Agent::ProcessSessionMessage(const std::string& session_id, const std::string& message,
                                           const std::string& model, const std::string& expert_id,
                                           const std::string& role_override) {
  SessionInfo session = RequireSession(session_id);
  TurnClaim claim(*this, session_id);
  if (turn_start_hook_) turn_start_hook_(session_id, false);

  // The session's new choices go to the table with the turn's "working" status: one write, and each write waits
  // for the disk. A turn that ends before that (refused, or failed while it was being prepared) writes them alone.
  SessionManager::SessionChanges start;
  if (!model.empty() && model != session.model) {
    start.model = model;
    session.model = model;
  }
  if (!expert_id.empty() && expert_id != session.expert_id) {
    start.expert_id = expert_id;
    session.expert_id = expert_id;
  }
  auto save_choices = [&] {
    if (start.model || start.expert_id) session_manager_->UpdateSession(session_id, start);
  };
  const std::filesystem::path working_dir = session.cwd;
  std::vector<std::shared_ptr<Message>> history;
  std::string system_prompt;
  std::shared_ptr<UserMessage> user_message;
  try {
    history = session_manager_->GetHistory(session_id, -1);
    system_prompt = BuildSystemPrompt(working_dir, role_override);
    user_message = BuildSessionUserMessage(message, [&](const std::string& text, const auto& references) {
      return BuildUserPromptText(working_dir, text, history.empty(), false, references, !role_override.empty());
    });
  } catch (...) {
    save_choices();
    throw;
  }

  // A message the transcript could not keep is not answered: the model would be asked about words the
  // conversation does not hold.
  auto unsaved = [&](const TranscriptWriteError& error) {
    save_choices();
    FinishTurnStatus(session_id, "failed");
    auto failure = std::make_shared<AssistantMessage>("[Error: " + std::string(error.what()) + "]");
    failure->is_api_error = true;
    failure->model = model.empty() ? session.model : model;
    if (logger_) logger_->error("{}", failure->text());
    return AgentResponse{loop_outcome::kError, failure};
  };

  const int image_count = CountImages(user_message->content);
  if (image_count > kMaxImagesPerMessage) {
    auto refusal = std::make_shared<AssistantMessage>(
        "[Error: This request includes " + std::to_string(image_count) + " images, but the model supports at most " +
        std::to_string(kMaxImagesPerMessage) + " images per request. Please remove " +
        std::to_string(image_count - kMaxImagesPerMessage) + " image(s) and try again.]");
    refusal->is_api_error = true;
    refusal->model = model.empty() ? session.model : model;
    try {
      session_manager_->AppendMessage(session_id, user_message);
      session_manager_->AppendMessage(session_id, refusal);
    } catch (const TranscriptWriteError& error) {
      return unsaved(error);
    }
    save_choices();
    FinishTurnStatus(session_id, "failed");
    if (logger_) {
      logger_->warn("Rejected session message with {} image(s); max per request is {}", image_count,
                    kMaxImagesPerMessage);
    }
    return AgentResponse{loop_outcome::kImageLimit, refusal};
  }

  try {
    session_manager_->AppendMessage(session_id, user_message);
  } catch (const TranscriptWriteError& error) {
    return unsaved(error);
  }
  {
    // Under the status lock: a stop that came first has written "terminated", and that stays.
    std::lock_guard<std::mutex> status_lock(status_mutex_);
    if (!TurnStopped(session_id)) start.status = "working";
    if (start.status || start.model || start.expert_id) session_manager_->UpdateSession(session_id, start);
  }
  if (turn_start_hook_) turn_start_hook_(session_id, true);
  std::vector<std::shared_ptr<Message>> messages = std::move(history);
  messages.push_back(user_message);
  try {
    std::shared_ptr<AgentLoop> loop = get_or_create_loop(session_id);
    AgentResponse response = loop->ProcessMessageStream(std::move(messages), system_prompt, model,
                                                        ::borvik::MakeSessionEventWrapper(event_callback_, session_id));
    FinishTurnStatus(session_id, response.outcome == loop_outcome::kCompleted ? "completed" : "failed");
    return response;
  } catch (...) {
    FinishTurnStatus(session_id, "failed");
    throw;
  }
}

AgentResponse Agent::RunAutomationTurn(const std::string& session_id, const std::string& user_text,
                                       const std::string& system_prompt, const std::string& model,
                                       std::string& status) {
  TurnClaim claim(*this, session_id);
  // A stop of the scheduler ends the run as a stop of its session would: it is the loop's own stop check.
  std::weak_ptr<AutomationScheduler> scheduler = automation_scheduler_;
  const std::shared_ptr<AgentLoop> loop = GetOrCreateLoop(session_id, [scheduler] {
    const std::shared_ptr<AutomationScheduler> owner = scheduler.lock();
    return owner && owner->stop_requested();
  });
  AgentResponse response = loop->ProcessMessageStream({std::make_shared<UserMessage>(user_text)}, system_prompt, model,
                                                      ::borvik::MakeSessionEventWrapper(event_callback_, session_id));
  if (loop->ShouldAbort()) {
    status = "terminated";
  } else {
    status = response.outcome == loop_outcome::kCompleted ? "completed" : "failed";
  }
  // Under the claim, so that a stop of the session, which wrote "terminated" itself, keeps its status.
  FinishTurnStatus(session_id, status.c_str());
  return response;
}

}  // namespace borvik
