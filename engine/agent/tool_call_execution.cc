/*
 * Runs the tool calls a model asked for and turns them into events for listeners and messages for
 * the conversation. handle_assistant_tool_message builds the message that holds the request, and
 * execute_tool_calls takes the calls in order, gathering one user message per call it handles. A
 * failing call becomes an error result instead of ending the loop, so the later calls still get
 * their turn. The payload helpers shape the JSON of the call and result events.
 */
#include "agent/tool_call_execution.h"

#include <exception>
#include <utility>

#include "agent/agent_loop.h"
#include "agent/tool_result_budget.h"
#include "base/random_util.h"
#include "base/string_util.h"
#include "tools/exec_approval_manager.h"
#include "tools/tool_registry.h"
#include "tools/tool_user_response_manager.h"

namespace borvik {

namespace {

// Result size limit of a tool the registry does not know.
constexpr int32_t kDefaultResultSizeLimit = 50000;

nlohmann::json ShortToolCallPayload(const ToolCall& call, const char* status) {
  return nlohmann::json{{"call_id", call.id}, {"name", call.name}, {"status", status}};
}

}  // namespace

nlohmann::json BuildToolCallPayload(const ToolCall& call, const ToolRegistry& registry) {
  nlohmann::json payload{{"call_id", call.id}, {"name", call.name}, {"input", call.arguments}};
  // The arguments may be a mere placeholder when parsing failed, so the flag and the parser's text
  // go beside them.
  if (call.parse_failed) {
    payload["is_error"] = true;
    payload["error"] = call.parse_error;
  }
  // A tool the registry does not know has no schema here, so it reports need_user_response false
  // and gets no title.
  auto definition = registry.GetToolDefinition(call.name);
  payload["need_user_response"] = definition.schema ? definition.schema->user_response : false;
  if (definition.schema && !definition.schema->title.empty()) payload["title"] = definition.schema->title;
  // This tool wraps another one, named in its arguments, so the inner tool's title is put inside
  // the payload's copy of the input; call.arguments stays unchanged. The object and string checks
  // matter because the model wrote the arguments and they can have any shape.
  if (call.name == "DeferExecuteTool" && call.arguments.is_object()) {
    auto tool_name = call.arguments.find("toolName");
    if (tool_name != call.arguments.end() && tool_name->is_string()) {
      auto deferred = registry.GetToolDefinition(tool_name->get<std::string>());
      if (deferred.schema && !deferred.schema->title.empty()) payload["input"]["title"] = deferred.schema->title;
    }
  }
  return payload;
}

std::string GenerateToolCallId() { return "call_" + common::RandomUtil::GenerateHexString(24); }

nlohmann::json ToolResultEventContent(const ToolResultContent& parts) {
  // Starting from an explicit array makes an empty result come out as [] and not as null.
  nlohmann::json content = nlohmann::json::array();
  for (const auto& part : parts) content.push_back(ToJson(part));
  return content;
}

std::shared_ptr<AssistantMessage> AgentLoop::handle_assistant_tool_message(const std::string& thinking,
                                                                           const std::string& text,
                                                                           const std::vector<ToolCall>& tool_calls) {
  if (logger_) logger_->debug("LLM requested {} tool calls", tool_calls.size());
  std::vector<ContentBlock> content;
  if (!thinking.empty()) content.emplace_back(ThinkingBlock{thinking});
  if (!text.empty()) content.emplace_back(TextBlock{text});
  for (const auto& call : tool_calls) content.emplace_back(ToolUseBlock{call.id, call.name, call.arguments});
  return std::make_shared<AssistantMessage>(std::move(content));
}

std::vector<std::shared_ptr<Message>> AgentLoop::execute_tool_calls(std::span<const ToolCall> tool_calls,
                                                                    const AgentEventCallback& on_event,
                                                                    const std::string& qualified_model_name,
                                                                    const std::string& conversation_id,
                                                                    const std::filesystem::path& tool_results_dir) {
  std::vector<std::shared_ptr<Message>> results;
  auto cancel = [this]() { return ShouldAbort(); };
  // Emits the event and stores the message together, with the same text and call id, so listeners
  // and the conversation agree on the failure.
  auto add_error = [&](const ToolCall& call, const std::string& text) {
    emit_stream_event(on_event, event_kind::kToolResult, {{"call_id", call.id}, {"content", text}, {"is_error", true}});
    results.push_back(std::make_shared<UserMessage>(call.id, text, true));
  };

  for (const auto& call : tool_calls) {
    if (call.parse_failed) {
      if (logger_) {
        logger_->error("Skipping tool execution for {} (id={}): {}", PrintablePeerText(call.name),
                       PrintablePeerText(call.id), call.parse_error);
      }
      add_error(call, ToValidUtf8("Error: " + call.parse_error));
      continue;
    }
    // A stop ends the loop here, and the calls left over get no entry in the returned vector, so a
    // caller must not count on one result per call. A malformed call is answered before this
    // check, even after a stop.
    if (ShouldAbort()) break;

    try {
      ToolRegistry::ToolContext context;
      context.session_id = session_id_;
      context.conversation_id = conversation_id;
      context.working_dir = working_dir_;
      context.is_cancelled = cancel;
      context.model = qualified_model_name;
      context.tool_call_id = call.id;
      context.file_read_state = file_read_state_;
      // Captures call and on_event by reference, so the tool must not keep this callback beyond
      // its own run. The announcement is handed to the manager instead of being sent first, so
      // that a listener who answers from within the approval event finds the request already
      // registered.
      context.approval_callback = [this, &call, &on_event, cancel](const std::string& command,
                                                                   const std::string& tool_call_id) {
        auto announce = [&]() {
          nlohmann::json waiting = ShortToolCallPayload(call, "running");
          waiting["wait_reason"] = "approval";
          emit_stream_event(on_event, event_kind::kToolCall, std::move(waiting));
          emit_stream_event(on_event, event_kind::kApproval, {{"command", command}, {"call_id", call.id}});
        };
        ApprovalDecision decision =
            approval_manager_->RequestApproval(tool_call_id, command, session_id_, announce, cancel);
        // A second "running" without wait_reason tells listeners that the wait is over, whatever
        // the decision was.
        emit_stream_event(on_event, event_kind::kToolCall, ShortToolCallPayload(call, "running"));
        return decision;
      };
      context.user_input_callback = [this, &call, &on_event, cancel](const std::string& tool_name,
                                                                     const std::string& tool_call_id) {
        auto announce = [&]() {
          nlohmann::json waiting = ShortToolCallPayload(call, "running");
          waiting["wait_reason"] = "user_input";
          emit_stream_event(on_event, event_kind::kToolCall, std::move(waiting));
        };
        std::string answer =
            user_response_manager_->WaitForResponse(tool_call_id, tool_name, session_id_, cancel, announce);
        emit_stream_event(on_event, event_kind::kToolCall, ShortToolCallPayload(call, "running"));
        return answer;
      };
      context.session_manager = session_manager_;
      context.tool_registry = tool_registry_;
      context.provider_registry = provider_registry_;
      context.logger = logger_;
      context.emit_event = on_event;

      ToolRegistry::ToolResult result = tool_registry_->ExecuteTool(context, call.name, call.arguments, false);

      auto definition = tool_registry_->GetToolDefinition(call.name);
      int32_t limit = definition.schema ? definition.schema->result_size_limit : kDefaultResultSizeLimit;
      bool all_text = true;
      std::string joined;
      for (auto& part : result.content) {
        if (auto* text = std::get_if<TextBlock>(&part)) {
          // Tool output (a shell's, say) may hold any bytes; the conversation and its JSON must not.
          text->text = ToValidUtf8(text->text);
          joined += text->text;
        } else {
          all_text = false;
        }
      }
      // Text parts are joined without a separator and put through the size limit as one string,
      // ending as a single block. An empty result counts as all text too. With an image or other
      // part present, the parts stay separate and the limit is not applied.
      if (all_text) {
        result.content = {
            TextBlock{ProcessToolResultForStorage(joined, call.id, call.name, tool_results_dir, limit, logger_)}};
      }
      // Must run before the message is built below, since that moves the content away.
      emit_stream_event(
          on_event, event_kind::kToolResult,
          {{"call_id", call.id}, {"content", ToolResultEventContent(result.content)}, {"is_error", false}});
      if (logger_) logger_->debug("Tool execution successful");
      results.push_back(std::make_shared<UserMessage>(call.id, std::move(result.content), false));
    } catch (const std::exception& error) {
      // An exception costs this call alone: its text becomes the result and the loop moves on to
      // the next call.
      std::string text = ToValidUtf8(std::string("Error: ") + error.what());
      if (logger_) logger_->error("Tool execution failed: {}", PrintablePeerText(error.what(), kShownPeerMessageBytes));
      add_error(call, text);
    }
  }
  return results;
}

}  // namespace borvik
