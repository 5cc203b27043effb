// Registering a stdio MCP service that lists 48,000 tools through the C interface, as the application does,
// while another thread lists the sessions every 2 ms. The engine reads and checks every tool of the listing but
// offers only those that fit in a service's share of a request (a few hundred), so this times discovery and that
// choice, not 48,000 insertions. Each iteration starts a fresh engine context.
// Reported: the registration's wall time (the iteration time), and the slowest session listing seen during it
// ("slowest_listing_ms", the maximum over the iterations). Goal: registration under 1 s, no listing slower than
// 50 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"
#include "borvik.h"
#include "testing/mcp_test_peers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTools = 48000;

// Standard error goes to /dev/null while it lives: the engine logs every step of each iteration there.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

void WriteTools(const std::filesystem::path& file) {
  nlohmann::json tools = nlohmann::json::array();
  for (int i = 0; i < kTools; ++i) {
    tools.push_back({{"name", "lookup_" + std::to_string(i)},
                     {"description", "Finds clause " + std::to_string(i) + " of the register"},
                     {"inputSchema", {{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}}}});
  }
  std::ofstream(file) << tools.dump();
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_RegisterManyMcpTools(benchmark::State& state) {
  borvik::bench::ScratchDir scratch("borvik-mcp-register-");
  const std::filesystem::path tools_file = scratch.path() / "tools.json";
  WriteTools(tools_file);
  const std::string service = borvik::testing::ToolListingShellService("wide", tools_file).dump();
  double slowest_listing_ms = 0;
  int iteration = 0;
  for (auto _ : state) {
    const std::filesystem::path base = scratch.path() / ("run" + std::to_string(iteration++));
    QuietStderr quiet;
    borvik_context* ctx = borvik_init("bench", base.c_str(), (base / "work").c_str(), (base / "e.db").c_str());
    if (ctx == nullptr) {
      state.SkipWithError("borvik_init failed");
      break;
    }
    char* session = nullptr;
    borvik_session_create(ctx, "Session", nullptr, &session);
    borvik_free_string(session);

    std::atomic<bool> registering{true};
    Clock::duration slowest{};
    std::thread lister([&] {
      while (registering) {
        char* listed = nullptr;
        const Clock::time_point start = Clock::now();
        borvik_session_list(ctx, &listed);
        slowest = std::max(slowest, Clock::now() - start);
        borvik_free_string(listed);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const Clock::time_point start = Clock::now();
    const int32_t status = borvik_mcp_register_service(ctx, service.c_str());
    const Clock::duration took = Clock::now() - start;
    registering = false;
    lister.join();
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    slowest_listing_ms = std::max(slowest_listing_ms, Milliseconds(slowest));
    borvik_free(ctx);
    if (status != BORVIK_OK) state.SkipWithError("registration failed");
  }
  state.counters["slowest_listing_ms"] = slowest_listing_ms;
  state.counters["tools"] = kTools;
}
BENCHMARK(BM_RegisterManyMcpTools)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
