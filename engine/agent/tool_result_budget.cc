/*
 * Keeps large tool outputs out of the conversation by writing them to files and leaving a short
 * text with the path and a preview. ProcessToolResultForStorage judges one output by its own size,
 * while ApplyToolResultBudget judges runs of neighbouring results by their sum; both write through
 * PersistToolResultReplacement. ContentReplacementState carries decisions from one call to the
 * next: an id in replacements gets the same text again, an id only in seen_ids stays whole. A
 * resumed session therefore needs InitializeToolResultBudgetState before its first
 * ApplyToolResultBudget, or old results would be judged afresh.
 */
#include "agent/tool_result_budget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "agent/microcompaction.h"
#include "base/private_files.h"
#include "base/string_util.h"

namespace borvik {

namespace {

// Both limits count bytes. The group budget catches what the single limit lets through: five
// results of 45000 bytes pass one by one but add up to 225000.
constexpr uint64_t kSingleResultLimit = 50000;
constexpr uint64_t kGroupBudget = 200000;
constexpr size_t kPreviewBytes = 2000;
// A preview ends at a line break only when that keeps more than this many bytes, so an early line
// break followed by one very long line does not shrink it to almost nothing.
constexpr size_t kPreviewLineBreakFloor = 1000;
// Far more clashes than any real session produces; past it something is wrong with the folder.
constexpr int kMaxFileNameAttempts = 1000;

struct BudgetCandidate {
  int32_t message_index = 0;
  std::string tool_call_id;
  std::string tool_name;  // empty when no matching tool use is in the list
  uint64_t size = 0;
};

using CandidateGroup = std::vector<BudgetCandidate>;

// Units are powers of 1024 with one decimal: 60000 gives "58.6 KB", and the 2000 bytes of a
// preview give "2.0 KB".
std::string FormatSize(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a UTF-8 sequence announces by its lead byte; 0 for bytes that cannot lead (0xF8 to 0xFF).
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  // Continuation bytes, 0x80 to 0xBF, end up here as well, but CutAtCharacter steps back over them
  // before it asks.
  return 0;
}

// The first `limit` bytes of `text`, ending before a character that the limit would cut.
std::string_view CutAtCharacter(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t lead = limit;
  while (lead > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[lead - 1]))) --lead;
  // The kept part holds nothing but continuation bytes, so there is no character start to cut at.
  if (lead == 0) return {};
  --lead;
  // With a limit of 2000, a three-byte character starting at 1999 would need bytes up to 2002, so
  // the text ends at 1999. One starting at 1997 ends exactly at 2000 and stays.
  const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
  if (length == 0 || lead + length > limit) return text.substr(0, lead);
  return text.substr(0, limit);
}

// Returns a view into `text`, which must outlive it. For a longer text whose last line break
// within the first 2000 bytes is at 1500, the preview is 1500 bytes without that break; if it is
// at 800, the preview keeps the full cut.
std::string_view Preview(std::string_view text) {
  if (text.size() <= kPreviewBytes) return text;
  std::string_view preview = CutAtCharacter(text, kPreviewBytes);
  const size_t line_break = preview.rfind('\n');
  if (line_break != std::string_view::npos && line_break > kPreviewLineBreakFloor) {
    preview = preview.substr(0, line_break);
  }
  return preview;
}

// The text depends on nothing but the content and the path, so persisting the same output to the
// same file again yields identical words.
std::string BuildReplacement(const std::string& content, const std::filesystem::path& file) {
  std::string text = "<persisted-output>\n";
  text += "Output too large (" + FormatSize(content.size()) + "). Full output saved to: " + file.string() + "\n\n";
  text += "Preview (first " + FormatSize(kPreviewBytes) + "):\n";
  text += Preview(content);
  text += content.size() > kPreviewBytes ? "\n...\n" : "\n";
  text += "</persisted-output>";
  return text;
}

