/*
 * Keeps the engine's tools in a linked list in registration order, with a hash index from each
 * name to its list node. Both change together under `mutex_`, so a node and its index entry appear
 * and disappear as one step. Entries that are replaced or removed are spliced into a separate list
 * and destroyed once the lock is gone, since freeing a handler may run the destructors of whatever
 * it captured. Additions and removals raise a version counter that callers can compare with the
 * one they got along with the schemas. Usage texts of MCP servers are cleaned and capped when
 * stored, then sorted and fitted to a total budget when read.
 */
#include "tools/tool_registry.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/defer_tools.h"

namespace borvik {
namespace {

// Bytes of one server's stored text, the cut mark included.
constexpr std::size_t kServerInstructionLimit = 2048;
// Bytes of all servers' texts in one snapshot. Cut marks count towards it; headings, blank lines
// and the closing note do not.
constexpr std::size_t kInstructionsBudget = 8192;
constexpr std::string_view kTruncatedMark = "\n[truncated]";
constexpr std::string_view kMoreTruncated = "\n\n[additional MCP server instructions truncated]";

// Line ends become LF; other control bytes (tab and LF aside) and DEL are dropped.
std::string CleanInstructionText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, bytes from 0x80 up would be negative and fail the `>= 0x20`
    // test, which would strip every non-ASCII UTF-8 character.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      out.push_back('\n');
      // Skips the LF of a CRLF pair so that it yields one line end: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (byte == '\t' || byte == '\n' || (byte >= 0x20 && byte != 0x7F)) {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace

ToolRegistry::ToolRegistry(std::shared_ptr<spdlog::logger> logger, std::filesystem::path base_dir,
                           std::shared_ptr<SkillListing> skill_listing, std::string identifier)
    : logger_(std::move(logger)),
      base_dir_(std::move(base_dir)),
      identifier_(std::move(identifier)),
      skill_listing_(std::move(skill_listing)) {
  // The logger may be null, so each logging call in this class tests it first.
  if (logger_) logger_->info("ToolRegistry initialized");
}

void ToolRegistry::LinkLocked(EntryList added, EntryList& retired) {
  while (!added.empty()) {
    // For a new name this leaves an empty iterator in the index, filled in below once the node is
    // in `tools_`. For a known name the slot still points to the old node, which has to be moved
    // out before the slot is overwritten.
    const auto [slot, fresh] = by_name_.try_emplace(added.front().schema.name);
    // A replaced name moves to the end of the list.
    if (!fresh) retired.splice(retired.end(), tools_, slot->second);
    // Splicing relinks the node without copying it, so iterators to it stay valid; the index
    // relies on that.
    tools_.splice(tools_.end(), added, added.begin());
    slot->second = std::prev(tools_.end());
  }
}

void ToolRegistry::register_tool(const std::string& name, const std::string& description,
                                 nlohmann::json parameters, ToolHandler handler, bool user_response,
                                 bool deferred, int32_t result_size_limit) {
  EntryList added;
  added.push_back(Entry{ToolSchema{name, "", description, std::move(parameters), user_response, deferred,
                                   result_size_limit},
                        std::move(handler), false});
  // Declared before the lock guard, so it is destroyed after it: locals go in reverse order. A
  // replaced handler is thus freed with `mutex_` released, and a destructor that calls back into
  // the registry does not deadlock.
  EntryList retired;
  std::lock_guard lock(mutex_);
  LinkLocked(std::move(added), retired);
  ++schemas_version_;
}

void ToolRegistry::RegisterExternalTool(const std::string& name, const std::string& title,
                                        const std::string& description, nlohmann::json parameters,
                                        ToolHandler handler, bool user_response, bool deferred,
                                        int32_t result_size_limit) {
  EntryList added;
  added.push_back(Entry{ToolSchema{name, title, description, std::move(parameters), user_response, deferred,
                                   result_size_limit},
                        std::move(handler), true});
  // Outlives the inner block, so replaced entries are freed only after the unlock; the log line is
  // also written outside the lock.
  EntryList retired;
  {
    std::lock_guard lock(mutex_);
    LinkLocked(std::move(added), retired);
    ++schemas_version_;
  }
  if (logger_) {
    logger_->info("Registered external tool: {} title='{}' (user_response={}, deferred={})", PrintablePeerText(name),
                  PrintablePeerText(title), user_response, deferred);
  }
}

void ToolRegistry::ExternalToolBatch::Add(ToolSchema schema, ToolHandler handler) {
  entries_.push_back(Entry{std::move(schema), std::move(handler), true});
  const auto entry = std::prev(entries_.end());
  // The name is read from the stored entry because `schema` has been moved from.
  const auto [slot, fresh] = index_.try_emplace(entry->schema.name, entry);
  // The exchange points the index at the new node and hands back the old one to be retired. The
  // new entry keeps its place at the end, so adding z, Read, z leaves Read, z.
  if (!fresh) retired_.splice(retired_.end(), entries_, std::exchange(slot->second, entry));
}

void ToolRegistry::RegisterExternalTools(ExternalToolBatch& batch) {
  if (batch.entries_.empty()) return;
  std::lock_guard lock(mutex_);
  // Reserving comes first because it may allocate and throw, and nothing has changed yet at this
  // point. The sum is an upper bound, since replaced names need no new index entry; the merge
  // below then has no need to grow the table.
  by_name_.reserve(by_name_.size() + batch.index_.size());
  tools_.splice(tools_.end(), batch.entries_);  // the iterators of the batch's index now point into `tools_`
  // Moves over the index nodes of names not yet registered, without allocating. The batch's new
  // entries are at this moment in `tools_` beside the old ones they replace.
  by_name_.merge(batch.index_);
  // What stays behind in the batch's index are names registered already: their new entries replace the old ones.
  for (const auto& [name, entry] : batch.index_) {
    // The name is certain to be found: the merge leaves behind only keys that `by_name_` already
    // has.
    const auto found = by_name_.find(name);
    batch.retired_.splice(batch.retired_.end(), tools_, std::exchange(found->second, entry));
  }
  ++schemas_version_;
}

std::size_t ToolRegistry::UnregisterToolsByPrefix(const std::string& prefix) {
  if (prefix.empty()) return 0;
  EntryList retired;
  std::lock_guard lock(mutex_);
  // Names are copied first and removed afterwards, because removal unlinks nodes from the list
  // being walked here.
  std::vector<std::string> names;
  for (const Entry& entry : tools_) {
    if (entry.schema.name.starts_with(prefix)) names.push_back(entry.schema.name);
  }
  const std::size_t removed = RemoveToolsLocked(names, retired);
  if (removed > 0 && logger_) {
    logger_->info("Unregistered {} tools with prefix '{}'", removed, PrintablePeerText(prefix));
  }
  return removed;
}

std::size_t ToolRegistry::UnregisterTools(const std::vector<std::string>& names) {
  EntryList retired;
  std::lock_guard lock(mutex_);
  const std::size_t removed = RemoveToolsLocked(names, retired);
  if (removed > 0 && logger_) logger_->info("Unregistered {} tools", removed);
  return removed;
}

std::size_t ToolRegistry::RemoveToolsLocked(const std::vector<std::string>& names, EntryList& retired) {
  std::size_t removed = 0;
  for (const auto& name : names) {
    const auto found = by_name_.find(name);
    if (found == by_name_.end()) continue;
    // The node has to leave `tools_` before the index entry is erased, as that entry holds the
    // only iterator to it. A name given twice is no longer found the second time and counts once.
    retired.splice(retired.end(), tools_, found->second);
    by_name_.erase(found);
    ++removed;
  }
  // One step per call however many tools went, and none when nothing matched, so callers keep what
  // they built from the schemas.
  if (removed > 0) ++schemas_version_;
  return removed;
}

bool ToolRegistry::IsExternalTool(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = by_name_.find(name);
  // Matches the exact spelling only, unlike GetToolDefinition, which falls back to ignoring ASCII
  // case.
  return found != by_name_.end() && found->second->external;
}

std::size_t ToolRegistry::tool_count() const {
  std::lock_guard lock(mutex_);
  return tools_.size();
}

void ToolRegistry::SetAutomationScheduler(std::shared_ptr<AutomationScheduler> scheduler) {
  automation_scheduler_ = std::move(scheduler);
  if (!automation_scheduler_) return;
  // Runs without `mutex_`, which the registration methods take themselves. A null scheduler is
  // stored too, but returns above without registering anything.
  RegisterAutomationTools(*this, automation_scheduler_);
  if (logger_) logger_->info("Automation scheduler set, automation tool registered");
}

ToolRegistry::SkillCatalogSnapshot ToolRegistry::GetSkillCatalogSnapshot() {
  std::lock_guard lock(mutex_);
  SkillCatalogSnapshot snapshot;
  if (skill_listing_) snapshot.text = skill_listing_->ReminderEntries();
  return snapshot;
}

void ToolRegistry::RegisterMcpServerInstructions(const std::string& server, const std::string& instructions) {
  if (server.empty()) return;
  // Cleaning and trimming precede the size check, so dropped bytes do not count towards the limit.
  // All of this is done before taking the lock.
  std::string text = Trim(CleanInstructionText(instructions));
  if (text.size() > kServerInstructionLimit) {
    // The mark has 12 bytes, so 3000 ASCII bytes are cut to 2036 and end up at exactly 2048 with
    // it.
    text = Utf8SafeSubstring(text, 0, kServerInstructionLimit - kTruncatedMark.size());
    text.append(kTruncatedMark);
  }
  std::lock_guard lock(mutex_);
  if (text.empty()) {
    // A text that is blank after cleaning removes what the server had registered before.
    mcp_instructions_.erase(server);
  } else {
    mcp_instructions_[server] = std::move(text);
  }
}

void ToolRegistry::UnregisterMcpServerInstructions(const std::string& server) {
  if (server.empty()) return;
  std::lock_guard lock(mutex_);
  mcp_instructions_.erase(server);
}

ToolRegistry::McpInstructionsSnapshot ToolRegistry::GetMcpInstructionsSnapshot() const {
  std::vector<std::pair<std::string, std::string>> entries;
  {
    std::lock_guard lock(mutex_);
    entries.assign(mcp_instructions_.begin(), mcp_instructions_.end());
  }
  // The map has no fixed order; sorting by server name makes equal contents give equal text and
  // decides which servers the budget drops.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // 8192 - 12 = 8180: the most text that may precede a cut mark.
  constexpr std::size_t kCutBudget = kInstructionsBudget - kTruncatedMark.size();
  McpInstructionsSnapshot snapshot;
  std::string& out = snapshot.text;
  std::size_t used = 0;
  bool truncated = false;
  for (auto& [server, text] : entries) {
    // Also keeps the subtraction below from wrapping around. The note is appended here because
    // `truncated` may still be false: four texts of 2048 bytes fill the budget uncut, and a fifth
    // server is then left out.
    if (used >= kInstructionsBudget) {
      out.append(kMoreTruncated);
      return snapshot;
    }
    if (text.size() > kInstructionsBudget - used) {
      truncated = true;
      // With 8180 to 8191 bytes used not even the mark would fit, so this server is left out and
      // the note follows the loop.
      if (used >= kCutBudget) break;
      // With 7644 bytes used, 8180 - 7644 = 536 bytes are kept, and the mark brings the total to
      // 8192.
      text = Utf8SafeSubstring(text, 0, kCutBudget - used);
      text.append(kTruncatedMark);
    }
    if (!out.empty()) out.append("\n\n");
    out.append("## ").append(server).append("\n").append(text);
    used += text.size();
  }
  if (truncated) out.append(kMoreTruncated);
  return snapshot;
}

ToolRegistry::ToolLookupResult ToolRegistry::GetToolDefinition(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (const auto found = by_name_.find(name); found != by_name_.end()) {
    return ToolLookupResult{found->second->handler, found->second->schema};
  }
  // Models sometimes change the case of a name; only then is the list walked.
  for (const Entry& entry : tools_) {
    if (EqualsIgnoringAsciiCase(entry.schema.name, name)) return ToolLookupResult{entry.handler, entry.schema};
  }
  return {};
}

std::vector<ToolRegistry::ToolSchema> ToolRegistry::GetToolSchemas(uint64_t* version) {
  std::vector<ToolSchema> result;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : tools_) {
      if (!entry.schema.deferred) result.push_back(entry.schema);
    }
    // Read under the same lock as the schemas, so the pair belongs together; a separate
    // schemas_version() call could already see a later change.
    if (version != nullptr) *version = schemas_version_;
  }
  for (auto& schema : result) {
    // Done after unlocking, because the builder is handed this registry and its getters lock the
    // non-recursive `mutex_`. Only the returned copy gets the text; the stored description stays
    // as registered.
    if (schema.name == "ToolSearch") schema.description = BuildToolSearchDescription(*this);
  }
  return result;
}

