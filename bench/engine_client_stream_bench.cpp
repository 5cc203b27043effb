// One turn streaming 5,000 text deltas from the chat-completions stand-in, twice in one process:
//   (a) the engine alone, its events posted to a port whose sink only counts them;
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
#include <string_view>
#include <vector>

#include "borvik.h"
#include "engine_client/borvik_client.h"
#include "engine_client/core/engine_library.h"
#include "engine_client/core/event_port_registry.h"
#include "testing/fake_chat_server.h"
#include <qcoro/qcorotask.h>
#include "testing/temp_dir.h"

namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::TempDir;
using Steady = std::chrono::steady_clock;
using dorvane::engine::EngineLibrary;
using dorvane::engine::EventPortRegistry;

constexpr int kDeltas = 5000;

FakeReply deltaStream() {
  FakeReply reply = FakeReply::Stream();
  for (int i = 0; i < kDeltas; ++i) {
    // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) about "d" + std::to_string(i) at -O2.
    std::string delta = "d";
    delta += std::to_string(i);
    delta += ' ';
    reply.Event(ChatChunkJson::Text(delta));
  }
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

// (a): the engine's own delivery, its events posted to a port whose sink only counts them. The engine's post
// function is process-wide, so (a) goes through the same port table as the client: the difference between the
// two turns is the client's own work.
std::atomic<int> g_posts{0};

class EngineAlone {
 public:
  EngineAlone() : lib_(EngineLibrary::instance()) {
    lib_.load();
    const std::string base = (dir_ / "base").string();
    const std::string db = (dir_ / "base" / "a.db").string();
    ctx_ = lib_.init()("bench", base.c_str(), nullptr, db.c_str());
    if (ctx_ == nullptr) throw std::runtime_error("borvik_init failed");
    lib_.setModelConfig()(ctx_, providerJson(server_).c_str());
    port_ = EventPortRegistry::instance().open(
        [](std::string_view) { g_posts.fetch_add(1, std::memory_order_relaxed); });
    lib_.setNativeEventPort()(ctx_, EventPortRegistry::api(), port_);
  }
  ~EngineAlone() {
    lib_.setNativeEventPort()(ctx_, nullptr, 0);
    EventPortRegistry::instance().close(port_);
    lib_.freeContext()(ctx_);
  }

  // One turn in a fresh session; its wall time.
  Steady::duration turn() {
    char* id = nullptr;
    const std::string work = (dir_ / "work").string();
    lib_.sessionCreate()(ctx_, "bench", work.c_str(), &id);
    server_.Enqueue(deltaStream());
    borvik_agent_response_t response{};
    const auto started = Steady::now();
    const int32_t status = lib_.sessionProcessMessage()(ctx_, id, kMessage, "openai/m1", nullptr, nullptr, &response);
    const auto wall = Steady::now() - started;
    if (status != 0) throw std::runtime_error("turn failed");
    lib_.freeString()(response.content);
    lib_.freeString()(response.session_id);
    lib_.freeString()(response.stop_reason);
    lib_.freeString()(id);
    return wall;
  }

 private:
  TempDir dir_;
  FakeChatServer server_;
  EngineLibrary& lib_;
  int64_t port_ = 0;
  borvik_context* ctx_ = nullptr;
};

// (b): through the client, to a typed-stream subscriber on this (the GUI) thread.
class ThroughClient {
 public:
  struct Turn {
    Steady::duration wall{};
    std::chrono::nanoseconds guiCpu{};
    int events = 0;
  };

  ThroughClient() {
    QObject::connect(&client_, &dorvane::EngineClient::streamEvent, &client_,
                     [this](const dorvane::BorvikStreamEventPtr& event) {
                       if (event->as<dorvane::BorvikTextDeltaEvent>() != nullptr) ++deltas_seen_;
                     });
    client_.setEventTimingObserver([this](Steady::time_point postedAt) {
      ++events_;
      if (deltas_seen_ > deltas_timed_) {
        deltas_timed_ = deltas_seen_;
        latencies_.push_back(Steady::now() - postedAt);
      }
    });
    const QString base = QString::fromStdString((dir_ / "base").string());
    if (!QCoro::waitFor(client_.initialize(base, base + QStringLiteral("/b.db")))) {
      throw std::runtime_error("client did not start");
    }
    dorvane::BorvikModelProvider provider;
    provider.id = QStringLiteral("openai");
    provider.baseUrl = QString::fromStdString(server_.BaseUrl());
    provider.apiKey = QStringLiteral("k");
    dorvane::BorvikModelDefinition model;
    model.id = QStringLiteral("m1");
    model.name = QStringLiteral("M1");
    model.contextWindow = 128000;
    model.maxTokens = 8192;
    provider.models = {model};
    QCoro::waitFor(client_.setModelConfig(provider));
  }
  ~ThroughClient() { QCoro::waitFor(client_.shutdown()); }

  Turn turn() {
    const QString session = QCoro::waitFor(
        client_.sessionCreate(QStringLiteral("bench"), QString::fromStdString((dir_ / "work").string())));
    server_.Enqueue(deltaStream());
    events_ = 0;
    Turn turn;
    const auto cpuBefore = threadCpuTime();
    const auto started = Steady::now();
    // A plain event loop, as the application runs: it sleeps until the client's next batch is posted.
    const dorvane::BorvikAgentResponse response = QCoro::waitFor(client_.sessionProcessMessage(
        {dorvane::BorvikContentBlock::textBlock(QStringLiteral("Bitte lang antworten"))}, QStringLiteral("openai/m1"),
        session));
    turn.wall = Steady::now() - started;
    turn.guiCpu = threadCpuTime() - cpuBefore;
    turn.events = events_;
    if (response.sessionId != session) throw std::runtime_error("client turn failed");
    return turn;
  }

  std::vector<Steady::duration>& latencies() { return latencies_; }

 private:
  TempDir dir_;
  FakeChatServer server_;
  dorvane::BorvikClient client_;
  int deltas_seen_ = 0;
  int deltas_timed_ = 0;
  int events_ = 0;
  std::vector<Steady::duration> latencies_;  // post to typed event handled, text deltas only
};

Steady::duration percentile(std::vector<Steady::duration> values, double p) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  constexpr int kRounds = 7;
  EngineAlone alone;
  ThroughClient client;
  // A first turn each way warms the library, the disk cache and the allocator; then the two alternate, so both
  // see the same machine.
  alone.turn();
  client.turn();
  client.latencies().clear();
  g_posts = 0;
  std::vector<Steady::duration> aloneWalls;
  std::vector<Steady::duration> clientWalls;
  std::chrono::nanoseconds guiCpu{};
  int events = 0;
  for (int round = 0; round < kRounds; ++round) {
    aloneWalls.push_back(alone.turn());
    const ThroughClient::Turn turn = client.turn();
    clientWalls.push_back(turn.wall);
    guiCpu += turn.guiCpu;
    events += turn.events;
  }

  const Steady::duration aloneMedian = percentile(aloneWalls, 0.5);
  const Steady::duration clientMedian = percentile(clientWalls, 0.5);
  const double ratio = ms(clientMedian) / ms(aloneMedian);
  const double guiPerEvent = events > 0 ? us(guiCpu) / events : 0;
  std::printf("turns:                           %d each way, %d text deltas a turn (%d engine events a turn)\n",
              kRounds, kDeltas, g_posts.load() / kRounds);
  std::printf("(a) engine alone, turn wall:     median %.1f ms (min %.1f, max %.1f)\n", ms(aloneMedian),
              ms(percentile(aloneWalls, 0)), ms(percentile(aloneWalls, 1)));
  std::printf("(b) through the client, wall:    median %.1f ms (min %.1f, max %.1f); %.3fx of (a), target <= 1.1x\n",
              ms(clientMedian), ms(percentile(clientWalls, 0)), ms(percentile(clientWalls, 1)), ratio);
  std::printf("post -> typed event latency:     median %.1f us, p99 %.1f us (%zu text deltas)\n",
              us(percentile(client.latencies(), 0.5)), us(percentile(client.latencies(), 0.99)),
              client.latencies().size());
  std::printf("GUI-thread CPU per event:        %.2f us over %d events (target < 50 us)\n", guiPerEvent, events);
  std::printf("targets:                         %s\n", ratio <= 1.1 && guiPerEvent < 50 ? "met" : "missed");
  return 0;
}
