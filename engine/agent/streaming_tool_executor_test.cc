/*
 * Drives StreamingToolExecutor with fake calls and checks which of them start, on which thread
 * they run and in what order results come out. ExecutorHarness supplies the callbacks: calls on
 * other threads block on per-id gates, so a test decides when each one finishes, while calls on
 * the test's own thread pass straight through. Tests typically add calls, open some gates, poll or
 * drain, then compare ids and recorded statuses. Where thread timing decides the order, they use
 * ExpectDrainOrder or unordered matchers instead of an exact list. The last four tests bypass the
 * harness and pass their own execute callbacks.
 */
#include "agent/streaming_tool_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_registry.h"

namespace borvik {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

// Arguments are an empty object in both cases; with `parse_failed` the call also carries the error
// text "bad".
ToolCall Call(std::string id, std::string name, bool parse_failed = false) {
  return ToolCall{std::move(id), std::move(name), json::object(), parse_failed, parse_failed ? "bad" : ""};
}

// Yields one id per tool-result block, not per message, so a message without such a block adds
// nothing and one with two blocks adds two.
std::vector<std::string> ResultIds(const std::vector<std::shared_ptr<Message>>& messages) {
  std::vector<std::string> ids;
  for (const auto& message : messages) {
    for (const ToolResultBlock* block : message->FindToolResultBlocks()) ids.push_back(block->tool_use_id);
  }
  return ids;
}

// An executor over a registry of stand-in tools whose calls the test releases: a call started on a thread of
// its own waits until the test opens its gate (or all gates); calls run on the test's thread never wait.
class ExecutorHarness {
 public:
  // The handler does nothing because Execute makes the results itself; the registry only matters
  // for what it says about a tool's name.
  ExecutorHarness() : registry_(std::make_shared<ToolRegistry>(nullptr, "/tmp", nullptr, "")) {
    auto handler = [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; };
    for (const char* name : {"Read", "Glob", "Write", "Bash"})
      registry_->register_tool(name, "d", json::object(), handler);
    // The flag sets this tool apart from the four above; the table test expects such a call to be
    // held back even when it comes first.
    registry_->register_tool("AskUserQuestion", "d", json::object(), handler, /*user_response=*/true);
  }

  // The callbacks capture `this`, so the harness must outlive the executor; tests declare the
  // harness first, which destroys it last. The executor's destructor waits for running calls, so
  // the gate of every started call has to be open before the executor goes away.
  std::unique_ptr<StreamingToolExecutor> Make(uint64_t max_concurrency = 4) {
    StreamingToolExecutor::Options options;
    options.tool_registry = registry_;
    options.max_concurrency = max_concurrency;
    options.execute = [this](std::span<const ToolCall> calls) { return Execute(calls); };
    options.on_tool_call = [this](const ToolCall& call, const std::string& status, const std::optional<std::string>&) {
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_.push_back(call.id + " " + status);
    };
    options.on_tool_result = [this](const ToolCall& call, const std::string& content, bool is_error) {
      std::lock_guard<std::mutex> lock(mutex_);
      synthesized_.push_back(call.id + (is_error ? " error: " : " ") + content);
    };
    return std::make_unique<StreamingToolExecutor>(std::move(options));
  }

  // The id stays in the set, so a gate opened before its call reaches the wait still lets that
  // call through.
  void Open(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.insert(id);
    // All blocked calls share one condition variable. Waking a single thread could pick one whose
    // id is still closed, and the right one would sleep on.
    changed_.notify_all();
  }
  void OpenAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    all_open_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  // Ids whose "running" status was reported, in order.
  std::vector<std::string> running() {
    std::vector<std::string> ids;
    for (const auto& status : statuses()) {
      // Entries have the form "id status", so the id is the text up to the first space: "3
      // running" gives "3". Ids in these tests must therefore contain no spaces.
      if (status.ends_with(" running")) ids.push_back(status.substr(0, status.find(' ')));
    }
    return ids;
  }
  std::vector<std::string> on_caller_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return on_caller_thread_;
  }

