/*
 * Lets the model manage scheduled automations through a single tool whose JSON arguments name a
 * mode. Registration moves a shared AutomationScheduler into the tool's handler, so the handler
 * keeps it alive. Each call is dispatched on the mode to one function, which talks to the
 * scheduler and returns JSON that is then dumped into one text block. Nothing is remembered here
 * between calls; jobs live in the scheduler. Bad arguments surface as exceptions, while an update
 * or delete the scheduler turns down is a normal answer with "ok" set to false.
 */
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/string_util.h"
#include "model/content_block.h"
#include "tools/automation_scheduler.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using nlohmann::json;

// Counted in bytes, not characters. The cut must not split a UTF-8 character, so a derived name
// can come out a byte or more shorter than this.
constexpr std::size_t kDerivedNameBytes = 40;

// The tool's test holds a full copy of this text, so an edit here needs the same edit there.
const char* const kAutomationDescription =
    "Automation tool for creating, viewing, updating, and deleting scheduled tasks. "
    "Use this tool when the user asks for recurring or scheduled automations, or when temporal cues like "
    "'every day', 'daily', 'weekly', 'each Monday', '每天', '每周' are present. "
    R"(Use mode "list" to list all automations (summary only), "view" to fetch a single automation's full )"
    R"(editable configuration by id, "create" to create a new automation (requires prompt and schedule), )"
    R"("update" to modify an existing one (only id is required; unspecified fields are preserved), or "delete" )"
    "to remove an automation by id. "
    "CRITICAL: always use this tool to delete automations; never use shell commands or file system operations. "
    "Deletion takes effect immediately as a soft delete; the row is hidden from list/view but kept in storage "
    "and can be restored by support tools.";

// The JSON library reads a braced list of pairs that each start with a string as an object, so
// this yields an object with two keys.
json StringProperty(const char* description) { return {{"type", "string"}, {"description", description}}; }

json AutomationParameters() {
  json mode = StringProperty(
      R"(Operation mode: "list" lists all automations (summary), "view" fetches one by id, "create" adds a new )"
      R"(automation, "update" modifies an existing one, "delete" removes an automation by id)");
  // These items are plain strings, not pairs, so the same brace syntax gives an array here.
  mode["enum"] = {"list", "view", "create", "update", "delete"};
  // Only the mode is required by the schema, because the other needs depend on it. Each mode
  // function checks its own, such as an id for view or a prompt and schedule for create.
  return {
      {"type", "object"},
      {"properties",
       {{"mode", mode},
        {"id", StringProperty("Automation ID (required for view, update, and delete; not needed for list and create)")},
        {"name", StringProperty("Human-readable name for the automation")},
        {"prompt", StringProperty("The prompt/instruction to execute when the automation runs. Describe only the "
                                  "task itself; do not include schedule or workspace details here.")},
        {"model", StringProperty("Model id to use when this automation runs")},
        {"schedule",
         StringProperty("Cron schedule expression for recurring automations. Supports standard 5-field (minute hour "
                        "day-of-month month day-of-week) or 6-field (with seconds) cron. Examples: '*/5 * * * *' "
                        "(every 5 minutes), '0 9 * * 1' (Mondays at 9:00). Required when creating an automation. "
                        "When updating an existing automation's schedule, you must provide this field with the new "
                        "cron expression; omitting it leaves the schedule unchanged.")},
        {"status", StringProperty(R"("ACTIVE" or "INACTIVE")")}}},
      {"required", {"mode"}},
  };
}

// A present argument must be a string; any other JSON type fails with the JSON library's own message.
std::optional<std::string> OptionalText(const json& arguments, const char* key) {
  // Missing and empty stay distinct: a missing key gives nullopt, while "" comes back as a value.
  // A key holding JSON null counts as present and therefore throws. Arguments that are not an
  // object are treated as having no keys.
  if (!arguments.is_object() || !arguments.contains(key)) return std::nullopt;
  return arguments.at(key).get<std::string>();
}

// For fields where a missing value and an empty one mean the same thing. Use OptionalText where ""
// has to be kept as a real value.
std::string ArgumentText(const json& arguments, const char* key) { return OptionalText(arguments, key).value_or(""); }

// True means enabled. Just the all-lowercase and all-uppercase spellings match, so "Active"
// throws.
bool ParseStatusWord(const std::string& word) {
  if (word == "active" || word == "ACTIVE") return true;
  if (word == "inactive" || word == "INACTIVE") return false;
  throw std::runtime_error("Invalid status value: " + word);
}

// The integer division drops the part below a millisecond: 1709294400500999 microseconds become
// 1709294400500. A time point at the epoch gives 0, which is what view shows for a job that has
// not run yet.
int64_t ToMilliseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() / 1000;
}

json ListMode(AutomationScheduler& scheduler) {
  // Starting from an explicit array makes an empty list print as [] and not as null.
  json jobs = json::array();
  for (const AutomationJob& job : scheduler.ListJobs()) {
    jobs.push_back({{"id", job.id}, {"name", job.name}, {"schedule", job.schedule}, {"status", job.status}});
  }
  // Braced lists are evaluated left to right, so the size is read before the array is moved away.
  // Swapping the two entries would count a moved-from array.
  return {{"count", jobs.size()}, {"jobs", std::move(jobs)}};
}