// Works byte by byte, so a three-byte character becomes three underscores. With '/' replaced, the
// stem stays a single path component. Different ids can share a stem, as "a/b" and "a+b" both give
// "a_b"; PersistToolResultReplacement settles such clashes with numbered names.
std::string FileStem(const std::string& tool_call_id) {
  std::string stem = tool_call_id;
  for (char& c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '_' || byte == '.';
    if (!kept) c = '_';
  }
  return stem;
}

bool FileHoldsExactly(const std::filesystem::path& file, const std::string& content) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error) || error) return false;
  // Comparing sizes first avoids reading a file that cannot match.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size != content.size()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return stored == content;
}

// write may take fewer bytes than it was given, so the loop moves on by what was written until
// nothing is left. A call interrupted by a signal before it wrote anything is repeated, not
// counted as a failure.
bool WriteWhole(int fd, const std::string& content) {
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

enum class CreateOutcome { kWritten, kExists, kFailed };

// Creates `file` only when nothing is there, so no other result is ever overwritten, also by a concurrent call.
// A write that fails half-way removes the file it created.
CreateOutcome CreateExclusively(const std::filesystem::path& file, const std::string& content) {
  // O_EXCL together with O_CREAT makes the check and the creation one step, so of two concurrent
  // callers just one gets the name. Mode 0600 leaves the output readable by its owner alone.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? CreateOutcome::kExists : CreateOutcome::kFailed;
  const bool written = WriteWhole(fd, content);
  // Closed even after a failed write, so the descriptor does not leak. An error from close counts
  // as a failure too, since some file systems report a lost write only then.
  const bool closed = ::close(fd) == 0;
  if (written && closed) return CreateOutcome::kWritten;
  ::unlink(file.c_str());
  return CreateOutcome::kFailed;
}

// Returns the text that stands in for the output, or nothing when it could not be stored; callers
// then keep the output whole. It must not return a text before the file is complete, because that
// text tells the model where to find the rest.
std::optional<std::string> PersistToolResultReplacement(const std::string& tool_call_id, const std::string& content,
                                                        const std::filesystem::path& folder,
                                                        const std::shared_ptr<spdlog::logger>& logger) {
  if (tool_call_id.empty()) return std::nullopt;
  const std::string stem = FileStem(tool_call_id);
  std::error_code error;
  CreatePrivateDirectories(folder, error);
  // Another tool call of the same turn may have made the folder in the meantime; that is success too.
  std::error_code probe;
  if (error && std::filesystem::is_directory(folder, probe)) error.clear();
  if (error) {
    if (logger) logger->warn("Unable to persist tool result {}: {}", tool_call_id, error.message());
    return std::nullopt;
  }
  // For "call_0" the names tried are "call_0.txt", "call_0-2.txt", "call_0-3.txt" and so on. A
  // name is passed over only when it is taken by something other than this very content.
  for (int attempt = 1; attempt <= kMaxFileNameAttempts; ++attempt) {
    const std::filesystem::path file =
        folder / (attempt == 1 ? stem + ".txt" : stem + "-" + std::to_string(attempt) + ".txt");
    switch (CreateExclusively(file, content)) {
      case CreateOutcome::kWritten:
        return BuildReplacement(content, file);
      case CreateOutcome::kExists:
        // The same output handed over again (a repeated request for one call) reuses its file unwritten.
        if (FileHoldsExactly(file, content)) return BuildReplacement(content, file);
        // Inside the switch this continues the for loop, moving on to the next numbered name.
        continue;
      case CreateOutcome::kFailed:
        if (logger) logger->warn("Unable to persist tool result {} to {}", tool_call_id, file.string());
        return std::nullopt;
    }
  }
  if (logger) {
    logger->warn("Unable to persist tool result {}: {}", tool_call_id, "no free file name in " + folder.string());
  }
  return std::nullopt;
}

// Consecutive tool results that may be replaced; anything else between them (a message without results, a
// result of an exempt tool, one with an image or without content) ends a group.
std::vector<CandidateGroup> CollectToolResultGroups(const std::vector<std::shared_ptr<Message>>& messages,
                                                    const MessageLookups& lookups,
                                                    const std::unordered_set<std::string>& exempt_tool_names) {
  // `open` lives across messages, so results spread over several neighbouring messages count
  // against one budget together.
  std::vector<CandidateGroup> groups;
  CandidateGroup open;
  const auto close = [&]() {
    if (!open.empty()) groups.push_back(std::move(open));
    // A moved-from vector is valid but its content is unspecified, so it is cleared before the
    // next group starts.
    open.clear();
  };
  for (size_t index = 0; index < messages.size(); ++index) {
    const auto& message = messages[index];
    if (!message) {
      close();
      continue;
    }
    const std::vector<const ToolResultBlock*> blocks = message->FindToolResultBlocks();
    if (blocks.empty()) {
      close();
      continue;
    }
    for (const ToolResultBlock* block : blocks) {
      if (!tool_result_all_text(*block)) {
        close();
        continue;
      }
      std::string tool_name;
      // A result whose tool use is not in the list keeps an empty name. It cannot be matched to an
      // exempt tool and stays a candidate.
      auto use = lookups.tool_uses_by_id.find(block->tool_use_id);
      if (use != lookups.tool_uses_by_id.end()) {
        if (const auto* tool_use = std::get_if<ToolUseBlock>(&use->second)) tool_name = tool_use->name;
      }
      if (!tool_name.empty() && exempt_tool_names.count(tool_name)) {
        close();
        continue;
      }
      open.push_back(BudgetCandidate{static_cast<int32_t>(index), block->tool_use_id, std::move(tool_name),
                                         tool_result_text_size(*block)});
    }
  }
  // The list may end while a group is still open, and this adds that last one.
  close();
  return groups;
}

// The largest fresh results, until what is left of the group fits the budget.
std::vector<BudgetCandidate> SelectFreshToReplace(std::vector<BudgetCandidate>& fresh, uint64_t group_total,
                                                      uint64_t budget) {
  // The stable sort keeps results of equal size in conversation order, so the choice among them is
  // the same on each run. It reorders the caller's vector.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const BudgetCandidate& a, const BudgetCandidate& b) { return a.size > b.size; });
  std::vector<BudgetCandidate> selected;
  uint64_t selected_bytes = 0;
  for (const BudgetCandidate& candidate : fresh) {
    selected.push_back(candidate);
    selected_bytes += candidate.size;
    // The subtraction cannot wrap, as group_total includes the size of each fresh candidate. With
    // 45000 to 45004 bytes in five results, 225010 - 45004 = 180006 fits and one is enough. If the
    // frozen results alone exceed the budget, the loop runs out and selects all fresh ones.
    if (group_total - selected_bytes <= budget) break;
  }
  return selected;
}

const ToolResultBlock* FindResultBlock(const Message& message, const std::string& tool_call_id) {
  for (const ToolResultBlock* block : message.FindToolResultBlocks()) {
    if (block->tool_use_id == tool_call_id) return block;
  }
  return nullptr;
}

// Empty content counts as blank too, since the search finds nothing in it.
bool IsBlankText(const std::string& content) {
  return content.find_first_not_of(" \t\n\r") == std::string::npos;
}

}  // namespace

