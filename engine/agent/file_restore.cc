/*
 * Replays remembered file reads through the Read tool so their text can go back into a
 * conversation. The remembered entries are copied, the shared read state is emptied, and the copy
 * is walked from the newest read on. An accepted result becomes a tool-use message followed by its
 * answer, while a rejected or failed one is passed over and the walk goes on.
 */
#include "agent/file_restore.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "agent/agent_loop.h"
#include "base/random_util.h"
#include "tools/file_read_state.h"
#include "tools/tool_registry.h"

namespace borvik {

namespace {

constexpr size_t kMaxRestoredFiles = 5;
constexpr size_t kMaxFileBytes = 10000;
constexpr size_t kMaxTotalBytes = 40000;

// The text of a Read result when every part is text; nothing when it holds no part or an image.
std::optional<std::string> JoinTextParts(const ToolResultContent& parts) {
  if (parts.empty()) return std::nullopt;
  std::string text;
  for (const auto& part : parts) {
    const auto* block = std::get_if<TextBlock>(&part);
    if (block == nullptr) return std::nullopt;
    text += block->text;
  }
  return text;
}

}  // namespace

std::vector<std::shared_ptr<Message>> RestoreRecentFileReads(AgentLoop& loop, const std::string& model_name,
                                                             const std::string& conversation_id) {
  const std::shared_ptr<FileReadState>& state = loop.file_read_state();
  // Must be taken before the clear, which would leave nothing to walk. Newest comes first, so a
  // walk that ends early loses the older files.
  const std::vector<FileReadStateEntry> snapshot = file_tool::SnapshotFileReadState(state);
  // From here on only what is read again counts as read, and no read is answered with "unchanged since last read".
  if (state) state->Clear();

  std::vector<std::shared_ptr<Message>> restored;
  size_t restored_bytes = 0;
  for (const FileReadStateEntry& entry : snapshot) {
    // Each restored file adds two messages, so five files make ten; skipped files do not count. At
    // the full total no further non-empty text could fit.
    if (restored.size() >= 2 * kMaxRestoredFiles || restored_bytes >= kMaxTotalBytes || loop.ShouldAbort()) break;

    nlohmann::json arguments = {{"file_path", entry.path.string()}};
    if (entry.offset) arguments["offset"] = *entry.offset;
    if (entry.limit) arguments["limit"] = *entry.limit;

    try {
      if (!loop.tool_registry()) throw std::runtime_error("no tool registry");
      ToolRegistry::ToolContext context;
      context.session_id = loop.session_id();
      context.conversation_id = conversation_id;
      context.working_dir = loop.working_dir();
      context.is_cancelled = [&loop]() { return loop.ShouldAbort(); };
      context.model = model_name;
      context.tool_call_id = common::RandomUtil::GenerateUuid();
      context.file_read_state = state;
      context.tool_registry = loop.tool_registry();
      context.logger = loop.logger();

      ToolRegistry::ToolResult result = loop.tool_registry()->ExecuteTool(context, "Read", arguments, false);
      std::optional<std::string> text = JoinTextParts(result.content);
      if (!text || text->empty() || text->size() > kMaxFileBytes || restored_bytes + text->size() > kMaxTotalBytes) {
        // The read has just recorded the file again, but its text will not be in the returned
        // messages, so the record is removed. With 36000 bytes restored, a 9000-byte text is
        // skipped here and a later 3000-byte one still fits.
        file_tool::ClearFileReadState(state, entry.path);
        continue;
      }

      auto call = std::make_shared<AssistantMessage>(
          std::vector<ContentBlock>{ToolUseBlock{context.tool_call_id, "Read", arguments}});
      call->stop_reason = "tool_use";
      auto answer = std::make_shared<UserMessage>(context.tool_call_id, std::move(result.content), false);
      restored.push_back(std::move(call));
      restored.push_back(std::move(answer));
      // The joined text is a separate copy, so its size still holds after result.content was
      // moved.
      restored_bytes += text->size();
    } catch (const std::exception& error) {
      if (loop.logger()) {
        loop.logger()->debug("post-compact Read restore skipped for {}: {}", entry.path.string(), error.what());
      }
    }
  }
  return restored;
}

}  // namespace borvik