  std::shared_ptr<ToolRegistry> registry_;
  // Set this before adding calls: started calls read it from their own threads, and the test
  // writes it without the lock.
  bool produce_results = true;
  std::vector<std::string> synthesized_;

 private:
  std::vector<std::shared_ptr<Message>> Execute(std::span<const ToolCall> calls) {
    // Looking at the first element alone relies on the executor passing exactly one call at a
    // time.
    const std::string id = calls[0].id;
    std::unique_lock<std::mutex> lock(mutex_);
    // The caller's thread must not wait here, since it is the thread that opens the gates;
    // blocking it would hang the test.
    if (std::this_thread::get_id() == caller_) {
      on_caller_thread_.push_back(id);
    } else {
      // Waiting releases the mutex, so other calls can enter and the test can open gates or read
      // the records meanwhile.
      changed_.wait(lock, [&] { return all_open_ || opened_.count(id) > 0; });
    }
    if (!produce_results) return {};
    return {std::make_shared<UserMessage>(id, "result " + id, false)};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  // Taken when the harness is constructed, so the harness must be created on the thread that
  // drives the executor.
  const std::thread::id caller_ = std::this_thread::get_id();
  std::set<std::string> opened_;
  bool all_open_ = false;
  std::vector<std::string> statuses_;
  std::vector<std::string> on_caller_thread_;
};

// A drain hands out first the calls that had finished when it began, then all others, each part in call order;
// held-back calls are always in the second part. Which started calls finish first is up to the threads.
void ExpectDrainOrder(const std::vector<std::string>& results, const std::vector<std::string>& accepted,
                      const std::vector<std::string>& held, const std::string& name) {
  // Comparing sorted copies shows that no result is lost, doubled or foreign, whatever the order.
  // It also ensures that every id looked up below is found in `accepted`.
  std::vector<std::string> sorted_results = results, sorted_accepted = accepted;
  std::sort(sorted_results.begin(), sorted_results.end());
  std::sort(sorted_accepted.begin(), sorted_accepted.end());
  ASSERT_EQ(sorted_results, sorted_accepted) << name;
  auto index = [&](const std::string& id) {
    return std::find(accepted.begin(), accepted.end(), id) - accepted.begin();
  };
  size_t second_part = 0;
  for (size_t i = 1; i < results.size(); ++i) {
    // A drop in call position marks the start of the second part. With calls 1 to 6 accepted and
    // results 2 4 1 3 5 6, the positions are 1 3 0 2 4 5, so the only drop is at i = 2 and
    // `second_part` becomes 2. Another drop would fail the check below.
    if (index(results[i]) < index(results[i - 1])) {
      // Zero can stand for "no drop yet" because the loop starts at 1.
      EXPECT_EQ(second_part, 0u) << name << ": more than two runs in call order";
      second_part = i;
    }
  }
  for (const auto& id : held) {
    size_t at = std::find(results.begin(), results.end(), id) - results.begin();
    // Without a drop the results form a single run in call order, `second_part` stays 0 and this
    // check holds for every held call.
    EXPECT_GE(at, second_part) << name << ": held call " << id << " came out early";
  }
}

TEST(StreamingToolExecutorTest, StartsSafeCallsAndHoldsBackTheRestInCallOrder) {
  struct Case {
    std::string name;
    std::vector<ToolCall> calls;
    std::vector<std::string> started;      // running once the calls were added
    std::vector<std::string> held;         // run on the caller's thread after the stream, in this order
    std::vector<std::string> accepted;     // the executor's call list
    std::vector<std::string> queued = {};  // waiting for a slot: start in the drain or run on the caller's thread
  };
  // The rows rely on Make's default of four slots. In "names are exact", the lower-case "read" is
  // not a registered name, so it is held back and takes the later "Read" with it. A "Write" with
  // unparsable arguments starts at once, though a normal "Write" would be held.
  const Case cases[] = {
      {"read read write read",
       {Call("a", "Read"), Call("b", "Read"), Call("c", "Write"), Call("d", "Read")},
       {"a", "b"},
       {"c", "d"},
       {"a", "b", "c", "d"}},
      {"six safe calls: four start, two queue",
       {Call("1", "Read"), Call("2", "Glob"), Call("3", "Read"), Call("4", "Read"), Call("5", "Read"),
        Call("6", "Read")},
       {"1", "2", "3", "4"},
       {},
       {"1", "2", "3", "4", "5", "6"},
       {"5", "6"}},
      {"names are exact",
       {Call("a", "Read"), Call("b", "read"), Call("c", "Read")},
       {"a"},
       {"b", "c"},
       {"a", "b", "c"}},
      {"a question is never started early",
       {Call("q", "AskUserQuestion"), Call("r", "Read")},
       {},
       {"q", "r"},
       {"q", "r"}},
      {"unparsable arguments start at once", {Call("p", "Write", true), Call("r", "Read")}, {"p", "r"}, {}, {"p", "r"}},
      {"unparsable arguments after a held call wait",
       {Call("w", "Bash"), Call("p", "Write", true)},
       {},
       {"w", "p"},
       {"w", "p"}},
      {"repeated and missing ids are ignored",
       {Call("a", "Read"), Call("a", "Read"), Call("", "Read")},
       {"a"},
       {},
       {"a"}},
  };
  for (const auto& c : cases) {
    // Gates and records persist within a harness, so each case gets a new one.
    ExecutorHarness harness;
    auto executor = harness.Make();
    executor->AddToolCalls(c.calls);

    // All gates are still closed, so no call can finish and free a slot; that makes this list
    // exact and independent of timing.
    EXPECT_EQ(harness.running(), c.started) << c.name;
    std::vector<std::string> accepted;
    for (const auto& call : executor->tool_calls()) accepted.push_back(call.id);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_TRUE(executor->GetCompletedResults().empty()) << c.name;

    harness.OpenAll();
    // Queued calls join the held ones here because neither can have finished when the drain
    // begins, so both belong to its second part.
    std::vector<std::string> late = c.held;
    late.insert(late.end(), c.queued.begin(), c.queued.end());
    ExpectDrainOrder(ResultIds(executor->GetRemainingResults(true)), c.accepted, late, c.name);
    std::vector<std::string> held_run;
    for (const auto& id : harness.on_caller_thread()) {
      // Whether a queued call gets a thread or runs on the caller's depends on how soon a slot
      // frees up, so queued ids are left out and only the held calls are compared exactly.
      if (std::find(c.queued.begin(), c.queued.end(), id) == c.queued.end()) held_run.push_back(id);
    }
    EXPECT_EQ(held_run, c.held) << c.name;
    // Each call is reported pending once, then running once.
    size_t pending = 0, running = 0;
    for (const auto& status : harness.statuses()) {
      // The bool adds 0 or 1, so this counts matching statuses.
      pending += status.ends_with(" pending");
      running += status.ends_with(" running");
    }
    EXPECT_EQ(pending, c.accepted.size()) << c.name;
    EXPECT_EQ(running, c.accepted.size()) << c.name;
  }
}

// Polls until `count` results have come out (a finished call's result is ready a moment after its tool
// returned). Each poll must hand its results out in call order.
std::vector<std::string> PollFor(StreamingToolExecutor& executor, size_t count) {
  std::vector<std::string> collected;
  // The deadline turns a missing result into a short list that fails the caller's matcher instead
  // of an endless loop. The list can also exceed `count` when one poll brings several results.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (collected.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> batch = ResultIds(executor.GetCompletedResults());
    // This compares strings, so it equals call order only while ids sort that way; "10" would come
    // before "2".
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end())) << "ids are in call order in these tests";
    collected.insert(collected.end(), batch.begin(), batch.end());
    if (collected.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return collected;
}