// The two keys must match those ToolResultReplacementRecordsFromJson looks up, or stored records
// would be skipped on reading.
nlohmann::json ToolResultReplacementRecordToJson(const ToolResultReplacementRecord& record) {
  return nlohmann::json{{"tool_call_id", record.tool_call_id}, {"replacement", record.replacement}};
}

std::vector<ToolResultReplacementRecord> ToolResultReplacementRecordsFromJson(
    const std::vector<nlohmann::json>& values, const std::shared_ptr<spdlog::logger>& logger) {
  std::vector<ToolResultReplacementRecord> records;
  records.reserve(values.size());
  for (const auto& value : values) {
    const auto text_member = [&value](const char* key) -> std::optional<std::string> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    std::optional<std::string> id;
    std::optional<std::string> replacement;
    if (value.is_object()) {
      id = text_member("tool_call_id");
      replacement = text_member("replacement");
    }
    // A record without a usable id or text would blank out, or attach to, results it was never made for.
    if (!id || id->empty() || !replacement || replacement->empty()) {
      if (logger) {
        // The `replace` handler matters here: by default dump throws on invalid UTF-8, and a
        // damaged record would then stop the whole load instead of being skipped.
        const std::string shown = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        logger->warn("Skipping unreadable content replacement record: {}", Utf8SafeSubstring(shown, 0, 200));
      }
      continue;
    }
    records.push_back(ToolResultReplacementRecord{std::move(*id), std::move(*replacement)});
  }
  return records;
}

