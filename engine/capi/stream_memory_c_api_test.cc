// The memory one streamed tool call costs through the C interface, from its first argument piece to the written
// file: a few times the call's size, whatever the number of pieces it came in.

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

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

// One Write whose content of `bytes` arrives as argument pieces of `piece` bytes.
FakeReply StreamedWrite(const std::string& path, size_t bytes, size_t piece) {
  std::string content;
  content.reserve(bytes);
  for (size_t i = 0; content.size() < bytes; ++i) content += (i % 64 == 63) ? '\n' : static_cast<char>('a' + i % 26);
  const std::string arguments = json{{"file_path", path}, {"content", std::move(content)}}.dump();
  FakeReply reply = FakeReply::Stream();
  reply.Event(ChatChunkJson::ToolCall(0, "call_big", "Write", ""));
  for (size_t at = 0; at < arguments.size(); at += piece) {
    reply.Event(ChatChunkJson::ToolCall(0, "", "", std::string_view(arguments).substr(at, piece)));
  }
  return std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Event(ChatChunkJson::Usage(10, 2)).Done());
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

}  // namespace
