// What one streamed reply may bring through the C interface, and the memory it costs: a tool call costs a few
// times its size from its first argument piece to the written file, whatever the number of pieces it came in,
// and a reply larger than the bound is stopped as it crosses it, with none of its waiting calls run.

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "capi/c_api_test_host.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator interface; its header does not come with every compiler package.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace {

using namespace borvik::capi_test;

// The most bytes the process held while it was in scope, above what it held when the scope began. Under a
// sanitizer the allocator counts the bytes in use (freed blocks wait in its quarantine, so resident memory
// says little); in a plain build the kernel's peak of resident memory is reset and read.
class PeakMemory {
 public:
  PeakMemory() {
#if defined(__SANITIZE_ADDRESS__)
    // Hooks cannot be taken out again: they are put in once and only count while a probe is in scope.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
    EXPECT_TRUE(installed);
    base_ = __sanitizer_get_current_allocated_bytes();
    peak_.store(base_);
    counting_.store(true);
#else
    std::ofstream("/proc/self/clear_refs") << "5";
    base_ = StatusKilobytes("VmRSS:") * 1024;
#endif
  }
  ~PeakMemory() {
#if defined(__SANITIZE_ADDRESS__)
    counting_.store(false);
#endif
  }

  size_t Added() const {
#if defined(__SANITIZE_ADDRESS__)
    return peak_.load() - base_;
#else
    const size_t peak = StatusKilobytes("VmHWM:") * 1024;
    return peak > base_ ? peak - base_ : 0;
#endif
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static void OnFree(const volatile void*) {}
  static void OnMalloc(const volatile void*, size_t) {
    if (!counting_.load(std::memory_order_relaxed)) return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t seen = peak_.load(std::memory_order_relaxed);
    while (now > seen && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
#endif
  static size_t StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
  }

  static inline std::atomic<size_t> peak_{0};
  static inline std::atomic<bool> counting_{false};
  size_t base_ = 0;
};

// What `run` returned, and the most bytes it added at one time.
template <typename Run>
auto MeasurePeak(Run run) {
  PeakMemory peak;
  auto result = run();
  return std::pair{std::move(result), peak.Added()};
}

// The peak reached by the time the tool's result was reported: what streaming and running the call cost.
std::atomic<size_t> g_added_by_result{0};
const PeakMemory* g_peak = nullptr;

// Releases each record at once and reads only short ones, as a host that copies what it needs would.
void ReleaseEvent(const borvik_agent_event_t* event, void* ctx) {
  const std::string_view payload(event->payload);
  if (g_peak != nullptr && payload.size() < 4096 && payload.find(R"("type":"tool_result")") != payload.npos) {
    g_added_by_result.store(g_peak->Added());
  }
  api().borvik_free_event(static_cast<borvik_context*>(ctx), event);
}

// Adds the tool call `index`, a Write of `bytes` to `path` whose arguments arrive in pieces of `piece` bytes.
void AddStreamedWrite(FakeReply& reply, int index, const std::string& path, size_t bytes, size_t piece) {
  const std::string arguments = json{{"file_path", path}, {"content", Filler(bytes)}}.dump();
  reply.Event(ChatChunkJson::ToolCall(index, "call_" + std::to_string(index), "Write", ""));
  for (size_t at = 0; at < arguments.size(); at += piece) {
    reply.Event(ChatChunkJson::ToolCall(index, "", "", std::string_view(arguments).substr(at, piece)));
  }
}

FakeReply Finished(FakeReply reply) {
  return std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Event(ChatChunkJson::Usage(10, 2)).Done());
}

// One Write whose content of `bytes` arrives as argument pieces of `piece` bytes.
FakeReply StreamedWrite(const std::string& path, size_t bytes, size_t piece) {
  FakeReply reply = FakeReply::Stream();
  AddStreamedWrite(reply, 0, path, bytes, piece);
  return Finished(std::move(reply));
}

TEST_F(CApiTest, AStreamedWriteOfManyPiecesCostsAFewTimesItsSize) {
#if defined(__SANITIZE_THREAD__)
  // A memory bound, not a threaded path the other tests leave out: under ThreadSanitizer its allocator keeps freed
  // memory resident and the run takes most of a minute.
  GTEST_SKIP() << "memory is measured under AddressSanitizer and in plain builds";
#endif
  const char* asked = std::getenv("DORVANE_STREAM_WRITE_MB");
  const size_t megabytes = asked != nullptr ? std::strtoull(asked, nullptr, 10) : 8;
  const size_t bytes = megabytes * 1024 * 1024;
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &ReleaseEvent, ctx_), BORVIK_OK);
  const std::filesystem::path target = dir_ / "work" / "big.txt";
  server_.Enqueue(StreamedWrite(target.string(), bytes, 4096));
  server_.Enqueue(TextReply({"written"}));

  Turn turn;
  size_t added = 0;
  {
    PeakMemory peak;
    g_peak = &peak;
    turn = Process(id, "write it");
    added = peak.Added();
    g_peak = nullptr;
  }
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "written");
  EXPECT_EQ(std::filesystem::file_size(target), bytes);
  std::cout << "content " << megabytes << " MB, peak added " << g_added_by_result.load() / (1024 * 1024)
            << " MB by the result, " << added / (1024 * 1024) << " MB in the turn\n";
  // The call's text once, its parsed value, its stored message and event texts: some six times its size. Each
  // piece copying the whole call, or a copy at each layer an event crosses, had brought it past eight.
  EXPECT_GT(g_added_by_result.load(), bytes) << "the call was measured";
  EXPECT_LT(g_added_by_result.load(), 8 * bytes) << "peak added " << g_added_by_result.load() / (1024 * 1024) << " MB";
}

