// The C interface's automation functions: thin shells over the main agent's scheduler and its record of which
// sessions automation runs created.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/agent.h"
#include "base/string_util.h"
#include "borvik.h"
#include "capi/borvik_context.h"
#include "capi/c_boundary.h"
#include "model/automation_session_manager.h"
#include "tools/automation_scheduler.h"

namespace borvik::sdk {

namespace {

// Job names made from the prompt stay short enough for a list row.
constexpr size_t kNameFromPromptBytes = 40;

std::optional<std::string> PresentText(const char* text) {
  if (IsNullOrEmpty(text)) return std::nullopt;
  return std::string(text);
}

nlohmann::json JobEntry(const AutomationJob& job) {
  return nlohmann::json{{"id", job.id},
                        {"name", job.name},
                        {"schedule", job.schedule},
                        {"prompt", job.prompt},
                        {"model", job.model},
                        {"workspace_dir", job.workspace_dir.string()},
                        {"enabled", job.status == "active"}};
}

// Job texts are listed as JSON later; one that is not UTF-8 would make every later listing fail.
bool AllValidUtf8(std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    if (text != nullptr && !IsValidUtf8(text)) return false;
  }
  return true;
}

// False, with the SDK error logged, when one of a job's texts is not UTF-8.
bool JobTextsValid(borvik_context* ctx, std::initializer_list<const char*> texts) {
  if (AllValidUtf8(texts)) return true;
  LogSdkError(ctx->logger, "Automation job texts must be valid UTF-8");
  return false;
}

// Refuses a job text longer than its bound before the text is read or copied (std::invalid_argument).
void CheckJobTexts(const char* name, const char* schedule, const char* prompt, const char* model,
                   const char* workspace_dir) {
  AutomationScheduler::CheckJobTexts(ViewOrEmpty(name), ViewOrEmpty(schedule), ViewOrEmpty(prompt), ViewOrEmpty(model),
                                     ViewOrEmpty(workspace_dir));
}

// The scheduler of the context's agent, or null without either. The caller holds the context mutex.
std::shared_ptr<AutomationScheduler> SchedulerLocked(borvik_context* ctx) {
  return ctx->agent ? ctx->agent->automation_scheduler() : nullptr;
}

// The frame of the job functions: the context mutex for the whole call, the scheduler (-3 without one), and
// engine errors turned into -1, or, where the function stores the caller's texts, a text the scheduler refuses
// into `invalid_code`.
template <typename Body>
int32_t WithScheduler(borvik_context* ctx, Body&& body, int32_t invalid_code = BORVIK_ERROR) {
  return RunAtBoundary(ctx->logger, invalid_code, BORVIK_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    const std::shared_ptr<AutomationScheduler> scheduler = SchedulerLocked(ctx);
    if (!scheduler) return BORVIK_NOT_INITIALIZED;
    return body(*scheduler);
  });
}

}  // namespace

}  // namespace borvik::sdk

using borvik::sdk::CopyOut;
using borvik::sdk::IsNullOrEmpty;
using borvik::sdk::ListingJson;
using borvik::AutomationScheduler;
using borvik::sdk::CheckJobTexts;
using borvik::sdk::JobTextsValid;
using borvik::sdk::RunAtBoundary;
using borvik::sdk::SchedulerLocked;
using borvik::sdk::WithScheduler;

extern "C" {

int32_t borvik_automation_start(borvik_context* ctx) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  return WithScheduler(ctx, [&](AutomationScheduler& scheduler) -> int32_t {
    // Start never waits: a start during a stop's wait takes effect once the old thread has ended.
    scheduler.Start();
    if (ctx->logger) ctx->logger->info("Automation scheduler started via C API");
    return BORVIK_OK;
  });
}

int32_t borvik_automation_stop(borvik_context* ctx) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  borvik::sdk::ActiveCalls::Guard guard(ctx->active_calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  return RunAtBoundary(logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    std::shared_ptr<borvik::AutomationScheduler> scheduler;
    {
      std::lock_guard<std::mutex> lock(ctx->mutex);
      scheduler = SchedulerLocked(ctx);
    }
    if (!scheduler) return BORVIK_NOT_INITIALIZED;
    // Ends the running jobs and waits for them; their events must keep flowing: never under the context mutex.
    scheduler->Stop();
    if (logger) logger->info("Automation scheduler stopped via C API");
    return BORVIK_OK;
  });
}

