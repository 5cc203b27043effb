// One turn streaming 5,000 text deltas from the chat-completions stand-in, twice in one process:
//   (a) the engine alone, its event port's post function only noting the time;
//   (b) through BorvikClient to a typed-stream subscriber on the GUI thread.
// Reports both turns' wall times, the post-to-typed-event latency of (b) (median, p99) and the GUI thread's CPU
// time per event. Targets: (b) within 1.1x of (a), under 50 us of GUI-thread time per event.
#include <time.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "borvik.h"
#include "engine_client/borvik_client.h"
#include "engine_client/core/engine_library.h"
#include "testing/fake_chat_server.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"

namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::TempDir;
using Steady = std::chrono::steady_clock;
using dorvane::engine::EngineLibrary;

constexpr int kDeltas = 5000;

FakeReply deltaStream() {
  FakeReply reply = FakeReply::Stream();
  for (int i = 0; i < kDeltas; ++i) reply.Event(ChatChunkJson::Text("d" + std::to_string(i) + " "));
  return std::move(reply.Event(ChatChunkJson::Finish("stop")).Event(ChatChunkJson::Usage(10, kDeltas)).Done());
}

std::string providerJson(const FakeChatServer& server) {
  return R"({"id":"openai","baseUrl":")" + server.BaseUrl() +
         R"(","apiKey":"k","models":[{"id":"m1","name":"M1","contextWindow":128000,"maxTokens":8192}]})";
}

const char kMessage[] = R"([{"type":"text","text":"Bitte lang antworten"}])";

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double us(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// (a): the engine's own delivery, its post function only noting the time.
std::atomic<int> g_posts{0};
bool notePost(int64_t, const char*) {
  g_posts.fetch_add(1, std::memory_order_relaxed);
  return true;
}

Steady::duration engineAlone() {
  TempDir dir;
  FakeChatServer server;
  EngineLibrary& lib = EngineLibrary::instance();
  lib.load();
  const std::string base = (dir / "base").string();
  const std::string db = (dir / "base" / "a.db").string();
  borvik_context* ctx = lib.init()("bench", base.c_str(), nullptr, db.c_str());
  if (ctx == nullptr) throw std::runtime_error("borvik_init failed");
  lib.setModelConfig()(ctx, providerJson(server).c_str());
  char* id = nullptr;
  const std::string work = (dir / "work").string();
  lib.sessionCreate()(ctx, "bench", work.c_str(), &id);
  borvik_event_port_api_t api{BORVIK_EVENT_PORT_API_MAJOR, BORVIK_EVENT_PORT_API_MINOR, &notePost};
  lib.setNativeEventPort()(ctx, &api, 1);
  server.Enqueue(deltaStream());

  borvik_agent_response_t response{};
  const auto started = Steady::now();
  const int32_t status =
      lib.sessionProcessMessage()(ctx, id, kMessage, "openai/m1", nullptr, nullptr, &response);
  const auto wall = Steady::now() - started;
  if (status != 0) throw std::runtime_error("turn failed");
  lib.freeString()(response.content);
  lib.freeString()(response.session_id);
  lib.freeString()(response.stop_reason);
  lib.freeString()(id);
  lib.setNativeEventPort()(ctx, nullptr, 0);
  lib.freeContext()(ctx);
  return wall;
}

struct ClientRun {
  Steady::duration wall{};
  std::vector<Steady::duration> latencies;  // post to typed event handled, text deltas only
  int events = 0;
  std::chrono::nanoseconds guiCpu{};
};

ClientRun throughClient() {
  TempDir dir;
  FakeChatServer server;
  dorvane::BorvikClient client;
  ClientRun run;
  run.latencies.reserve(kDeltas);
  int deltasSeen = 0;
  QObject::connect(&client, &dorvane::EngineClient::streamEvent, &client,
                   [&](const dorvane::BorvikStreamEventPtr& event) {
                     if (event->as<dorvane::BorvikTextDeltaEvent>() != nullptr) ++deltasSeen;
                   });
  int deltasTimed = 0;
  client.setEventTimingObserver([&](Steady::time_point postedAt) {
    ++run.events;
    if (deltasSeen > deltasTimed) {
      deltasTimed = deltasSeen;
      run.latencies.push_back(Steady::now() - postedAt);
    }
  });
  const QString base = QString::fromStdString((dir / "base").string());
  if (!dorvane::testing::runTask(client.initialize(base, base + QStringLiteral("/b.db"))).value()) {
    throw std::runtime_error("client did not start");
  }
  dorvane::BorvikModelProvider provider;
  provider.id = QStringLiteral("openai");
  provider.baseUrl = QString::fromStdString(server.BaseUrl());
  provider.apiKey = QStringLiteral("k");
  dorvane::BorvikModelDefinition model;
  model.id = QStringLiteral("m1");
  model.name = QStringLiteral("M1");
  model.contextWindow = 128000;
  model.maxTokens = 8192;
  provider.models = {model};
  dorvane::testing::runTask(client.setModelConfig(provider));
  const QString session =
      dorvane::testing::runTask(client.sessionCreate(QStringLiteral("bench"), QString::fromStdString((dir / "work").string())))
          .value();
  server.Enqueue(deltaStream());
  run.events = 0;

  const auto cpuBefore = threadCpuTime();
  const auto started = Steady::now();
  // A plain event loop, as the application runs: it sleeps until the client's next batch is posted.
  const dorvane::BorvikAgentResponse response = QCoro::waitFor(client.sessionProcessMessage(
      {dorvane::BorvikContentBlock::textBlock(QStringLiteral("Bitte lang antworten"))}, QStringLiteral("openai/m1"),
      session));
  run.wall = Steady::now() - started;
  run.guiCpu = threadCpuTime() - cpuBefore;
  if (response.sessionId != session) throw std::runtime_error("client turn failed");
  dorvane::testing::runTask(client.shutdown());
  return run;
}

Steady::duration percentile(std::vector<Steady::duration> values, double p) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A first turn each way warms the library, the disk cache and the allocator; the second is measured.
  engineAlone();
  const Steady::duration alone = engineAlone();
  const int posts = g_posts.exchange(0) / 2;
  throughClient();
  const ClientRun client = throughClient();

  const double ratio = ms(client.wall) / ms(alone);
  const double guiPerEvent = client.events > 0 ? us(client.guiCpu) / client.events : 0;
  std::printf("deltas streamed:                 %d (engine events per turn: %d)\n", kDeltas, posts);
  std::printf("(a) engine alone, turn wall:     %.1f ms\n", ms(alone));
  std::printf("(b) through the client, wall:    %.1f ms (%.3fx of (a); target <= 1.1x)\n", ms(client.wall), ratio);
  std::printf("post -> typed event latency:     median %.1f us, p99 %.1f us (%zu text deltas)\n",
              us(percentile(client.latencies, 0.5)), us(percentile(client.latencies, 0.99)), client.latencies.size());
  std::printf("GUI-thread CPU per event:        %.2f us over %d events (target < 50 us)\n", guiPerEvent, client.events);
  return ratio <= 1.1 && guiPerEvent < 50 ? 0 : 1;
}
