/*
 * Trims a conversation that has sat idle by swapping older tool output for a short marker.
 * ApplyTimeBasedMicrocompact measures the idle gap, matches results with their tool calls through
 * the id indexes of BuildMessageLookups, and replaces the oldest matches. It works on a copied
 * list of shared pointers and clones a message before editing it, so the caller's messages stay
 * intact. Settings and the boundary message have functions of their own, which the caller combines
 * with the returned counts.
 */
#include "agent/microcompaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "base/string_util.h"
#include "base/time_util.h"

namespace borvik {

namespace {

constexpr char kEnabledVariable[] = "BORVIK_TIME_BASED_MICROCOMPACT";
constexpr char kGapVariable[] = "BORVIK_MICROCOMPACT_GAP_MINUTES";
constexpr char kKeepVariable[] = "BORVIK_MICROCOMPACT_KEEP_RECENT";

// One text result that may be cleared. Candidates are collected in list order, so the newest are
// at the back.
struct CompactionCandidate {
  int32_t message_index = 0;
  std::string tool_call_id;
  std::string tool_name;  // empty when the list holds no matching tool use
  uint64_t size = 0;
};

struct ClearedToolResult {
  uint64_t size = 0;
  std::string tool_name;
};

// Only tools whose old output can be fetched again; what other tools (skills, sub-agents, MCP servers) returned
// may not be reproducible, so it always stays.
const std::unordered_set<std::string>& CompactableTools() {
  // Names match exactly, case included: "read" is not "Read".
  static const std::unordered_set<std::string> tools{"Read", "Bash",     "PowerShell", "Grep",  "Glob",
                                                     "WebSearch", "WebFetch", "Edit",  "Write", "NotebookEdit"};
  return tools;
}

// The variable as a positive 32-bit number: leading blanks, a sign and trailing junk are tolerated ("30min"
// gives 30); anything else, and values of 0 or less, give the default.
int32_t ParsePositiveEnvInt(const char* name, int32_t default_value) {
  const char* value = std::getenv(name);
  if (!value || *value == '\0') return default_value;
  // strtoll sets errno on overflow but does not reset it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(value, &end, 10);
  if (end == value || errno == ERANGE) return default_value;
  // Checked before the cast so that narrowing cannot change the value: 2147483647 passes,
  // 2147483648 gives the default.
  if (parsed <= 0 || parsed > std::numeric_limits<int32_t>::max()) return default_value;
  return static_cast<int32_t>(parsed);
}

// Case is ignored but blanks are not trimmed, so "ON" switches on while " true" does not.
bool IsSwitchedOn(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return false;
  const std::string lowered = AsciiLower(value);
  return lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on";
}

// Returns a pointer into `lookups`, valid only while that entry lives; null when no tool use has
// the id.
const ToolUseBlock* FindToolUse(const MessageLookups& lookups, const std::string& id) {
  auto it = lookups.tool_uses_by_id.find(id);
  return it == lookups.tool_uses_by_id.end() ? nullptr : std::get_if<ToolUseBlock>(&it->second);
}

// The last assistant message that carries a timestamp; the idle gap is measured from it.
const Message* FindAnchor(const std::vector<std::shared_ptr<Message>>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (*it && (*it)->type == "assistant" && !(*it)->timestamp.empty()) return it->get();
  }
  return nullptr;
}

}  // namespace

TimeBasedMicrocompactConfig GetTimeBasedMicrocompactConfigFromEnv() {
  TimeBasedMicrocompactConfig config;
  config.enabled = IsSwitchedOn(kEnabledVariable);
  // The struct's initial values serve as the fallbacks, so the defaults are written only in the
  // header.
  config.gap_minutes = ParsePositiveEnvInt(kGapVariable, config.gap_minutes);
  config.keep_recent = ParsePositiveEnvInt(kKeepVariable, config.keep_recent);
  return config;
}

std::shared_ptr<SystemMessage> CreateMicrocompactBoundaryMessage(int32_t cleared_tool_results, uint64_t chars_saved) {
  auto boundary = std::make_shared<SystemMessage>();
  boundary->subtype = "microcompact_boundary";
  boundary->level = "info";
  boundary->content = "Context microcompacted";
  boundary->metadata = {{"cleared_tool_results", cleared_tool_results}, {"chars_saved", chars_saved}};
  return boundary;
}

MessageLookups BuildMessageLookups(const std::vector<std::shared_ptr<Message>>& messages) {
  MessageLookups lookups;
  for (const auto& message : messages) {
    if (!message) continue;
    if (const auto* assistant = dynamic_cast<const AssistantMessage*>(message.get())) {
      for (const ContentBlock& block : assistant->content) {
        const auto* use = std::get_if<ToolUseBlock>(&block);
        // A later use with the same id replaces the earlier one; a use without an id could not be
        // matched with a result.
        if (use && !use->id.empty()) lookups.tool_uses_by_id[use->id] = *use;
      }
    }
    if (message->type == "user") {
      for (const ToolResultBlock* result : message->FindToolResultBlocks()) {
        if (!result->tool_use_id.empty()) lookups.tool_result_messages_by_id[result->tool_use_id] = message;
      }
    }
  }
  return lookups;
}