// One delta of text or reasoning of many megabytes, in one event: the turn, from the event to the stored answer,
// costs a few times its size.
TEST_F(CApiTest, ADeltaOfManyMegabytesCostsAFewTimesItsSize) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory is measured under AddressSanitizer and in plain builds";
#endif
  const char* asked = std::getenv("DORVANE_STREAM_WRITE_MB");
  const size_t megabytes = asked != nullptr ? std::strtoull(asked, nullptr, 10) : 8;
  const size_t bytes = megabytes * 1024 * 1024;
  struct Case {
    const char* name;
    std::string (*event)(std::string_view);
  };
  const Case cases[] = {{"text", &ChatChunkJson::Text}, {"reasoning", &ChatChunkJson::Reasoning}};
  InitWithModel();
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &ReleaseEvent, ctx_), BORVIK_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewSession(dir_ / "work");
    FakeReply reply = FakeReply::Stream();
    reply.Event(c.event(Filler(bytes)));
    server_.Enqueue(std::move(reply.Event(ChatChunkJson::Finish("stop")).Done()));
    const auto [turn, added] = MeasurePeak([&] { return Process(id, "say it"); });
    ASSERT_EQ(turn.status, BORVIK_OK);
    EXPECT_FALSE(turn.is_api_error) << turn.content.substr(0, 200);
    std::cout << c.name << " " << megabytes << " MB, peak added " << added / (1024 * 1024) << " MB in the turn\n";
    // At its peak the received line and the parser's two copies of it, each grown by doubling; a copy more at
    // each step the text passes had brought it to six times its size.
    EXPECT_LT(added, 11 * bytes / 2) << "peak added " << added / (1024 * 1024) << " MB";
  }
}

constexpr size_t kReplyBound = 64 * 1024 * 1024;

// A reply one byte over the bound, however it comes, is stopped as it crosses it: the turn fails saying so, the
// model is not asked again, and no call of it runs, not even one that was whole before the bound was reached;
// what it costs stays a few times the bound. Nothing of the reply is stored but the line that says it was stopped,
// so the next turn asks the model with a short history.
TEST_F(CApiTest, AReplyLargerThanTheBoundIsStoppedWithNoneOfItsCallsRun) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory is measured under AddressSanitizer and in plain builds";
#endif
  const std::filesystem::path work = dir_ / "work";
  struct Case {
    const char* name;
    std::function<FakeReply()> reply;
  };
  const std::vector<Case> cases = {
      {"a Write in pieces after a whole one",
       [&] {
         FakeReply reply = FakeReply::Stream();
         reply.Event(ChatChunkJson::ToolCall(0, "call_small", "Write",
                                             json{{"file_path", (work / "small.txt").string()}, {"content", "x"}}.dump()));
         AddStreamedWrite(reply, 1, (work / "big.txt").string(), kReplyBound, 64 * 1024);
         return Finished(std::move(reply));
       }},
      {"one event of reasoning",
       [] {
         FakeReply reply = FakeReply::Stream();
         reply.Event(ChatChunkJson::Reasoning(Filler(kReplyBound + 1)));
         return std::move(reply.Event(ChatChunkJson::Finish("stop")).Done());
       }},
  };
  InitWithModel();
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &ReleaseEvent, ctx_), BORVIK_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewSession(work);
    const size_t earlier_requests = server_.request_count();
    server_.Enqueue(c.reply());
    const auto [turn, added] = MeasurePeak([&] { return Process(id, "write it"); });
    ASSERT_EQ(turn.status, BORVIK_OK);
    EXPECT_TRUE(turn.is_api_error);
    EXPECT_EQ(turn.content, "[Error: The model's reply was stopped: it is larger than 64 MiB, the most one reply may hold]");
    EXPECT_EQ(server_.request_count(), earlier_requests + 1) << "the model was not asked again";
    EXPECT_FALSE(std::filesystem::exists(work / "small.txt"));
    EXPECT_FALSE(std::filesystem::exists(work / "big.txt"));
    std::cout << c.name << ": peak added " << added / (1024 * 1024) << " MB\n";
    EXPECT_LT(added, 3 * kReplyBound) << "peak added " << added / (1024 * 1024) << " MB";
    const std::string transcript = TempDir::ReadFile(base() / "projects" / "work" / (id + ".jsonl"));
    EXPECT_LT(transcript.size(), 64u * 1024u);
    EXPECT_THAT(transcript, Not(HasSubstr("call_small")));

    server_.Enqueue(TextReply({"carrying on"}));
    const Turn next = Process(id, "go on");
    EXPECT_EQ(next.content, "carrying on");
    EXPECT_FALSE(next.is_api_error);
    EXPECT_LT(server_.Requests().back().body.size(), 64u * 1024u);
  }
}

}  // namespace