TEST(StreamingToolExecutorTest, FinishedCallsAreHandedOutAndFreeTheirSlot) {
  ExecutorHarness harness;
  auto executor = harness.Make();
  executor->AddToolCalls({Call("1", "Read"), Call("2", "Read"), Call("3", "Read"), Call("4", "Read"), Call("5", "Read"),
                          Call("6", "Read")});
  ASSERT_THAT(harness.running(), ElementsAre("1", "2", "3", "4"));

  // 3 finishes while 1 and 2 still run: it comes out alone, and the poll that collected it starts 5.
  harness.Open("3");
  EXPECT_THAT(PollFor(*executor, 1), ElementsAre("3"));
  EXPECT_THAT(harness.running(), ElementsAre("1", "2", "3", "4", "5"));

  harness.Open("4");
  harness.Open("2");
  // The two calls may be collected by one poll or by two, in either order, so only the set is
  // fixed.
  EXPECT_THAT(PollFor(*executor, 2), ::testing::UnorderedElementsAre("2", "4"));
  // Two slots were freed but only 6 was still queued, which leaves 1, 5 and 6 running.
  EXPECT_THAT(harness.running(), ElementsAre("1", "2", "3", "4", "5", "6"));

  harness.OpenAll();
  EXPECT_THAT(ResultIds(executor->GetRemainingResults(true)), ::testing::UnorderedElementsAre("1", "5", "6"));
  // 5 and 6 already got threads of their own during the polls, so the drain had nothing to run
  // itself.
  EXPECT_TRUE(harness.on_caller_thread().empty());
}

