#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/content_block.h"
#include "model/message.h"

namespace borvik {

class ToolRegistry;

// Runs the tool calls of one streamed turn. Calls that are safe side by side start on threads of their own
// while the model still streams, at most `max_concurrency` at a time; the first call that is not safe holds
// back itself and every later call until GetRemainingResults, which runs them in call order. Results come back
// grouped by call, in call order.
//
// Every member function is called from one thread (the loop's); only the started calls run elsewhere, each
// with its own copies of the call and the execute callback.
class StreamingToolExecutor {
 public:
  struct Options {
    std::shared_ptr<ToolRegistry> tool_registry;  // required
    std::shared_ptr<spdlog::logger> logger;       // optional
    // Runs the given calls (always exactly one) and returns their tool-result messages. Required. A view, so
    // that a call of many megabytes is not copied into a list to be run.
    std::function<std::vector<std::shared_ptr<Message>>(std::span<const ToolCall>)> execute;
    // Told "pending" when a call is accepted and "running" when it starts.
    std::function<void(const ToolCall&, const std::string& status, const std::optional<std::string>& wait_reason)>
        on_tool_call;
    // Told about every synthesized result.
    std::function<void(const ToolCall&, const std::string& content, bool is_error)> on_tool_result;
    uint64_t max_concurrency = 4;
  };

  // Throws std::invalid_argument without a registry or an execute callback.
  explicit StreamingToolExecutor(Options options);
  // Waits for every call still running.
  ~StreamingToolExecutor();
  StreamingToolExecutor(const StreamingToolExecutor&) = delete;
  StreamingToolExecutor& operator=(const StreamingToolExecutor&) = delete;

  // Accepts new calls (ignoring calls without id and repeated ids) and starts what may start.
  void AddToolCalls(std::vector<ToolCall> calls);
  // Collects the calls that have finished, without waiting, starts queued calls, and hands out the results
  // that are ready, in call order. An exception of a finished call's task is rethrown here.
  std::vector<std::shared_ptr<Message>> GetCompletedResults();
  // What becomes of the calls that have not started when the remaining results are asked for.
  enum class NotStarted { kRun, kDrop };
  // Finishes every accepted call (waiting for running ones, and running held-back ones here unless `not_started`
  // drops them) and hands out all results not yet handed out, in call order. With `synthesize_missing`, a call
  // that produced no result gets an error result saying the turn was interrupted.
  std::vector<std::shared_ptr<Message>> GetRemainingResults(bool synthesize_missing,
                                                            NotStarted not_started = NotStarted::kRun);

  bool CanExecuteConcurrently(const ToolCall& call) const;

  // Every accepted call in order of acceptance.
  const std::vector<ToolCall>& tool_calls() const { return tool_calls_; }

 private:
  using ResultList = std::vector<std::shared_ptr<Message>>;

  void ProcessQueue();
  void TryStartTool(const ToolCall& call);
  void EmitRunningOnce(const ToolCall& call);
  void StoreResultBatch(const std::string& call_id, const ResultList& messages);
  ResultList TakeStoredResult(const std::string& call_id);
  // Takes a finished (or, waiting, an unfinished) task's results out and stores them.
  void CollectTask(const std::string& call_id);

  Options options_;
  std::vector<ToolCall> tool_calls_;
  std::deque<std::string> pending_queue_;
  bool holding_back_ = false;
  std::unordered_set<std::string> known_ids_;
  std::unordered_set<std::string> running_reported_;
  std::unordered_set<std::string> delivered_ids_;
  std::unordered_map<std::string, ResultList> stored_results_;
  std::unordered_map<std::string, std::future<ResultList>> running_tasks_;
};

}  // namespace borvik
