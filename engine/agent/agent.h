#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "agent/agent_event.h"
#include "agent/agent_loop.h"
#include "agent/runtime_binaries.h"
#include "model/message.h"
#include "model/session_info.h"
#include "tools/approval_decision.h"

namespace borvik {

class AutomationScheduler;
class AutomationSessionManager;
class Database;
class ProviderRegistry;
class SessionManager;
class ToolRegistry;
struct AutomationJob;

// The engine's agent runtime: one per engine context. It keeps one AgentLoop per session (created on the
// session's first run; dropped when an automation run ends or its session is deleted), runs a session's messages
// through it, routes stops, approvals and answers to it, records the registered runtimes, and owns the automation
// scheduler.
// Every operation may be called from any thread; failures are exceptions (an unknown session is
// std::invalid_argument "Session not found: <id>").
class Agent {
 public:
  Agent(std::filesystem::path base_dir, std::shared_ptr<Database> database,
        std::shared_ptr<ProviderRegistry> provider_registry, std::shared_ptr<SessionManager> session_manager,
        std::shared_ptr<ToolRegistry> tool_registry, AgentEventCallback event_callback,
        std::shared_ptr<spdlog::logger> logger);
  // Does not stop the scheduler: its owner stops it first, since the scheduler's job callback refers here.
  virtual ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Raises the stop flag of every session's loop, then marks the sessions whose turn was running "terminated" in
  // one write. Idle sessions keep their status and time; sessions that were deleted meanwhile are only stopped.
  virtual void Stop();
  // Raises the stop flag of the session's loop (also when the session was deleted after the loop was made),
  // then, when a turn of the session was running, marks the session "terminated": the turn's own end does not
  // overwrite that status. A turn that had only begun (its loop not yet running) ends at its loop's first stop
  // check, before any request. An idle session keeps its status and time. Throws for an unknown session.
  virtual void Stop(const std::string& session_id);

  // Registers (or replaces) the managed or the system runtime and rebuilds the shell's runtime path list. Throws
  // std::invalid_argument, changing nothing, for a version longer than kMaxRuntimeVersionBytes or a path or
  // folder longer than kMaxPathBytes.
  void SetPythonBinary(bool managed, const std::string& version, const std::string& path,
                       const std::string& venv_dir);
  void SetNodeBinary(bool managed, const std::string& version, const std::string& path,
                     const std::string& workspace_dir);
  void RefreshRuntimePath();

  // False when the session has no loop yet or nothing with that id is waiting. The calls of a sub-agent that the
  // session is running are answered under the session's id as well.
  bool SetApprovalResponse(const std::string& session_id, const std::string& tool_call_id,
                           ApprovalDecision decision);
  bool SetToolUserInputResponse(const std::string& session_id, const std::string& tool_call_id,
                                const std::string& response);

  SessionInfo RequireSession(const std::string& session_id) const;
  // The user's own sessions (automation runs left out), most recently updated first.
  std::vector<SessionInfo> ListUserSessions() const;
  std::vector<std::shared_ptr<Message>> GetHistory(const std::string& session_id, int32_t limit) const;
  // Deletes the session and stops its running turn. Its loop leaves the table at once when the session is idle,
  // else when the running turn ends.
  void DeleteSession(const std::string& session_id);
  // Throws std::invalid_argument when `name` is not valid UTF-8.
  void UpdateSessionDisplayName(const std::string& session_id, const std::string& name);

  // The prompt texts of a run (see system_prompt.h); the runtimes are read under the runtime lock.
  std::string BuildSystemPrompt(const std::filesystem::path& working_dir, const std::string& role_override) const;
  static std::string BuildBinarySection(const PythonBinaryInfo& python, const NodeBinaryInfo& node);
  std::string get_section(const std::string& file_name) const;
  std::string BuildUserPromptText(const std::filesystem::path& working_dir, const std::string& user_text,
                                  bool include_user_info, bool is_automation,
                                  const std::vector<std::string>& references, bool role_override_active) const;

  // One user turn of a session: `message` is a JSON array of content-block objects or plain text. Returns when
  // the loop has ended. A message with more than 16 images is stored and refused (outcome "image_limit").
  // Throws std::runtime_error "Session is busy: <id>" while another turn of the session runs.
  AgentResponse ProcessSessionMessage(const std::string& session_id, const std::string& message,
                                      const std::string& model, const std::string& expert_id,
                                      const std::string& role_override);
  // The session's loop, created on first use with the session's working folder. Throws std::runtime_error for a
  // session that does not exist (and leaves no entry behind).
  std::shared_ptr<AgentLoop> get_or_create_loop(const std::string& session_id);