// Rebuilds the decisions of an earlier run. Results with a record get their stored text again,
// while those without one are marked as seen and so stay whole, which keeps the history sent to
// the model unchanged. If two records share an id, the later one wins.
void InitializeToolResultBudgetState(ContentReplacementState& state,
                                     const std::vector<std::shared_ptr<Message>>& messages,
                                     const std::vector<ToolResultReplacementRecord>& records) {
  for (const auto& record : records) state.replacements[record.tool_call_id] = record.replacement;
  for (const auto& message : messages) {
    if (!message) continue;
    for (const ToolResultBlock* block : message->FindToolResultBlocks()) {
      if (!block->tool_use_id.empty()) state.seen_ids.insert(block->tool_use_id);
    }
  }
}

// Returns either the content unchanged or the text that points to its file. Blank content and a
// limit of -1 skip the size check altogether.
std::string ProcessToolResultForStorage(const std::string& content, const std::string& tool_call_id,
                                        const std::string& tool_name, const std::filesystem::path& folder,
                                        int32_t limit, const std::shared_ptr<spdlog::logger>& logger) {
  if (IsBlankText(content) || limit == -1) return content;
  // A tool's own limit can lower the ceiling but not raise it: 80000 still gives 50000, while
  // 10000 gives 10000.
  const int64_t threshold = std::min<int64_t>(limit, static_cast<int64_t>(kSingleResultLimit));
  // The sign is tested before the cast, which would turn a negative threshold into a huge one.
  if (threshold >= 0 && content.size() <= static_cast<uint64_t>(threshold)) return content;
  std::optional<std::string> replacement = PersistToolResultReplacement(tool_call_id, content, folder, logger);
  if (!replacement) return content;
  if (logger) {
    logger->info("Persisted oversized tool result {} from {}: {} -> {}", tool_call_id, PrintablePeerText(tool_name),
                 FormatSize(content.size()), FormatSize(replacement->size()));
  }
  return *replacement;
}

