#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/message.h"
#include "providers/chat_completion.h"
#include "providers/provider_config.h"
#include "tools/tool_registry.h"

namespace borvik {

// Attachment types of the listings the loop records in the conversation.
inline constexpr char kSkillListingAttachment[] = "skill_listing";
inline constexpr char kMcpInstructionsListingAttachment[] = "mcp_instructions_listing";

// Hashes of the listings a loop last announced to the model. They are only compared within one process.
struct ListingHashes {
  uint64_t skill_listing_hash = 0;
  bool skill_listing_hash_set = false;
  uint64_t mcp_listing_hash = 0;
  bool mcp_listing_hash_set = false;
};

// The listing snapshots of one turn, kept so that a compaction in the same turn can announce them again.
struct ListingSnapshots {
  std::optional<ToolRegistry::SkillCatalogSnapshot> skill;   // set when the pool holds the Skill tool
  std::optional<ToolRegistry::McpInstructionsSnapshot> mcp;  // set when the MCP text is not empty
};

std::shared_ptr<AttachmentMessage> MakeSkillCatalogAttachment(const ToolRegistry::SkillCatalogSnapshot& snapshot);
std::shared_ptr<AttachmentMessage> MakeMcpInstructionsAttachment(const ToolRegistry::McpInstructionsSnapshot& snapshot);

// Announces the skill catalogue (only when `pool_has_skill`) and the MCP instructions when they changed since
// the model last saw them: each new attachment goes to `persist` and is appended to `messages`. A loop without
// hashes recognises an announcement still visible in `messages` (after the last compact boundary).
ListingSnapshots UpdateListingAttachments(ToolRegistry& registry, bool pool_has_skill,
                                          std::vector<std::shared_ptr<Message>>& messages, ListingHashes& hashes,
                                          const std::function<void(const std::shared_ptr<Message>&)>& persist);

// The request's message list: listing attachments become system-reminder text inside user messages (a copy of
// the preceding user message, or a new one); every other message is passed on as it is.
std::vector<std::shared_ptr<Message>> RenderRequestMessages(const std::vector<std::shared_ptr<Message>>& messages);

// The request of one turn. `tools` must be a JSON array (else nlohmann::json::type_error).
ChatCompletionRequest BuildTurnRequest(std::vector<std::shared_ptr<Message>> rendered_messages,
                                       const std::string& system_prompt, const std::string& model_name,
                                       const ModelDefinition& model, const nlohmann::json& tools);

// "X-SESSION-ID", "X-CONVERSATION-ID", "X-TRACE-ID" and "X-MODEL-NAME" header lines, in this order.
std::vector<std::string> BuildRequestHeaders(const std::string& session_id, const std::string& conversation_id,
                                             const std::string& trace_id, const std::string& model_name);

// The "stream_request_start" payload; an absent transition reads "initial".
nlohmann::json MakeStreamRequestStartPayload(const std::string& trace_id, const std::string& model_name,
                                             int32_t turn_count, const std::optional<std::string>& transition);

}  // namespace borvik
