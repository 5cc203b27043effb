// A long-run check, not part of the regular suite: thousands of automation runs in one process must leave the
// resident memory flat apart from the run sessions' own records. Run it in an optimised build without
// sanitizers (their allocators keep freed memory on purpose):
//
//   delegation_tests --gtest_also_run_disabled_tests --gtest_filter='AutomationMemoryTest.*'
//
// BORVIK_AUTOMATION_RUNS sets the number of measured runs (default 2000). BORVIK_AUTOMATION_KEEP_LOOPS=1 holds on
// to every run's loop, as a table that never dropped them would, for comparison.

#include <gtest/gtest.h>
#include <httplib.h>
#include <malloc.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "delegation/builtin_tool_set.h"
#include "model/automation_session_manager.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "testing/fake_chat_server.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "tools/automation_scheduler.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using testing::ChatChunkJson;
using testing::SseData;
using testing::TempDir;

// Resident set size in kB, after handing freed heap pages back, so that what remains is memory still in use.
long ResidentKb() {
  malloc_trim(0);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int RunCount() {
  const char* value = std::getenv("BORVIK_AUTOMATION_RUNS");
  const int runs = value ? std::atoi(value) : 0;
  return runs > 0 ? runs : 2000;
}

// Answers every request with the same short streamed reply and keeps nothing, unlike the scripted stand-in, which
// records each request.
class ConstantChatServer {
 public:
  ConstantChatServer() {
    const std::string body = SseData(ChatChunkJson::Text("Nothing new today.")) +
                             SseData(ChatChunkJson::Finish("stop")) + SseData(ChatChunkJson::Usage(100, 5)) +
                             "data: [DONE]\n\n";
    http_.server().Post(".*", [body](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "text/event-stream");
    });
    http_.Start();
  }
  std::string BaseUrl() const { return http_.Url() + "/v1"; }

 private:
  testing::LocalHttpServer http_;
};

TEST(AutomationMemoryTest, DISABLED_ResidentMemoryStaysFlatOverManyRuns) {
  TempDir dir;
  ConstantChatServer server;
  auto logger = std::make_shared<spdlog::logger>("automation_memory", std::make_shared<spdlog::sinks::null_sink_mt>());
  auto database = std::make_shared<Database>(dir / "engine.db", logger);
  auto sessions = std::make_shared<SessionManager>(logger, database, dir.path());
  auto tools = std::make_shared<ToolRegistry>(logger, dir.path(), nullptr, "memory-check");
  RegisterBuiltinTools(*tools);
  auto providers = std::make_shared<ProviderRegistry>(logger);
  providers->RegisterBuiltinFactories();
  ProviderEntry entry;
  entry.id = "openai";
  entry.base_url = server.BaseUrl();
  entry.api_key = "test-key";
  ModelDefinition model;
  model.id = "m1";
  entry.models.push_back(model);
  providers->SetProviderEntry(entry);
  std::atomic<long> finished_completed{0};
  const bool keep_loops = std::getenv("BORVIK_AUTOMATION_KEEP_LOOPS") != nullptr;
  std::vector<std::shared_ptr<AgentLoop>> kept_loops;
  std::shared_ptr<Agent> agent;
  agent = std::make_shared<Agent>(
      dir.path(), database, providers, sessions, tools,
      [&](const AgentEvent& event) {
        if (event.type == "automation.run_finished" && event.payload.value("status", "") == "completed") {
          ++finished_completed;
        }
        if (keep_loops && event.payload.value("type", "") == "message_start") {
          kept_loops.push_back(agent->get_or_create_loop(event.payload["sessionId"]));
        }
      },
      logger);

  AutomationJob job;
  job.id = "automation-memory";
  job.name = "Daily brief";
  job.schedule = "0 9 * * *";
  job.prompt = "Summarise the new filings";
  job.model = "openai/m1";
  job.workspace_dir = dir / "case";
  std::filesystem::create_directories(job.workspace_dir);

  const int runs = RunCount();
  const int warm_up = runs / 10;
  for (int i = 0; i < warm_up; ++i) agent->OnAutomationJobDue(job);

  // What the run sessions' records cost by themselves (session, transcript store, run record), for comparison.
  const long before_sessions = ResidentKb();
  for (int i = 0; i < runs; ++i) {
    agent->automation_session_manager()->CreateSession("automation-bare", "bare", job.workspace_dir);
  }
  const long after_sessions = ResidentKb();

  const long before_runs = ResidentKb();
  for (int i = 0; i < runs; ++i) agent->OnAutomationJobDue(job);
  const long after_runs = ResidentKb();

  ASSERT_EQ(finished_completed.load(), warm_up + runs);
  const long session_growth = after_sessions - before_sessions;
  const long run_growth = after_runs - before_runs;
  std::printf("runs: %d (after %d warm-up runs)\n", runs, warm_up);
  std::printf("bare run sessions: VmRSS %ld kB -> %ld kB (%+ld kB, %.0f bytes each)\n", before_sessions,
              after_sessions, session_growth, session_growth * 1024.0 / runs);
  std::printf("automation runs:   VmRSS %ld kB -> %ld kB (%+ld kB, %.0f bytes each)\n", before_runs, after_runs,
              run_growth, run_growth * 1024.0 / runs);
  // A run may cost what its session's records cost, and little more: nothing of its loop (a few hundred kB with
  // the built-in tools) or of its request stays. Under 1 kB a run beyond the records.
  EXPECT_LT(run_growth - session_growth, runs) << "kB beyond the run sessions' own records";
}

}  // namespace
}  // namespace borvik
