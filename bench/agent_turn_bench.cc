// The engine's own cost of one chat turn in a session that already holds 200 messages: everything the Agent does
// for ProcessSessionMessage (history reload, prompts, transcript writes, request building, the HTTP exchange on
// the client side, stream parsing, events) with the model server's handler time taken out. A second benchmark
// isolates the history reload that every turn pays; a third times a session's next turn.
#include "agent/agent.h"
#include "bench_util.h"
#include "delegation/builtin_tool_set.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "testing/local_http_server.h"
#include "tools/tool_registry.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using borvik::Agent;
using borvik::AssistantMessage;
using borvik::ContentBlock;
using borvik::Message;
using borvik::SessionManager;
using borvik::UserMessage;
using borvik::bench::NullLogger;
using Clock = std::chrono::steady_clock;

constexpr int kHistoryMessages = 200;

std::string SseEvent(const nlohmann::json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// A reply streamed in a few pieces, as a model would send it.
std::string ReplyBody() {
  std::string body;
  for (int i = 0; i < 8; ++i) {
    body += SseEvent({{"id", "c"},
                      {"object", "chat.completion.chunk"},
                      {"choices", {{{"index", 0}, {"delta", {{"content", "Part of the answer, piece " + std::to_string(i) + ". "}}}}}}});
  }
  body += SseEvent({{"id", "c"}, {"object", "chat.completion.chunk"},
                    {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}});
  body += SseEvent({{"id", "c"}, {"object", "chat.completion.chunk"}, {"choices", nlohmann::json::array()},
                    {"usage", {{"prompt_tokens", 30000}, {"completion_tokens", 80}, {"total_tokens", 30080},
                               {"prompt_tokens_details", {{"cached_tokens", 0}}}}}});
  body += "data: [DONE]\n\n";
  return body;
}

// A turn-shaped mix: prompt, assistant text with a tool call, tool result, assistant answer.
std::shared_ptr<Message> HistoryMessage(int i) {
  static const std::string prompt(200, 'p');
  static const std::string result(1000, 'r');
  static const std::string answer(400, 'a');
  switch (i % 4) {
    case 0:
      return std::make_shared<UserMessage>(prompt);
    case 1: {
      auto message = std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
          borvik::TextBlock{"Let me read the file."},
          borvik::ToolUseBlock{"call_" + std::to_string(i), "Read", {{"file_path", "/case/brief.txt"}}}});
      message->model = "m1";
      message->stop_reason = "tool_use";
      return message;
    }
    case 2:
      return std::make_shared<UserMessage>("call_" + std::to_string(i - 1), result, false);
    default: {
      auto message = std::make_shared<AssistantMessage>(answer);
      message->model = "m1";
      message->stop_reason = "end_turn";
      message->usage = borvik::TokenUsage{20000, 100, 20100, 0};
      return message;
    }
  }
}

class Fixture {
 public:
  Fixture() : scratch_("agent_turn_bench_"), dir_(scratch_.path()) {
    std::filesystem::create_directories(dir_ / "ws");
    server_.server().Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
      const auto start = Clock::now();
      response.set_content(reply_, "text/event-stream");
      server_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    });
    // Without it the reply's second write waits for the client's delayed ACK, which is no time of the engine's.
    server_.server().set_tcp_nodelay(true);
    server_.Start();

    auto logger = NullLogger();
    database_ = std::make_shared<borvik::Database>(dir_ / "engine.db", logger);
    sessions_ = std::make_shared<SessionManager>(logger, database_, dir_);
    auto tools = std::make_shared<borvik::ToolRegistry>(logger, dir_, nullptr, "bench");
    borvik::RegisterBuiltinTools(*tools);
    auto providers = std::make_shared<borvik::ProviderRegistry>(logger);
    providers->RegisterBuiltinFactories();
    borvik::ProviderEntry entry;
    entry.id = "openai";
    entry.base_url = server_.Url() + "/v1";
    entry.api_key = "bench";
    borvik::ModelDefinition model;
    model.id = "m1";
    model.name = "m1";
    entry.models.push_back(model);
    providers->SetProviderEntry(entry);
    agent_ = std::make_shared<Agent>(dir_, database_, providers, sessions_, tools, nullptr, logger);
  }

  ~Fixture() {
    agent_.reset();
    server_.Stop();
  }

  // A fresh session holding `kHistoryMessages` stored messages.
  std::string SessionWithHistory() {
    const std::string id = sessions_->CreateSession("bench", dir_ / "ws").id;
    for (int i = 0; i < kHistoryMessages; ++i) sessions_->AppendMessage(id, HistoryMessage(i));
    return id;
  }

  Agent& agent() { return *agent_; }
  SessionManager& sessions() { return *sessions_; }
  int64_t TakeServerNs() { return server_ns_.exchange(0); }

 private:
  borvik::bench::ScratchDir scratch_;  // removed last, once the agent and the server are gone
  std::filesystem::path dir_;
  borvik::testing::LocalHttpServer server_;
  std::atomic<int64_t> server_ns_{0};
  const std::string reply_ = ReplyBody();
  std::shared_ptr<borvik::Database> database_;
  std::shared_ptr<SessionManager> sessions_;
  std::shared_ptr<Agent> agent_;
};

// Engine time per turn: wall time of ProcessSessionMessage less the server handler's time. Every iteration runs
// on a fresh 200-message session so the history size stays fixed.
// One timed turn in session `id`: the engine's time, the fake server's own time taken out.
void TimedTurn(benchmark::State& state, Fixture& fixture, const std::string& id) {
  fixture.TakeServerNs();
  const auto start = Clock::now();
  auto response = fixture.agent().ProcessSessionMessage(id, "What does the brief say about the deadline?", "openai/m1",
                                                        "", "");
  const auto wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double server = static_cast<double>(fixture.TakeServerNs()) / 1e9;
  if (response.outcome != "completed") state.SkipWithError(("turn ended with " + response.outcome).c_str());
  state.SetIterationTime(wall - server);
}

void BM_SessionTurn200(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) TimedTurn(state, fixture, fixture.SessionWithHistory());
}
BENCHMARK(BM_SessionTurn200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The same turn, sent as the session's next one: the turn before it (not timed) ran over the same history, so
// what the engine keeps from one turn to the next is in place, as it is in a conversation.
void BM_SessionNextTurn200(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    const std::string id = fixture.SessionWithHistory();
    auto first = fixture.agent().ProcessSessionMessage(id, "Summarise the brief.", "openai/m1", "", "");
    if (first.outcome != "completed") state.SkipWithError(("first turn ended with " + first.outcome).c_str());
    TimedTurn(state, fixture, id);
  }
}
BENCHMARK(BM_SessionNextTurn200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The history reload every turn pays: the whole transcript read back and parsed.
void BM_HistoryReload200(benchmark::State& state) {
  Fixture fixture;
  const std::string id = fixture.SessionWithHistory();
  for (auto _ : state) {
    auto history = fixture.sessions().GetHistory(id, -1);
    benchmark::DoNotOptimize(history);
  }
}
BENCHMARK(BM_HistoryReload200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