TEST(StreamingToolExecutorTest, EarlyResultsComeBeforeTheRest) {
  ExecutorHarness harness;
  auto executor = harness.Make();
  executor->AddToolCalls({Call("a", "Read"), Call("b", "Read"), Call("c", "Write"), Call("d", "Read")});
  harness.Open("b");
  // b, harvested while the model still streams, precedes a; the drain gives the rest in call order.
  EXPECT_THAT(PollFor(*executor, 1), ElementsAre("b"));
  harness.OpenAll();
  // The order is exact here despite the threads: a is the only started call left, and whether or
  // not it has finished when the drain begins, it precedes the held c and d.
  EXPECT_THAT(ResultIds(executor->GetRemainingResults(true)), ElementsAre("a", "c", "d"));
  EXPECT_THAT(harness.on_caller_thread(), ElementsAre("c", "d"));
}

TEST(StreamingToolExecutorTest, SynthesizesResultsForCallsThatProducedNone) {
  for (bool synthesize : {true, false}) {
    ExecutorHarness harness;
    // Every execution now returns an empty list, both for a, which runs on its own thread, and for
    // b, which is held back and runs in the drain.
    harness.produce_results = false;
    auto executor = harness.Make();
    executor->AddToolCalls({Call("a", "Read"), Call("b", "Write")});
    harness.OpenAll();

    auto results = executor->GetRemainingResults(synthesize);

    if (!synthesize) {
      EXPECT_TRUE(results.empty());
      EXPECT_TRUE(harness.synthesized_.empty());
      // The checks below index into `results`, which is empty in this variant.
      continue;
    }
    const std::string text = "Error: Tool result was not produced before the agent turn was interrupted.";
    EXPECT_THAT(ResultIds(results), ElementsAre("a", "b"));
    auto blocks = results[0]->FindToolResultBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0]->is_error);
    EXPECT_EQ(tool_result_text(*blocks[0]), text);
    EXPECT_THAT(harness.synthesized_, ElementsAre("a error: " + text, "b error: " + text));
  }
}

