/*
 * Filters a session's history down to what is shown, leaving the given list as it is.
 * VisibleHistory first gathers the uuids that tombstones hide, then copies the pointers of the
 * remaining visible messages, cuts them to the limit and last of all drops unpaired tool results.
 */
#include "model/visible_history.h"

#include "model/tool_result_pairing.h"

#include <cstddef>
#include <string>
#include <unordered_set>

namespace borvik {
namespace {

bool IsHiddenListing(const Message& message) {
  const auto* attachment = dynamic_cast<const AttachmentMessage*>(&message);
  return attachment != nullptr && (attachment->attachment_type == "skill_listing" ||
                                   attachment->attachment_type == "mcp_instructions_listing");
}

bool IsContentReplacement(const Message& message) {
  const auto* system = dynamic_cast<const SystemMessage*>(&message);
  return system != nullptr && system->subtype == "content_replacement";
}

}  // namespace

std::vector<std::shared_ptr<Message>> VisibleHistory(const std::vector<std::shared_ptr<Message>>& history,
                                                     int32_t limit) {
  // Gathered in a pass of its own, because a tombstone can come after the message it hides.
  std::unordered_set<std::string> hidden;
  for (const auto& message : history) {
    const auto* tombstone = dynamic_cast<const TombstoneMessage*>(message.get());
    // An empty target is skipped, or it would hide every message whose uuid is empty.
    if (tombstone != nullptr && !tombstone->target_uuid.empty()) hidden.insert(tombstone->target_uuid);
  }
  std::vector<std::shared_ptr<Message>> kept;
  for (const auto& message : history) {
    if (!message || hidden.count(message->uuid) > 0 || message->type == "tombstone") continue;
    if (IsHiddenListing(*message) || IsContentReplacement(*message)) continue;
    kept.push_back(message);
  }
  if (limit > 0 && static_cast<size_t>(limit) < kept.size()) kept.erase(kept.begin(), kept.end() - limit);
  // Has to follow the cut, which can part results from their calls; the outcome may thus hold
  // fewer messages than limit.
  return WithoutUnpairedToolResults(kept);
}

}  // namespace borvik
