/*
 * Runs a delegated task as a child agent loop inside the calling tool call, and builds the prompt
 * and session name it needs. RunSubagent checks its context, creates a session below the caller's,
 * stores the task, then builds a loop with the type's tool pool and limits and hands it the
 * history plus the task. Events travel up through a forwarder that stamps the child's id on them,
 * while the final text comes back as the return value. Once the session exists, success and
 * failure both set a final status and announce the session's end.
 */
#include "delegation/subagent_runner.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_event.h"
#include "agent/agent_loop.h"
#include "base/string_util.h"
#include "base/time_util.h"
#include "model/message.h"
#include "model/session_manager.h"
#include "agent/running_subagents.h"

namespace borvik {
namespace {

constexpr char kNotes[] =
    "\nNotes:\n"
    "- Agent threads always have their cwd reset between shell calls, so use absolute file paths for tool arguments "
    "whenever practical.\n"
    "- In your final response, share relevant file paths as absolute paths, never relative paths. Include code "
    "snippets only when the exact text is important.\n"
    "- Put one-off helper scripts and temporary artifacts in the temporary execution directory, not in the project "
    "root.\n"
    "- For clear communication with the user, avoid emojis unless explicitly requested.\n"
    "- Do not use a colon before tool calls. Text like \"Let me read the file:\" followed by a tool call should use "
    "a period instead.\n"
    "- When writing code, config, or shell syntax, use ASCII straight quotes for string delimiters, keys, and "
    "paths.\n\n";

constexpr char kLanguageSection[] =
    "# Language\n"
    "IMPORTANT: Always respond in Simplified Chinese unless the delegated task explicitly asks for another language. "
    "Use Simplified Chinese for explanations, findings, final responses, and natural-language tool parameters such "
    "as shell command descriptions.\n"
    "\n"
    "Technical terms, code identifiers, file paths, and command-line syntax should remain in their original form.";

constexpr char kPlatform[] = "linux";
// Counted in bytes, not characters: a Chinese character takes three in UTF-8, so 50 bytes hold 16
// of them.
constexpr std::size_t kDisplayNameBytes = 50;
constexpr std::size_t kLoggedTaskBytes = 80;

// Child events leave under the sub-agent's id; the parent's own wrappers add the rest on the way out.
AgentEventCallback MakeForwarder(AgentEventCallback parent_callback, std::string subagent_id) {
  // The lambda owns its copies of the callback and the id, so it does not depend on the caller's
  // variables. With an empty parent callback the events are dropped and the child runs silently.
  return [parent_callback = std::move(parent_callback), subagent_id = std::move(subagent_id)](AgentEvent event) {
    if (!parent_callback) return;
    // A string key can't be set on a JSON string, number or array, so such a payload is boxed
    // first: "plain" becomes {"data": "plain"}.
    if (!event.payload.is_object()) event.payload = nlohmann::json{{"data", std::move(event.payload)}};
    event.payload["sessionId"] = subagent_id;
    parent_callback(std::move(event));
  };
}

}  // namespace

std::string BuildSubagentSystemPrompt(const AgentDefinition& definition, const std::filesystem::path& base_dir,
                                      const std::string& working_dir, const std::string& current_time) {
  // RunSubagent refuses a type without a builder, but this function accepts one; the prompt then
  // starts with the notes.
  std::string prompt = definition.prompt_builder ? definition.prompt_builder(base_dir, working_dir) : std::string();
  // Together with the newline that opens kNotes this leaves a blank line between the two parts.
  // The empty check comes first because back() needs at least one character.
  if (!prompt.empty() && prompt.back() != '\n') prompt += '\n';
  prompt += kNotes;
  prompt += "Here is useful information about the environment you are running in:\n";
  prompt += "<env>\n";
  prompt += "Working directory: " + working_dir + "\n";
  prompt += "Base data directory: " + base_dir.string() + "\n";
  // The path is only put together here, not created: "/work" gives "/work/.temp".
  prompt += "Temporary execution directory: " + (std::filesystem::path(working_dir) / ".temp").string() + "\n";
  prompt += std::string("Platform: ") + kPlatform + "\n";
  prompt += "Current Time: " + current_time + "\n";
  prompt += "</env>\n\n";
  prompt += kLanguageSection;
  return prompt;
}

std::string SubagentDisplayName(const SubagentSpawnedParams& params) {
  if (!params.name.empty()) return params.name;
  return Utf8SafeSubstring(params.prompt, 0, kDisplayNameBytes);
}

std::string RunSubagent(const ToolRegistry::ToolContext& context, const AgentDefinition& definition,
                        const SubagentSpawnedParams& params, int32_t depth) {
  // These three checks come before the session is created, so a refusal leaves no session behind
  // that would need a final status.
  if (!context.session_manager) {
    throw std::runtime_error("Agent tool: session_manager is not available in tool context");
  }
  if (!context.tool_registry) {
    throw std::runtime_error("Agent tool: tool_registry is not available in tool context");
  }
  if (!definition.prompt_builder) {
    throw std::runtime_error("Agent tool: subagent type is not registered: " + params.requested_type);
  }
  SessionManager& sessions = *context.session_manager;
  const auto& logger = context.logger;

  const SessionInfo session =
      sessions.CreateSubagentSession(context.session_id, SubagentDisplayName(params), params.working_dir);
  // A failed creation is reported by an empty id. It is handled outside the try block, as there is
  // no session to mark as failed.
  if (session.id.empty()) {
    throw std::runtime_error("Failed to create subagent session for parent: " + context.session_id);
  }
  // Refers into `session`, which lives until the function returns, so the id is still valid in the
  // catch block.
  const std::string& subagent_id = session.id;

  // From here on the session exists, so every failure must leave it marked as failed rather than "working".
  try {
    const std::string working_dir = session.cwd.string();
    const std::string system_prompt = BuildSubagentSystemPrompt(definition, context.tool_registry->base_dir(),
                                                                working_dir, common::FormatCurrentTimeForPrompt());
    const std::string user_text = "<user_query>" + params.prompt + "</user_query>";
    // The call's model wins over the type's own; if both are empty, the empty string goes on to
    // the loop.
    const std::string model = params.model.empty() ? definition.model : params.model;

    // Read before the task is appended. The other way round the stored task would already be in
    // `messages`, and the copy added before the run would show it to the model twice.
    std::vector<std::shared_ptr<Message>> messages = sessions.GetHistory(subagent_id, -1);
    sessions.AppendMessage(subagent_id, std::make_shared<UserMessage>(user_text));
    sessions.UpdateStatus(subagent_id, "working");

    AgentLoopDefinition loop_definition;
    loop_definition.pool = ToolPoolDefinition{definition.allowed_tools, definition.denied_tools};
    loop_definition.main_thread = false;
    loop_definition.async = definition.async;
    loop_definition.pool_label = definition.pool_label;
    loop_definition.max_turns = definition.max_turns;
    loop_definition.should_abort = params.should_abort;
    // Shared ownership, because the child is also listed as running. `listed` is held to the end
    // of the try block, so the entry spans the whole run.
    auto child = std::make_shared<AgentLoop>(definition.agent_type, subagent_id, working_dir, loop_definition,
                                             context.tool_registry, context.provider_registry,
                                             context.session_manager, logger);
    // Approvals and answers for the child's calls reach it through the parent session while it runs.
    RunningSubagents::Registration listed =
        RunningSubagents::Instance().Add(context.session_manager.get(), context.session_id, child);

    if (logger) {
      // `depth` is the caller's level and the log shows the child's, so a call with 0 is logged as
      // depth=1.
      logger->info("Running subagent: type={}, child_session={}, task='{}', depth={}, parent={}",
                   PrintablePeerText(params.requested_type), subagent_id,
                   PrintablePeerText(params.prompt, kLoggedTaskBytes),
                   depth + 1, context.session_id);
    }

    // The stored first message is not handed over again: the loop gets it as a fresh message of equal text.
    messages.push_back(std::make_shared<UserMessage>(user_text));
    AgentResponse response = child->ProcessMessageStream(std::move(messages), system_prompt, model,
                                                         MakeForwarder(context.emit_event, subagent_id));

    // A run can end without a message, for instance when it is stopped; the caller then gets an
    // empty string.
    std::string result = response.message ? response.message->text() : std::string();
    sessions.UpdateStatus(subagent_id, response.outcome == loop_outcome::kCompleted ? "completed" : "failed");
    if (logger) logger->info("Subagent {} finished with reason={}", subagent_id, response.outcome);
    // The sub-agent's session never runs again, so nothing kept for it (stdio MCP processes) is of use.
    context.tool_registry->NotifySessionEnded(subagent_id);
    return result;
  } catch (...) {
    // The normal path's closing steps may have been skipped, so they are repeated here. The bare
    // throw then passes the original exception on with its type intact.
    sessions.UpdateStatus(subagent_id, "failed");
    if (logger) logger->error("Subagent {} failed", subagent_id);
    context.tool_registry->NotifySessionEnded(subagent_id);
    throw;
  }
}

}  // namespace borvik
