#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "tools/file_tool_helpers.h"
#include "tools/risk_classifier.h"
#include "tools/tool_registry.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

struct RiskCheck {
  int32_t level = kRiskSafe;
  std::string description;  // what the user is asked to approve
  // Write and Edit: the real file that was graded, which is the one the tool may change.
  std::filesystem::path write_target;
};

// The folder a tool really works in: the session's working folder, else the process's current directory.
std::string EffectiveFolder(const std::string& working_dir) {
  if (!working_dir.empty()) return working_dir;
  std::error_code ec;
  std::string current = std::filesystem::current_path(ec).string();
  return ec ? std::string() : current;
}

// Write and Edit are graded by the path they change, resolved exactly as the tools resolve it; shell tools by
// their command, against the folder the command runs in. A model-supplied "workdir" never changes what is
// graded: the shell tool does not run there.
RiskCheck ClassifyCall(const std::string& tool, const nlohmann::json& arguments, const std::string& base_dir,
                       const std::string& working_dir) {
  const std::vector<std::string> roots{base_dir, working_dir};
  const std::string folder = EffectiveFolder(working_dir);
  if (tool == "Write" || tool == "Edit") {
    const nlohmann::json* path = nullptr;
    if (arguments.is_object()) {
      auto it = arguments.find("file_path");
      if (it == arguments.end()) it = arguments.find("path");
      if (it != arguments.end()) path = &*it;
    }
    if (!path || !path->is_string()) throw std::runtime_error("Missing required parameter: file_path");
    const auto& text = path->get_ref<const std::string&>();
    const std::string resolved = file_tool::ResolveToolPath(text, working_dir).string();
    RiskCheck check;
    check.level = Sandbox::ClassifyFilePathRisk(resolved, roots, folder, &check.write_target);
    check.description = "tool:" + tool + " path:" + text;
    // Through a link the user must see where the bytes will really go, not only the name the model chose.
    if (!check.write_target.empty() && check.write_target.native() != resolved) {
      check.description += " target:" + check.write_target.string();
    }
    return check;
  }
  if (tool == "Bash" || tool == "PowerShell") {
    const nlohmann::json* command = nullptr;
    if (arguments.is_object()) {
      auto it = arguments.find("command");
      if (it != arguments.end()) command = &*it;
    }
    if (!command || !command->is_string()) throw std::runtime_error("Missing required parameter: command");
    const auto& text = command->get_ref<const std::string&>();
    return {Sandbox::ClassifyShellCommand(text, roots, folder), text, {}};
  }
  return {};
}

void PassRiskGate(const RiskCheck& risk, const ToolRegistry::ToolContext& context) {
  if (risk.level == kRiskSafe) return;
  if (risk.level == kRiskHigh) {
    if (!context.approval_callback) {
      throw std::runtime_error("Tool execution denied: high-risk operation requires approval");
    }
    const ApprovalDecision decision = context.approval_callback(risk.description, context.tool_call_id);
    if (decision == ApprovalDecision::Approved) return;
    if (decision == ApprovalDecision::Timeout) throw std::runtime_error("Approval timed out: high-risk operation");
    // Denied, and anything that is not a clear approval.
    throw std::runtime_error("Tool execution denied: approval denied");
  }
  throw std::runtime_error("Tool execution denied: forbidden operation");
}

// Every result crosses into JSON (events, transcripts, requests): bytes that are not UTF-8 (a GBK file, binary
// command output) become U+FFFD here rather than failing the turn later.
void RepairText(ToolRegistry::ToolResult& result) {
  for (auto& part : result.content) {
    if (auto* text = std::get_if<TextBlock>(&part); text && !IsValidUtf8(text->text)) {
      text->text = ToValidUtf8(text->text);
    }
  }
}

}  // namespace

ToolRegistry::ToolResult ToolRegistry::ExecuteTool(const ToolContext& context, const std::string& name,
                                                   const nlohmann::json& arguments, bool allow_deferred) {
  ToolLookupResult found = GetToolDefinition(name);
  // The name is the model's: echoed cut short and with its control characters escaped.
  if (!found.handler || !found.schema) throw std::runtime_error("Tool not found: " + PrintablePeerText(name));
  const ToolSchema& schema = *found.schema;

  if (schema.deferred && !allow_deferred) {
    throw std::runtime_error("InputValidationError: Tool is deferred and must be invoked via DeferExecuteTool: " +
                             PrintablePeerText(schema.name));
  }
  ValidateToolArguments(schema, arguments);
  const RiskCheck risk = ClassifyCall(schema.name, arguments, base_dir_.string(), context.working_dir);
  PassRiskGate(risk, context);
  // The handler changes the file that was graded, so a link swapped in since cannot redirect it.
  ToolContext graded_context;
  const ToolContext* handler_context = &context;
  if (!risk.write_target.empty()) {
    graded_context = context;
    graded_context.graded_write_target = risk.write_target;
    handler_context = &graded_context;
  }

  // Tool names and ids may come from an MCP server or the model: every log line shows them escaped.
  const std::string shown_name = PrintablePeerText(schema.name);
  if (logger_) {
    logger_->debug("Executing tool: {} params: {}", shown_name,
                   arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  try {
    if (schema.user_response) {
      if (!context.user_input_callback) {
        throw std::runtime_error("Tool execution failed: user input callback not configured");
      }
      if (context.tool_call_id.empty()) {
        throw std::runtime_error("Tool execution failed: missing tool_call_id for user input tool");
      }
      if (logger_) {
        logger_->debug("Tool {} waiting for user input response (id={})", shown_name,
                       PrintablePeerText(context.tool_call_id));
      }
      std::string answer = context.user_input_callback(schema.name, context.tool_call_id);
      if (logger_) {
        logger_->debug("Tool {} received user input response (id={})", shown_name,
                       PrintablePeerText(context.tool_call_id));
      }
      ToolResult result{ToolResultContent{TextBlock{std::move(answer)}}};
      RepairText(result);
      return result;
    }
    ToolResult result = (*found.handler)(*handler_context, arguments);
    if (logger_) logger_->debug("Tool {} succeeded", shown_name);
    RepairText(result);
    return result;
  } catch (const std::exception& error) {
    if (logger_) {
      logger_->error("Tool {} failed: {}", shown_name, PrintablePeerText(error.what(), kShownPeerMessageBytes));
    }
    throw;
  }
}

}  // namespace borvik