int32_t borvik_automation_add(borvik_context* ctx, const char* name, const char* schedule, const char* prompt,
                              const char* model, const char* workspace_dir, char** out_job_id) {
  if (ctx == nullptr || out_job_id == nullptr || IsNullOrEmpty(schedule) || IsNullOrEmpty(prompt) ||
      IsNullOrEmpty(workspace_dir)) {
    return BORVIK_INVALID_ARGUMENT;
  }
  return WithScheduler(ctx, [&](AutomationScheduler& scheduler) -> int32_t {
    CheckJobTexts(name, schedule, prompt, model, workspace_dir);
    if (!JobTextsValid(ctx, {name, schedule, prompt, model, workspace_dir})) return BORVIK_INVALID_ARGUMENT;
    const std::string job_name =
        !IsNullOrEmpty(name) ? std::string(name)
                             : borvik::Utf8SafeSubstring(prompt, 0, borvik::sdk::kNameFromPromptBytes);
    const std::string id =
        scheduler.AddJob(job_name, schedule, prompt, borvik::sdk::TextOrEmpty(model), workspace_dir);
    *out_job_id = CopyOut(id);
    if (*out_job_id == nullptr) return BORVIK_ERROR;
    if (ctx->logger) ctx->logger->info("Automation job added via C API: agent=main, id={}", id);
    return BORVIK_OK;
  }, BORVIK_INVALID_ARGUMENT);
}

int32_t borvik_automation_remove(borvik_context* ctx, const char* job_id) {
  if (ctx == nullptr || IsNullOrEmpty(job_id)) return BORVIK_INVALID_ARGUMENT;
  return WithScheduler(ctx, [&](AutomationScheduler& scheduler) -> int32_t {
    const std::string id = job_id;
    bool known = false;
    // The scheduler also accepts a unique prefix; this interface names jobs by their whole id only.
    for (const borvik::AutomationJob& job : scheduler.ListJobs()) known = known || job.id == id;
    if (!known || !scheduler.RemoveJob(id)) {
      if (ctx->logger) {
        ctx->logger->warn("Automation job not found for removal via C API: {}", borvik::PrintablePeerText(id));
      }
      return BORVIK_INVALID_ARGUMENT;
    }
    ctx->agent->automation_session_manager()->DeleteAutomation(id);
    if (ctx->logger) ctx->logger->info("Automation job removed via C API: {}", id);
    return BORVIK_OK;
  });
}

int32_t borvik_automation_list(borvik_context* ctx, char** out_json) {
  if (ctx == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  return WithScheduler(ctx, [&](AutomationScheduler& scheduler) -> int32_t {
    nlohmann::json jobs = nlohmann::json::array();
    for (const borvik::AutomationJob& job : scheduler.ListJobs()) jobs.push_back(borvik::sdk::JobEntry(job));
    const size_t count = jobs.size();
    const std::string text = ListingJson(nlohmann::json{{"jobs", std::move(jobs)}, {"count", count}});
    *out_json = CopyOut(text);
    return *out_json != nullptr ? BORVIK_OK : BORVIK_ERROR;
  });
}

int32_t borvik_automation_list_sessions(borvik_context* ctx, char** out_json) {
  if (ctx == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_ENGINE_ERROR, BORVIK_ENGINE_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    const auto scheduler = SchedulerLocked(ctx);
    if (!scheduler) {
      borvik::sdk::LogSdkError(ctx->logger, "Agent not initialized");
      return BORVIK_INVALID_ARGUMENT;
    }
    std::unordered_set<std::string> job_ids;
    for (const borvik::AutomationJob& job : scheduler->ListJobs()) job_ids.insert(job.id);
    nlohmann::json sessions = nlohmann::json::array();
    for (const borvik::AutomationSessionInfo& row :
         ctx->agent->automation_session_manager()->ListAutomationSessions()) {
      if (job_ids.count(row.automation_id) == 0) continue;
      sessions.push_back(nlohmann::json{{"sessionId", row.id},
                                        {"displayName", row.title},
                                        {"status", row.status},
                                        {"updatedAt", row.updated_at},
                                        {"workspaceDir", row.cwd.string()},
                                        {"model", row.model},
                                        {"expertId", row.expert_id},
                                        {"automationId", row.automation_id}});
    }
    const std::string text = ListingJson(nlohmann::json{{"sessions", std::move(sessions)}});
    *out_json = CopyOut(text);
    return BORVIK_OK;
  });
}

int32_t borvik_automation_update(borvik_context* ctx, const char* job_id, const char* name, const char* schedule,
                                 const char* prompt, const char* model, const char* workspace_dir, bool enabled) {
  if (ctx == nullptr || IsNullOrEmpty(job_id)) return BORVIK_INVALID_ARGUMENT;
  return WithScheduler(ctx, [&](AutomationScheduler& scheduler) -> int32_t {
    CheckJobTexts(name, schedule, prompt, model, workspace_dir);
    if (!JobTextsValid(ctx, {name, schedule, prompt, model, workspace_dir})) return BORVIK_INVALID_ARGUMENT;
    using borvik::sdk::PresentText;
    const bool found = scheduler.UpdateJob(job_id, PresentText(name), PresentText(schedule), PresentText(prompt),
                                            PresentText(model), PresentText(workspace_dir), enabled);
    if (!found) {
      if (ctx->logger) {
        ctx->logger->warn("Automation job not found for update via C API: {}", borvik::PrintablePeerText(job_id));
      }
      return BORVIK_INVALID_ARGUMENT;
    }
    if (ctx->logger) ctx->logger->info("Automation job updated via C API: {}", borvik::PrintablePeerText(job_id));
    return BORVIK_OK;
  }, BORVIK_INVALID_ARGUMENT);
}

}  // extern "C"