TEST(StreamingToolExecutorTest, StoresAResultUnderTheCallItAnswers) {
  auto registry = std::make_shared<ToolRegistry>(nullptr, "/tmp", nullptr, "");
  StreamingToolExecutor::Options options;
  options.tool_registry = registry;
  // Running x produces the answer of y, and running y produces nothing.
  options.execute = [](std::span<const ToolCall> calls) -> std::vector<std::shared_ptr<Message>> {
    // The answer to y arrives while x runs, before y's turn. The later empty run of y must neither
    // erase it nor lead to a synthesized error.
    if (calls[0].id == "x") return {std::make_shared<UserMessage>("y", "for y", false)};
    return {};
  };
  StreamingToolExecutor executor(std::move(options));
  executor.AddToolCalls({Call("x", "Write"), Call("y", "Write")});

  auto results = executor.GetRemainingResults(true);

  // x is left without a result and gets the synthesized one; y gets the message that answers it.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_THAT(ResultIds(results), ElementsAre("x", "y"));
  EXPECT_TRUE(results[0]->FindToolResultBlocks()[0]->is_error);
  EXPECT_EQ(tool_result_text(*results[1]->FindToolResultBlocks()[0]), "for y");
}

// A call may hold many megabytes of input: a held-back call runs from the executor's own list, not a copy.
TEST(StreamingToolExecutorTest, RunsAHeldBackCallInPlace) {
  auto registry = std::make_shared<ToolRegistry>(nullptr, "/tmp", nullptr, "");
  StreamingToolExecutor::Options options;
  options.tool_registry = registry;
  std::vector<const ToolCall*> run;
  // Records the address of each call it is given, so the test can tell the executor's own element
  // from a copy.
  options.execute = [&run](std::span<const ToolCall> calls) -> std::vector<std::shared_ptr<Message>> {
    for (const auto& call : calls) run.push_back(&call);
    return {std::make_shared<UserMessage>(calls[0].id, "done", false)};
  };
  StreamingToolExecutor executor(std::move(options));
  executor.AddToolCalls({Call("x", "Write"), Call("y", "Write")});

  auto results = executor.GetRemainingResults(true);

  EXPECT_THAT(ResultIds(results), ElementsAre("x", "y"));
  ASSERT_EQ(run.size(), 2u);
  // The addresses stay comparable because both calls were added at once and none is added
  // afterwards; growing the list could move its elements.
  EXPECT_EQ(run[0], &executor.tool_calls()[0]);
  EXPECT_EQ(run[1], &executor.tool_calls()[1]);
}

TEST(StreamingToolExecutorTest, RequiresARegistryAndAnExecuteCallback) {
  StreamingToolExecutor::Options no_registry;
  // With a valid execute callback, the missing registry is the only reason left for the
  // constructor to throw.
  no_registry.execute = [](std::span<const ToolCall>) { return std::vector<std::shared_ptr<Message>>{}; };
  // A try block is used because the message is checked as well as the exception type; FAIL catches
  // a constructor that returns normally.
  try {
    StreamingToolExecutor executor(std::move(no_registry));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "StreamingToolExecutor requires a tool registry");
  }
  StreamingToolExecutor::Options no_execute;
  no_execute.tool_registry = std::make_shared<ToolRegistry>(nullptr, "/tmp", nullptr, "");
  try {
    StreamingToolExecutor executor(std::move(no_execute));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "StreamingToolExecutor requires an execute callback");
  }
}

TEST(StreamingToolExecutorTest, ATaskFailureReachesTheCollector) {
  StreamingToolExecutor::Options options;
  options.tool_registry = std::make_shared<ToolRegistry>(nullptr, "/tmp", nullptr, "");
  // An int is not derived from std::exception, so the test also shows that an exception of an
  // unusual type reaches the collector unchanged.
  options.execute = [](std::span<const ToolCall>) -> std::vector<std::shared_ptr<Message>> { throw 42; };
  StreamingToolExecutor executor(std::move(options));
  executor.AddToolCalls({Call("a", "Read")});
  EXPECT_THROW(executor.GetRemainingResults(true), int);
  // The failed task is gone; nothing is left to wait for.
  EXPECT_TRUE(executor.GetCompletedResults().empty());
}

}  // namespace
}  // namespace borvik