json ViewMode(AutomationScheduler& scheduler, const json& arguments) {
  const std::string id = ArgumentText(arguments, "id");
  if (id.empty()) throw std::runtime_error("id is required for automation view");
  // The scheduler also accepts a prefix that fits a single job, so the answer reports the job's
  // own id and not the argument.
  const std::optional<AutomationJob> job = scheduler.GetJob(id);
  if (!job) throw std::runtime_error("Automation not found: " + PrintablePeerText(id));
  return {{"automation",
           {{"id", job->id},
            {"name", job->name},
            {"status", job->status},
            {"schedule", job->schedule},
            {"prompt", job->prompt},
            {"model", job->model},
            {"workspace_dir", job->workspace_dir.string()},
            {"created_at", job->created_at},
            {"updated_at", job->updated_at},
            {"last_run_at", ToMilliseconds(job->last_run_at)},
            {"next_run_at", ToMilliseconds(job->next_run_at)}}}};
}

// Prompt, schedule, name and model are all read before AddJob, so a wrong JSON type in one of them
// fails the call with nothing stored.
json CreateMode(AutomationScheduler& scheduler, const ToolRegistry::ToolContext& context, const json& arguments) {
  const std::string prompt = ArgumentText(arguments, "prompt");
  const std::string schedule = ArgumentText(arguments, "schedule");
  std::string name = ArgumentText(arguments, "name");
  // The session's model is used only when the key is missing; an empty string is stored as given.
  const std::string model = OptionalText(arguments, "model").value_or(context.model);
  if (prompt.empty() || schedule.empty()) {
    throw std::runtime_error("prompt and schedule are required for automation create");
  }
  // An empty name is treated like a missing one here, whereas UpdateMode stores it.
  if (name.empty()) name = Utf8SafeSubstring(prompt, 0, kDerivedNameBytes);
  const std::string id = scheduler.AddJob(name, schedule, prompt, model, context.working_dir);
  // The status applies to the job just made; a bad word fails the call but leaves that job in place.
  if (const std::optional<std::string> status = OptionalText(arguments, "status")) {
    // The five nullopt values leave name, schedule, prompt, model and workspace as AddJob set
    // them.
    scheduler.UpdateJob(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        ParseStatusWord(*status));
  }
  return {{"id", id}, {"ok", true}};
}

// A missing field reaches the scheduler as nullopt and keeps its stored value, while an empty
// string overwrites it. Everything is parsed before the single UpdateJob call, so a bad argument
// changes nothing.
json UpdateMode(AutomationScheduler& scheduler, const json& arguments) {
  const std::string id = ArgumentText(arguments, "id");
  if (id.empty()) throw std::runtime_error("id is required for automation update");
  const std::optional<std::string> name = OptionalText(arguments, "name");
  const std::optional<std::string> schedule = OptionalText(arguments, "schedule");
  const std::optional<std::string> prompt = OptionalText(arguments, "prompt");
  const std::optional<std::string> model = OptionalText(arguments, "model");
  const std::optional<std::string> workspace_dir = OptionalText(arguments, "workspace_dir");
  // Has three states: unset keeps the current status, true activates the job and false deactivates
  // it.
  std::optional<bool> enabled;
  if (const std::optional<std::string> status = OptionalText(arguments, "status")) enabled = ParseStatusWord(*status);
  return {{"ok", scheduler.UpdateJob(id, name, schedule, prompt, model, workspace_dir, enabled)}};
}

json DeleteMode(AutomationScheduler& scheduler, const json& arguments) {
  const std::string id = ArgumentText(arguments, "id");
  if (id.empty()) throw std::runtime_error("id is required for automation delete");
  // False when the id fits no job or more than one, and also when the same job is deleted a second
  // time.
  return {{"ok", scheduler.RemoveJob(id)}};
}

ToolRegistry::ToolResult RunAutomationTool(const std::shared_ptr<AutomationScheduler>& scheduler,
                                           const ToolRegistry::ToolContext& context, const json& arguments) {
  if (!scheduler) throw std::runtime_error("Automation scheduler not available");
  // Only a missing mode falls back to list. An empty one is present and ends in the unknown-mode
  // error, and matching is case-sensitive.
  const std::string mode = OptionalText(arguments, "mode").value_or("list");
  json result;
  if (mode == "list") {
    result = ListMode(*scheduler);
  } else if (mode == "view") {
    result = ViewMode(*scheduler, arguments);
  } else if (mode == "create") {
    result = CreateMode(*scheduler, context, arguments);
  } else if (mode == "update") {
    result = UpdateMode(*scheduler, arguments);
  } else if (mode == "delete") {
    result = DeleteMode(*scheduler, arguments);
  } else {
    throw std::runtime_error("Unknown automation mode: " + PrintablePeerText(mode));
  }
  // Jobs made through the C interface may hold any bytes; the model must still get valid JSON.
  return ToolRegistry::ToolResult{{TextBlock{result.dump(-1, ' ', false, json::error_handler_t::replace)}}};
}

}  // namespace

void RegisterAutomationTools(ToolRegistry& registry, std::shared_ptr<AutomationScheduler> scheduler) {
  // Without a scheduler the tool is not registered at all, so the model is not offered something
  // that could only fail.
  if (!scheduler) return;
  registry.register_tool(
      "Automation", kAutomationDescription, AutomationParameters(),
      [scheduler = std::move(scheduler)](const ToolRegistry::ToolContext& context, const json& arguments) {
        return RunAutomationTool(scheduler, context, arguments);
      },
      false, false, 50000);
}

}  // namespace borvik