MicrocompactResult ApplyTimeBasedMicrocompact(const std::vector<std::shared_ptr<Message>>& messages,
                                              const TimeBasedMicrocompactConfig& config, bool main_thread,
                                              const std::shared_ptr<spdlog::logger>& logger) {
  MicrocompactResult result;
  // Copies the pointers, not the messages, so each early return below hands back the original list
  // with nothing cleared.
  result.messages = messages;
  if (!main_thread || !config.enabled) return result;

  const Message* anchor = FindAnchor(messages);
  if (!anchor) return result;
  const std::optional<int64_t> anchor_ms = common::ParseTimestampToMs(anchor->timestamp);
  if (!anchor_ms) return result;
  const int64_t elapsed_ms = common::NowMs() - *anchor_ms;
  // A timestamp in the future is no idle gap; idle_gap_minutes stays 0.
  if (elapsed_ms < 0) return result;
  result.idle_gap_minutes = static_cast<double>(elapsed_ms) / 60000.0;
  // Strictly less, so a gap equal to the threshold goes on. The measured gap is reported even when
  // it is too short.
  if (result.idle_gap_minutes < config.gap_minutes) return result;

  std::unordered_set<std::string> compactable_ids;
  for (const auto& message : messages) {
    if (!message || message->type != "assistant") continue;
    const auto* assistant = dynamic_cast<const AssistantMessage*>(message.get());
    if (!assistant) continue;
    for (const ContentBlock& block : assistant->content) {
      const auto* use = std::get_if<ToolUseBlock>(&block);
      if (use && !use->id.empty() && CompactableTools().count(use->name)) compactable_ids.insert(use->id);
    }
  }

  const MessageLookups lookups = BuildMessageLookups(messages);
  std::vector<CompactionCandidate> candidates;
  for (size_t index = 0; index < messages.size(); ++index) {
    if (!messages[index]) continue;
    for (const ToolResultBlock* block : messages[index]->FindToolResultBlocks()) {
      // A result that is not all text is never a candidate, so it takes none of the places kept
      // for recent results.
      if (block->tool_use_id.empty() || !tool_result_all_text(*block)) continue;
      const ToolUseBlock* use = FindToolUse(lookups, block->tool_use_id);
      const bool by_use = use && !use->name.empty() && CompactableTools().count(use->name);
      if (!compactable_ids.count(block->tool_use_id) && !by_use) continue;
      candidates.push_back(CompactionCandidate{static_cast<int32_t>(index), block->tool_use_id,
                                               use ? use->name : std::string(), tool_result_text_size(*block)});
    }
  }

  // At least one result is kept. The lower bound also stops a negative setting from turning into a
  // huge size_t.
  const size_t keep = static_cast<size_t>(std::max<int32_t>(config.keep_recent, 1));
  if (candidates.size() <= keep) {
    result.kept_tool_results = static_cast<int32_t>(candidates.size());
    return result;
  }
  // Counts distinct ids from the newest back, so two results sharing an id take one place. With
  // results r0 to r6 and keep 5, r6 down to r2 are kept, and r0 and r1 are cleared.
  std::unordered_set<std::string> kept_ids;
  for (auto it = candidates.rbegin(); it != candidates.rend() && kept_ids.size() < keep; ++it) {
    kept_ids.insert(it->tool_call_id);
  }
  std::unordered_map<std::string, ClearedToolResult> to_clear;
  for (const CompactionCandidate& candidate : candidates) {
    if (!kept_ids.count(candidate.tool_call_id)) {
      to_clear[candidate.tool_call_id] = ClearedToolResult{candidate.size, candidate.tool_name};
    }
  }
  // Possible despite the size check above when ids repeat: six candidates with three distinct ids
  // and keep 5 are all kept.
  if (to_clear.empty()) {
    result.kept_tool_results = static_cast<int32_t>(kept_ids.size());
    return result;
  }

  bool any_changed = false;
  for (auto& message : result.messages) {
    auto user = std::dynamic_pointer_cast<UserMessage>(message);
    if (!user) continue;
    // Cloned before any edit, because the caller's list shares the original. The clone is dropped
    // if nothing in it changes, so untouched messages keep their identity.
    auto copy = std::make_shared<UserMessage>(*user);
    bool changed = false;
    for (ContentBlock& block : copy->content) {
      auto* tool_result = std::get_if<ToolResultBlock>(&block);
      if (!tool_result) continue;
      auto entry = to_clear.find(tool_result->tool_use_id);
      if (entry == to_clear.end() || !tool_result_all_text(*tool_result)) continue;
      // A result cleared earlier is not counted again, so a repeated pass reports no new savings.
      if (tool_result_text(*tool_result) == kClearedToolResultMarker) continue;
      tool_result->content = {TextBlock{kClearedToolResultMarker}};
      changed = true;
      result.cleared_tool_results += 1;
      result.chars_saved += entry->second.size;
      // The paths let the caller forget those reads, so that reading a file again gives its
      // content.
      if (entry->second.tool_name == "Read") {
        const ToolUseBlock* use = FindToolUse(lookups, tool_result->tool_use_id);
        if (use && use->input.is_object()) {
          auto path = use->input.find("file_path");
          if (path != use->input.end() && path->is_string()) {
            result.cleared_read_paths.push_back(path->get<std::string>());
          }
        }
      }
    }
    if (changed) {
      message = std::move(copy);
      any_changed = true;
    }
  }

  // When every due result already held the marker, nothing is logged and kept_tool_results stays
  // 0.
  if (any_changed) {
    result.kept_tool_results = static_cast<int32_t>(kept_ids.size());
    if (logger) {
      logger->info(
          "Time-based microcompact cleared {} old tool result(s), kept {}, saved ~{} chars after {:.0f} minute "
          "idle gap (threshold {}m)",
          result.cleared_tool_results, result.kept_tool_results, result.chars_saved, result.idle_gap_minutes,
          config.gap_minutes);
    }
  }
  return result;
}

}  // namespace borvik
