/*
 * Runs the tool calls of a model reply while it is still streaming and hands back their result
 * messages. AddToolCalls records each call and, through ProcessQueue, starts async tasks until a
 * call turns up that must not run beside others; from there on calls wait for GetRemainingResults,
 * which can run them one by one on the calling thread. Finished tasks go through CollectTask into
 * the stored results and leave through TakeStoredResult, which marks them delivered. The
 * bookkeeping takes no lock, so these methods must not be called concurrently.
 */
#include "agent/streaming_tool_executor.h"

#include <stdexcept>
#include <utility>

#include "agent/interrupted_tool_calls.h"
#include "base/string_util.h"
#include "tools/tool_registry.h"

namespace borvik {

namespace {

// Read-only tools that may run side by side. Exact names: a call spelled differently is held back even though
// the registry would find the tool.
const std::unordered_set<std::string>& ConcurrentSafeTools() {
  static const std::unordered_set<std::string> tools{
      "Read", "Glob", "Grep", "WebFetch", "WebSearch", "ConversationSearch", "ToolSearch"};
  return tools;
}

// The distinct non-empty tool_use_ids a message answers, in block order.
std::vector<std::string> ToolResultIds(const std::shared_ptr<Message>& message) {
  std::vector<std::string> ids;
  if (!message) return ids;
  for (const ToolResultBlock* block : message->FindToolResultBlocks()) {
    if (block->tool_use_id.empty()) continue;
    bool repeated = false;
    // The linear search keeps block order, which matters because StoreResultBatch may fall back on
    // the first id.
    for (const auto& id : ids) repeated = repeated || id == block->tool_use_id;
    if (!repeated) ids.push_back(block->tool_use_id);
  }
  return ids;
}

}  // namespace

StreamingToolExecutor::StreamingToolExecutor(Options options) : options_(std::move(options)) {
  // The registry and execute callback are used later without a null test, so both are required
  // here; the logger and the reporting callbacks may be absent.
  if (!options_.tool_registry) throw std::invalid_argument("StreamingToolExecutor requires a tool registry");
  if (!options_.execute) throw std::invalid_argument("StreamingToolExecutor requires an execute callback");
}

StreamingToolExecutor::~StreamingToolExecutor() {
  // A future of std::async waits for its task when it is destroyed; do that before the callbacks go.
  running_tasks_.clear();
}

bool StreamingToolExecutor::CanExecuteConcurrently(const ToolCall& call) const {
  // Answered with an error without touching any tool.
  if (call.parse_failed) return true;
  auto definition = options_.tool_registry->GetToolDefinition(call.name);
  // A schema marked `user_response` holds the call back even when its name is in the concurrent
  // list.
  if (definition.schema && definition.schema->user_response) return false;
  return ConcurrentSafeTools().count(call.name) > 0;
}

void StreamingToolExecutor::AddToolCalls(std::vector<ToolCall> calls) {
  for (auto& added : calls) {
    if (added.id.empty()) {
      if (options_.logger) {
        options_.logger->warn("Ignoring streamed tool call without id: {}", PrintablePeerText(added.name));
      }
      continue;
    }
    // The first call with an id wins. A repeat is dropped before it is reported, so an id stands
    // for one call in all the maps and sets.
    if (!known_ids_.insert(added.id).second) continue;
    tool_calls_.push_back(std::move(added));
    const ToolCall& call = tool_calls_.back();
    if (options_.on_tool_call) options_.on_tool_call(call, "pending", std::nullopt);
    // One call that has to wait holds back all later ones, so none overtakes it: of Read, Write,
    // Read, only the first can start during the stream.
    if (!holding_back_ && CanExecuteConcurrently(call)) {
      pending_queue_.push_back(call.id);
      ProcessQueue();
    } else {
      holding_back_ = true;
      if (options_.logger) {
        options_.logger->debug("Deferring streaming tool execution for {}", PrintablePeerText(call.name));
      }
    }
  }
}

void StreamingToolExecutor::ProcessQueue() {
  // With a limit of 2 and three queued reads, the third stays queued until a finished task is
  // collected and this runs again.
  while (!pending_queue_.empty() && running_tasks_.size() < options_.max_concurrency) {
    std::string id = std::move(pending_queue_.front());
    pending_queue_.pop_front();
    // One message can answer several calls, so a queued id may already have its result; starting
    // it would run the tool again.
    if (delivered_ids_.count(id) || running_tasks_.count(id) || stored_results_.count(id)) continue;
    const ToolCall* call = nullptr;
    for (const auto& candidate : tool_calls_) {
      if (candidate.id == id) {
        call = &candidate;
        break;
      }
    }
    if (call == nullptr) continue;
    // A call turned away here is off the queue but still in `tool_calls_`, where
    // GetRemainingResults can pick it up.
    if (running_tasks_.size() >= options_.max_concurrency || !CanExecuteConcurrently(*call)) {
      if (options_.logger) {
        options_.logger->debug("Deferring streaming tool execution for {}", PrintablePeerText(call->name));
      }
      return;
    }
    TryStartTool(*call);
  }
}

void StreamingToolExecutor::TryStartTool(const ToolCall& call) {
  EmitRunningOnce(call);
  // The task owns copies of the callback and the call, so it does not depend on this object's
  // containers staying put. The async policy matters: a deferred task would never show as ready in
  // the zero-second wait of GetCompletedResults.
  running_tasks_.emplace(call.id, std::async(std::launch::async, [execute = options_.execute, call]() {
                           return execute(std::span<const ToolCall>(&call, 1));
                         }));
}

void StreamingToolExecutor::EmitRunningOnce(const ToolCall& call) {
  // A call whose execution threw can come round again in a later GetRemainingResults; the set
  // keeps it from being reported as running twice.
  if (!running_reported_.insert(call.id).second) return;
  if (options_.on_tool_call) options_.on_tool_call(call, "running", std::nullopt);
}

void StreamingToolExecutor::StoreResultBatch(const std::string& call_id, const ResultList& messages) {
  for (const auto& message : messages) {
    std::vector<std::string> ids = ToolResultIds(message);
    std::string target;
    // A message is filed under the earliest listed call it answers: one that answers both A and B
    // comes out at A's place. A message without ids goes under the call that ran.
    for (const auto& call : tool_calls_) {
      for (const auto& id : ids) {
        if (call.id == id) {
          target = id;
          break;
        }
      }
      if (!target.empty()) break;
    }
    if (target.empty()) target = ids.empty() ? call_id : ids.front();
    stored_results_[target].push_back(message);
  }
}

StreamingToolExecutor::ResultList StreamingToolExecutor::TakeStoredResult(const std::string& call_id) {
  auto it = stored_results_.find(call_id);
  if (it == stored_results_.end()) return {};
  ResultList messages = std::move(it->second);
  stored_results_.erase(it);
  delivered_ids_.insert(call_id);
  for (const auto& message : messages) {
    // Every id answered counts as delivered, not just the key, so a call covered by another call's
    // message is neither run nor given a made-up result later.
    for (const auto& id : ToolResultIds(message)) delivered_ids_.insert(id);
  }
  return messages;
}

void StreamingToolExecutor::CollectTask(const std::string& call_id) {
  // The id must be in `running_tasks_`; the iterator is used without a check.
  auto it = running_tasks_.find(call_id);
  std::future<ResultList> future = std::move(it->second);
  running_tasks_.erase(it);
  // get() rethrows the task's exception; the entry is gone by then.
  StoreResultBatch(call_id, future.get());
}

std::vector<std::shared_ptr<Message>> StreamingToolExecutor::GetCompletedResults() {
  // Ids are gathered first because CollectTask erases from the map being walked.
  std::vector<std::string> finished;
  for (auto& [id, future] : running_tasks_) {
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) finished.push_back(id);
  }
  for (const auto& id : finished) CollectTask(id);
  // Collecting has freed slots, so queued calls start now rather than after the results are handed
  // out.
  ProcessQueue();
  // Asked after every streamed chunk: with nothing ready, a reply of thousands of calls held back for its end
  // must not cost a pass over all of them each time.
  if (stored_results_.empty()) return {};