uint64_t ToolRegistry::schemas_version() const {
  std::lock_guard lock(mutex_);
  return schemas_version_;
}

std::vector<ToolRegistry::ToolSchema> ToolRegistry::GetDeferredToolSchemas() const {
  std::vector<ToolSchema> result;
  std::lock_guard lock(mutex_);
  for (const Entry& entry : tools_) {
    if (entry.schema.deferred) result.push_back(entry.schema);
  }
  return result;
}

std::vector<std::string> ToolRegistry::GetExtraPathDirs() const {
  std::lock_guard lock(path_mutex_);
  return extra_path_dirs_;
}

void ToolRegistry::SetExtraPathDirs(std::vector<std::string> dirs) {
  std::lock_guard lock(path_mutex_);
  extra_path_dirs_ = std::move(dirs);
}

void ToolRegistry::SetSessionEndedCallback(std::function<void(const std::string& session_id)> callback) {
  std::lock_guard lock(session_ended_mutex_);
  session_ended_ = std::move(callback);
}

void ToolRegistry::NotifySessionEnded(const std::string& session_id) const {
  // Comes before the check for a callback, so the session's processes are ended even when none is
  // set.
  session_processes_.EndSession(session_id);
  std::function<void(const std::string&)> callback;
  {
    std::lock_guard lock(session_ended_mutex_);
    // Copied out so that it runs without the lock and may itself call SetSessionEndedCallback.
    callback = session_ended_;
  }
  if (!callback || session_id.empty()) return;
  // Called where a run has just ended; letting go of leftovers must not turn that run into a failure.
  try {
    callback(session_id);
  } catch (const std::exception& e) {
    if (logger_) logger_->warn("Failed to release the resources of session '{}': {}", session_id, e.what());
  }
}

}  // namespace borvik