  // The scheduler's job callback: runs one due job in a new session of its own (see RunAutomationJob) and
  // returns normally whatever happens; a failure before the run is reported as "automation.run_finished" with
  // "status" "failed" and "error". A job without a workspace folder runs in the default workspace folder.
  void OnAutomationJobDue(const AutomationJob& job);
  // One automation run in the session made for it: reports "automation.run_started", stores the user text, runs
  // the session's loop with the job's model, sets the session "completed" or "failed" and reports
  // "automation.run_finished" with that status. A run that a stop of its session or of the scheduler ended is
  // "terminated" instead. Never throws. The run's loop leaves the loop table when the run ends.
  void RunAutomationJob(const AutomationJob& job, const std::string& session_id, const std::string& user_text,
                        const std::string& system_prompt);

  // Where automation jobs without a workspace folder run: the engine's default workspace folder ("workspace" in
  // the base directory unless set).
  void SetDefaultWorkspaceDir(std::filesystem::path dir);
  std::filesystem::path default_workspace_dir() const;

  // For tests: called on a turn's thread where a stop may land as the turn starts, with `marked_working` false
  // once the turn has claimed its session and true once it has written its "working" status, its loop not yet
  // running. Set before any turn runs.
  void SetTurnStartHookForTesting(std::function<void(const std::string& session_id, bool marked_working)> hook) {
    turn_start_hook_ = std::move(hook);
  }

  const std::filesystem::path& base_dir() const { return base_dir_; }
  const std::shared_ptr<AutomationScheduler>& automation_scheduler() const { return automation_scheduler_; }
  const std::shared_ptr<AutomationSessionManager>& automation_session_manager() const {
    return automation_session_manager_;
  }

 private:
  // Marks a session as running a turn for the guard's lifetime; a second claim throws "Session is busy".
  class TurnClaim;

  // The loop of an automation run, with `user_text` as its one message, under a claim of the run's session; a stop
  // of the scheduler stops it too. Writes the status the run ends with and gives it in `status`: "terminated"
  // after a stop, else "completed" or "failed" by the outcome.
  AgentResponse RunAutomationTurn(const std::string& session_id, const std::string& user_text,
                                  const std::string& system_prompt, const std::string& model, std::string& status);
  // As get_or_create_loop; a loop it creates stops also when `should_abort` says so.
  std::shared_ptr<AgentLoop> GetOrCreateLoop(const std::string& session_id, std::function<bool()> should_abort);
  // The caller holds `binaries_mutex_`.
  void RefreshRuntimePathLocked();
  // Sessions that a crash or a kill left "working" are marked "failed": no turn of theirs runs any more.
  void FailInterruptedSessions();
  // Raises the stop flags of the loops of `session_ids` (of every loop with `all_loops`) and of their running
  // turns; gives the ids of the sessions whose turn was running.
  std::vector<std::string> RaiseStopFlags(const std::vector<std::string>& session_ids, bool all_loops);
  void MarkTerminated(const std::vector<std::string>& session_ids);
  // Whether a stop reached the running turn of the session.
  bool TurnStopped(const std::string& session_id) const;
  // The status a turn ends with: `status`, unless the user stopped the turn, which leaves "terminated".
  void FinishTurnStatus(const std::string& session_id, const char* status);
  // Removes the session's loop from the table unless a turn of the session is running.
  void DropIdleLoop(const std::string& session_id);
  void DeliverEvent(const std::string& type, nlohmann::json payload) const;

  std::filesystem::path base_dir_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<SessionManager> session_manager_;
  std::shared_ptr<ToolRegistry> tool_registry_;
  AgentEventCallback event_callback_;
  std::shared_ptr<ProviderRegistry> provider_registry_;
  PythonBinaryInfo python_binaries_;
  NodeBinaryInfo node_binaries_;
  mutable std::mutex binaries_mutex_;
  std::shared_ptr<AutomationSessionManager> automation_session_manager_;
  std::shared_ptr<AutomationScheduler> automation_scheduler_;
  // A session's loop and the stop of its running turn.
  struct SessionLoop {
    std::shared_ptr<AgentLoop> loop;  // null until a turn of the session first needs it
    // Raised by a stop that finds a turn of the session running, lowered when the next turn claims the session.
    // The loop's stop check reads it: the loop clears its own flag as its call begins, so a stop that lands
    // before that must still be seen.
    std::shared_ptr<std::atomic<bool>> turn_stopped = std::make_shared<std::atomic<bool>>(false);
  };

  mutable std::mutex loops_mutex_;
  // An entry exists while the session has a loop or a turn in progress.
  std::unordered_map<std::string, SessionLoop> loops_;
  // Sessions with a turn in progress; guarded by `loops_mutex_`.
  std::unordered_set<std::string> busy_sessions_;
  // Busy sessions whose loop goes when their turn ends (deleted sessions); guarded by `loops_mutex_`.
  std::unordered_set<std::string> drop_when_idle_;
  // Orders the status a turn ends with against the "terminated" of a stop, so the stop's status stays.
  std::mutex status_mutex_;
  mutable std::mutex workspace_mutex_;
  std::filesystem::path default_workspace_dir_;
  std::function<void(const std::string&, bool)> turn_start_hook_;
};

}  // namespace borvik