// Works in three passes: it sorts each group into replaced, frozen and fresh results and picks
// which fresh ones must go, then writes those to files, then puts the texts into copies of the
// messages. The input list is left as it is; `state` and the returned records carry the new
// decisions.
ToolResultBudgetResult ApplyToolResultBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                             ContentReplacementState& state, const std::filesystem::path& folder,
                                             const std::unordered_set<std::string>& exempt_tool_names,
                                             const std::shared_ptr<spdlog::logger>& logger) {
  ToolResultBudgetResult result;
  result.messages = messages;
  const MessageLookups lookups = BuildMessageLookups(messages);

  // Collects old and new replacement texts by id, so the last pass can treat both alike.
  std::unordered_map<std::string, std::string> reapply;
  int32_t reapplied = 0;
  int32_t over_budget_groups = 0;
  std::vector<BudgetCandidate> to_persist;
  for (const CandidateGroup& group : CollectToolResultGroups(messages, lookups, exempt_tool_names)) {
    uint64_t frozen_bytes = 0;
    std::vector<BudgetCandidate> fresh;
    for (const BudgetCandidate& candidate : group) {
      // Results replaced earlier are left out of the group's sum, because their full size no
      // longer goes out.
      if (auto replaced = state.replacements.find(candidate.tool_call_id); replaced != state.replacements.end()) {
        reapply[candidate.tool_call_id] = replaced->second;
        ++reapplied;
      } else if (state.seen_ids.count(candidate.tool_call_id)) {
        // These went out whole before and must stay so, but they still use up budget and leave
        // less room for fresh results.
        frozen_bytes += candidate.size;
      } else {
        fresh.push_back(candidate);
      }
    }
    // With nothing fresh there is nothing left to decide, even if the frozen results exceed the
    // budget by themselves.
    if (fresh.empty()) {
      for (const BudgetCandidate& candidate : group) state.seen_ids.insert(candidate.tool_call_id);
      continue;
    }
    uint64_t group_total = frozen_bytes;
    for (const BudgetCandidate& candidate : fresh) group_total += candidate.size;
    std::vector<BudgetCandidate> selected;
    if (group_total > kGroupBudget) selected = SelectFreshToReplace(fresh, group_total, kGroupBudget);

    std::unordered_set<std::string> selected_ids;
    for (const BudgetCandidate& candidate : selected) selected_ids.insert(candidate.tool_call_id);
    for (const BudgetCandidate& candidate : group) {
      // Results that fit are frozen from here on, so a later call cannot replace them when the
      // group grows. The selected ones are marked in the next pass.
      if (!selected_ids.count(candidate.tool_call_id)) state.seen_ids.insert(candidate.tool_call_id);
    }
    if (!selected.empty()) {
      ++over_budget_groups;
      to_persist.insert(to_persist.end(), selected.begin(), selected.end());
    }
  }

  uint64_t replaced_bytes = 0;
  for (const BudgetCandidate& candidate : to_persist) {
    // Decided once: a result whose file cannot be written stays whole from now on.
    state.seen_ids.insert(candidate.tool_call_id);
    const auto& message = messages[static_cast<size_t>(candidate.message_index)];
    if (!message) continue;
    const ToolResultBlock* block = FindResultBlock(*message, candidate.tool_call_id);
    if (!block || !tool_result_all_text(*block)) continue;
    std::optional<std::string> replacement =
        PersistToolResultReplacement(candidate.tool_call_id, tool_result_text(*block), folder, logger);
    // When the file could not be written, no text or record is kept, so the full output remains in
    // the message.
    if (!replacement) continue;
    replaced_bytes += candidate.size;
    reapply[candidate.tool_call_id] = *replacement;
    state.replacements[candidate.tool_call_id] = *replacement;
    // This comes last of the three because it moves the text away; the two maps above need their
    // copies first.
    result.added_records.push_back(ToolResultReplacementRecord{candidate.tool_call_id, std::move(*replacement)});
  }

  // Nothing to put in, so the result still shares its messages with the input.
  if (reapply.empty()) return result;
  if (!to_persist.empty() && logger) {
    logger->info("Tool result budget applied: persisted {} result(s) across {} over-budget group(s), replaced {}, "
                 "reapplied {}",
                 to_persist.size(), over_budget_groups, FormatSize(replaced_bytes), reapplied);
  }
  for (auto& message : result.messages) {
    auto user = std::dynamic_pointer_cast<UserMessage>(message);
    if (!user) continue;
    std::shared_ptr<UserMessage> copy;
    for (size_t i = 0; i < user->content.size(); ++i) {
      const auto* block = std::get_if<ToolResultBlock>(&user->content[i]);
      if (!block) continue;
      auto mapped = reapply.find(block->tool_use_id);
      // A block that already holds its replacement text is skipped as well, which spares a copy
      // when stored messages were rewritten before.
      if (mapped == reapply.end() || !tool_result_all_text(*block) || tool_result_text(*block) == mapped->second) {
        continue;
      }
      // Copied only once a block really changes, so unchanged messages stay shared.
      if (!copy) copy = std::make_shared<UserMessage>(*user);
      // The copy has the same blocks in the same order, so index i is valid in both. The other
      // blocks of the message are kept.
      std::get<ToolResultBlock>(copy->content[i]).content = {TextBlock{mapped->second}};
    }
    if (copy) message = std::move(copy);
  }
  return result;
}

}  // namespace borvik