  ResultList results;
  // Walking the calls gives list order among what is ready, without waiting for slow ones: if just
  // the second of two reads is done, it is returned now.
  for (const auto& call : tool_calls_) {
    if (delivered_ids_.count(call.id)) continue;
    for (auto& message : TakeStoredResult(call.id)) results.push_back(std::move(message));
  }
  return results;
}

std::vector<std::shared_ptr<Message>> StreamingToolExecutor::GetRemainingResults(bool synthesize_missing,
                                                                                NotStarted not_started) {
  // This has to precede GetCompletedResults, whose ProcessQueue would start the queued calls.
  // Tasks already running are still waited for below.
  if (not_started == NotStarted::kDrop) pending_queue_.clear();
  ResultList results = GetCompletedResults();
  // The list does not grow here, so each call is read in place: a copy would hold a call of many megabytes
  // once more while it runs.
  for (size_t i = 0; i < tool_calls_.size(); ++i) {
    const ToolCall& call = tool_calls_[i];
    if (delivered_ids_.count(call.id)) continue;
    if (running_tasks_.count(call.id)) {
      CollectTask(call.id);
    } else if (not_started == NotStarted::kRun) {
      // Each earlier call in the list has been settled by now, so a held-back call runs after
      // them, and the loop waits for it before going on.
      EmitRunningOnce(call);
      StoreResultBatch(call.id, options_.execute(std::span<const ToolCall>(&call, 1)));
    }
    for (auto& message : TakeStoredResult(call.id)) results.push_back(std::move(message));
    // Still undelivered means the call was not started or gave no message for its id. Marking it
    // delivered below keeps a later pass from synthesizing a second answer.
    if (synthesize_missing && !delivered_ids_.count(call.id)) {
      if (options_.on_tool_result) options_.on_tool_result(call, kInterruptedToolResultText, true);
      if (options_.logger) {
        options_.logger->warn("Synthesizing missing tool_result for {} (id={})", PrintablePeerText(call.name),
                              PrintablePeerText(call.id));
      }
      delivered_ids_.insert(call.id);
      results.push_back(std::make_shared<UserMessage>(call.id, std::string(kInterruptedToolResultText), true));
    }
  }
  // A call answered by another call's message is skipped above even if its own task is still
  // running; clearing waits for such a task and discards its result.
  running_tasks_.clear();
  return results;
}

}  // namespace borvik
