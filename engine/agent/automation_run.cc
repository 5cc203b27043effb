// Automation job runs of the Agent: the scheduler's job callback and the run itself.

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

#include "agent/agent.h"
#include "base/string_util.h"
#include "model/automation_session_manager.h"
#include "model/session_manager.h"
#include "tools/automation_scheduler.h"

namespace borvik {

namespace {

constexpr char kRunStarted[] = "automation.run_started";
constexpr char kRunFinished[] = "automation.run_finished";

// Job texts come from the database and error texts from anywhere; the payload must serialise all the same.
std::string ValidRunText(const std::string& text) { return IsValidUtf8(text) ? text : ToValidUtf8(text); }

}  // namespace

void Agent::SetDefaultWorkspaceDir(std::filesystem::path dir) {
  std::lock_guard<std::mutex> lock(workspace_mutex_);
  default_workspace_dir_ = std::move(dir);
}

std::filesystem::path Agent::default_workspace_dir() const {
  std::lock_guard<std::mutex> lock(workspace_mutex_);
  return default_workspace_dir_.empty() ? base_dir_ / "workspace" : default_workspace_dir_;
}

void Agent::DeliverEvent(const std::string& type, nlohmann::json payload) const {
  if (event_callback_) event_callback_(AgentEvent{type, std::move(payload)});
}

void Agent::DropIdleLoop(const std::string& session_id) {
  std::lock_guard<std::mutex> lock(loops_mutex_);
  if (!busy_sessions_.count(session_id)) loops_.erase(session_id);
}

void Agent::OnAutomationJobDue(const AutomationJob& job) {
  try {
    // Without a folder of its own the run would have no working folder at all: its tools and files would land
    // wherever the process happens to run.
    AutomationJob run = job;
    if (run.workspace_dir.empty()) run.workspace_dir = default_workspace_dir();
    const SessionInfo session = automation_session_manager_->CreateSession(run.id, run.name, run.workspace_dir);
    const std::string system_prompt = BuildSystemPrompt(run.workspace_dir, "");
    const std::string user_text = BuildUserPromptText(run.workspace_dir, run.prompt, true, true, {}, false);
    RunAutomationJob(run, session.id, user_text, system_prompt);
    if (logger_) logger_->info("Automation run completed: job={}, session={}", run.id, session.id);
  } catch (const std::exception& error) {
    if (logger_) {
      logger_->error("Error processing scheduled automation job '{}': {}", PrintablePeerText(job.name),
                     PrintablePeerText(error.what(), kShownPeerMessageBytes));
    }
    try {
      DeliverEvent(kRunFinished, {{"status", "failed"}, {"error", ValidRunText(error.what())}});
    } catch (const std::exception& delivery_error) {
      // The scheduler must see a normal return; the failure is in the log already.
      if (logger_) {
        logger_->error("Failed to report automation job '{}': {}", PrintablePeerText(job.name),
                       PrintablePeerText(delivery_error.what(), kShownPeerMessageBytes));
      }
    }
  }
}

void Agent::RunAutomationJob(const AutomationJob& job, const std::string& session_id, const std::string& user_text,
                             const std::string& system_prompt) {
  const std::string workspace = ValidRunText(job.workspace_dir.string());
  try {
    DeliverEvent(kRunStarted, {{"status", "running"},
                               {"name", ValidRunText(job.name)},
                               {"schedule", ValidRunText(job.schedule)},
                               {"prompt", ValidRunText(job.prompt)},
                               {"model", ValidRunText(job.model)},
                               {"sessionId", session_id},
                               {"workspaceDir", workspace}});
    const std::string text = ValidRunText(user_text);
    session_manager_->AppendMessage(session_id, std::make_shared<UserMessage>(text));
    session_manager_->UpdateStatus(session_id, "working");
    std::string status;
    const AgentResponse response = RunAutomationTurn(session_id, text, system_prompt, job.model, status);
    DropIdleLoop(session_id);
    // Each run has a session of its own: processes kept for it (stdio MCP services) would otherwise pile up, one
    // for every run, until the engine ends. A later message in the session starts them again.
    if (tool_registry_) tool_registry_->NotifySessionEnded(session_id);
    DeliverEvent(kRunFinished, {{"status", status},
                                {"content", response.message ? ValidRunText(response.message->text()) : std::string()},
                                {"sessionId", session_id},
                                {"name", ValidRunText(job.name)},
                                {"workspaceDir", workspace}});
  } catch (const std::exception& error) {
    DropIdleLoop(session_id);
    if (tool_registry_) tool_registry_->NotifySessionEnded(session_id);
    session_manager_->UpdateStatus(session_id, "failed");
    try {
      DeliverEvent(kRunFinished, {{"status", "failed"},
                                  {"content", ValidRunText(error.what())},
                                  {"sessionId", session_id},
                                  {"name", ValidRunText(job.name)},
                                  {"workspaceDir", workspace}});
    } catch (const std::exception& delivery_error) {
      if (logger_) logger_->error("Failed to report automation run {}: {}", session_id, delivery_error.what());
    }
  }
}

}  // namespace borvik
