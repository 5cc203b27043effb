// The workspace search as the agent engine meets it, against the knowledge-index library's own search, on a
// working folder of 2,000 mixed Chinese and Latin text files (about 20 MB):
//  - the full indexing through the application's knowledge-index stack (runtime, worker thread, workspace
//    manager): from the switch to the folder until its status has every file indexed and nothing pending or busy;
//  - "searchWorkspace" tool calls through the local MCP server over HTTP, from a client thread of their own
//    while the GUI thread turns its event loop and runs the calls, as in the application;
//  - the same queries with the same options through the library's C interface, on a second context over the
//    same folder (its index loads from the folder's stored index), asked in turn with the tool calls so both
//    see the same load on the machine.
// Prints the median and 95th percentile of both, of a bare "tools/list" round trip to the server, and the ratio
// of the search medians. A plain program; arguments are ignored.
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/app_logger.h"
#include "cases/knowledge/pellan_records.h"
#include "cases/knowledge/pellan_runtime.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "cases/knowledge/search_workspace_service.h"
#include "cases/mcp/mcp_service.h"
#include "common/clock.h"
#include "common/completion.h"
#include "common/error_text.h"
#include "engine_client/listing_records.h"
#include "legal_corpus.h"
#include "pellan_c.h"
#include "testing/fake_engine_client.h"

namespace {

using namespace dorvane;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kSearchRounds = 5;  // measured passes over the queries, after one pass that is not measured
constexpr std::chrono::minutes kIndexingBound{10};
constexpr std::chrono::minutes kStepBound{2};
const QString kBenchSessionId = QStringLiteral("s-workspace-search-bench");

[[noreturn]] void workspaceBenchFail(const std::string& what) {
  std::fprintf(stderr, "workspace_search_bench: %s\n", what.c_str());
  std::exit(1);
}

double millisecondsSince(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// ---- waiting on the event loop ---------------------------------------------------------------------------------

struct LoopWait {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
};

QCoro::Task<void> workspaceBenchSettle(QCoro::Task<void> task, LoopWait* wait) {
  try {
    co_await std::move(task);
  } catch (...) {
    wait->error = std::current_exception();
  }
  wait->done = true;
  wait->loop.quit();
}

// Turns the event loop until `task` ends; `bound` is a safety net against a hang, after which the program ends.
void awaitOnLoop(QCoro::Task<void> task, std::chrono::milliseconds bound, const char* what) {
  LoopWait wait;
  QCoro::Task<void> watcher = workspaceBenchSettle(std::move(task), &wait);
  if (!wait.done) {
    QTimer::singleShot(bound, &wait.loop, &QEventLoop::quit);
    wait.loop.exec();
  }
  if (!wait.done) workspaceBenchFail(std::string(what) + " did not end in time");
  if (wait.error) workspaceBenchFail(std::string(what) + " failed: " + errorText(wait.error).toStdString());
}

template <typename T>
T awaitValueOnLoop(QCoro::Task<T> task, std::chrono::milliseconds bound, const char* what) {
  std::optional<T> value;
  awaitOnLoop([](QCoro::Task<T> task, std::optional<T>* out) -> QCoro::Task<void> {
    *out = co_await std::move(task);
  }(std::move(task), &value), bound, what);
  return std::move(*value);
}

// ---- indexing through the application ------------------------------------------------------------------------

bool isFullyIndexed(const PellanIndexStatus& status) {
  return status.running && !status.updating && !status.scanning && !status.processing && status.pendingCount == 0 &&
         status.indexedFileCount == bench::kLegalCorpusFileCount;
}

// Asks the folder's status again after each status event until every file is indexed and nothing is pending.
QCoro::Task<PellanIndexStatus> workspaceBenchIndexed(PellanWorkspaceManager* manager, QString folder) {
  std::uint64_t events = 0;
  std::optional<Completion<void>> next;
  const QMetaObject::Connection counting =
      QObject::connect(&manager->runtime(), &PellanRuntime::statusReceived, [&events, &next] {
        ++events;
        if (!next) return;
        Completion<void> waiting = *next;
        next.reset();
        waiting.resolve();
      });
  for (;;) {
    const std::uint64_t seen = events;
    const PellanIndexStatus status = co_await manager->status(folder);
    if (isFullyIndexed(status)) {
      QObject::disconnect(counting);
      co_return status;
    }
    if (events == seen) {
      next.emplace();
      Completion<void> waiting = *next;
      co_await waiting;
    }
  }
}

// ---- the library's own context -------------------------------------------------------------------------------

// A second library context with one client over the folder, started and waited for until it is ready.
struct LibraryIndex {
  void* context = nullptr;
  std::string clientId;
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;

  static void deliver(PellanEventNative* event, void* self) {
    auto* index = static_cast<LibraryIndex*>(self);
    const nlohmann::json payload = nlohmann::json::parse(event->payload, nullptr, false);
    if (payload.is_object() && payload.value("reason", "") == "ready" &&
        payload.value("indexedFileCount", 0) == bench::kLegalCorpusFileCount) {
      std::lock_guard lock(index->mutex);
      index->ready = true;
      index->changed.notify_all();
    }
    pellan_free_event(index->context, event);
  }

  // The time from the client's start to its first complete "ready" status.
  double open(const fs::path& folder) {
    context = pellan_init("workspace-search-bench", "{}", "{}", "{}");
    if (context == nullptr) workspaceBenchFail("pellan_init failed");
    pellan_set_event_handler(context, &LibraryIndex::deliver, this);
    char* id = nullptr;
    const std::string ignored = pellanIgnoredDirectories().dump();
    if (pellan_client_create(context, folder.c_str(), ignored.c_str(), &id) != PELLAN_OK) {
      workspaceBenchFail("pellan_client_create failed");
    }
    clientId = id;
    pellan_free_string(id);
    const auto start = Steady::now();
    if (pellan_client_start(context, clientId.c_str()) != PELLAN_OK) workspaceBenchFail("pellan_client_start failed");
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, kIndexingBound, [this] { return ready; })) {
      workspaceBenchFail("the library's second context did not get ready in time");
    }
    return millisecondsSince(start);
  }

  void close() {
    if (context == nullptr) return;
    pellan_set_event_handler(context, nullptr, nullptr);
    pellan_free(context);
    context = nullptr;
  }
};

// ---- the searches --------------------------------------------------------------------------------------------

struct SearchRun {
  std::vector<double> listMs;  // "tools/list": the server's round trip without the GUI thread or the index
  std::vector<double> serverMs;
  std::vector<double> libraryMs;
  size_t serverResults = 0;
  size_t libraryResults = 0;
  int differingAnswers = 0;  // queries whose result paths differ between the two
  std::string failure;
};

std::vector<std::string> resultPaths(const nlohmann::json& results) {
  std::vector<std::string> paths;
  if (!results.is_array()) return paths;
  for (const nlohmann::json& item : results) paths.push_back(item.value("path", std::string()));
  return paths;
}

// On the client thread: each query as a "searchWorkspace" tool call over HTTP, then through the library.
void runWorkspaceSearches(int port, const std::string& token, LibraryIndex& library,
                          const std::vector<std::string>& queries, SearchRun& run) {
  httplib::Client http("127.0.0.1", port);
  http.set_keep_alive(true);
  // Every write goes out as it is made, as with the engine's HTTP client (libcurl's default).
  http.set_tcp_nodelay(true);
  http.set_read_timeout(60, 0);
  const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                 {"X-SESSION-ID", kBenchSessionId.toStdString()}};
  // The options the tool sends for a call with only a query, as the worker hands them to the library.
  const std::string options =
      nlohmann::json::parse(SearchWorkspaceService::buildOptions({{"query", "q"}}).toJson().dump()).dump();
  const std::string listCall = nlohmann::json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/list"}}.dump();
  const int listCalls = (kSearchRounds + 1) * static_cast<int>(queries.size());
  for (int i = 0; i < listCalls; ++i) {
    const auto start = Steady::now();
    const httplib::Result reply = http.Post("/mcp", headers, listCall, "application/json");
    const double ms = millisecondsSince(start);
    if (!reply || reply->status != 200) {
      run.failure = "tools/list failed: " + (reply ? std::to_string(reply->status) : httplib::to_string(reply.error()));
      return;
    }
    if (i >= static_cast<int>(queries.size())) run.listMs.push_back(ms);  // the first pass is not measured
  }
  int requestId = 0;
  for (int round = -1; round < kSearchRounds; ++round) {
    for (const std::string& query : queries) {
      nlohmann::json call{{"jsonrpc", "2.0"},
                          {"id", ++requestId},
                          {"method", "tools/call"},
                          {"params", {{"name", "searchWorkspace"}, {"arguments", {{"query", query}}}}}};
      const std::string body = call.dump();
      const auto serverStart = Steady::now();
      const httplib::Result reply = http.Post("/mcp", headers, body, "application/json");
      const double serverMs = millisecondsSince(serverStart);
      if (!reply || reply->status != 200) {
        run.failure = "tool call failed: " + (reply ? std::to_string(reply->status) + " " + reply->body
                                                    : httplib::to_string(reply.error()));
        return;
      }
      const nlohmann::json answer = nlohmann::json::parse(reply->body, nullptr, false);
      const nlohmann::json* result = answer.is_object() && answer.contains("result") ? &answer["result"] : nullptr;
      if (result == nullptr || result->value("isError", true)) {
        run.failure = "tool call answered an error: " + reply->body.substr(0, 500);
        return;
      }
      const std::vector<std::string> serverPaths =
          resultPaths(result->value("structuredContent", nlohmann::json::object()).value("results", nlohmann::json()));

      char* text = nullptr;
      const auto libraryStart = Steady::now();
      const int32_t code =
          pellan_search(library.context, library.clientId.c_str(), query.c_str(), options.c_str(), &text);
      const double libraryMs = millisecondsSince(libraryStart);
      if (code != PELLAN_OK || text == nullptr) {
        run.failure = "pellan_search failed: " + std::to_string(code);
        return;
      }
      const std::vector<std::string> libraryPaths =
          resultPaths(nlohmann::json::parse(text, nullptr, false).value("results", nlohmann::json()));
      pellan_free_string(text);

      if (round < 0) continue;
      run.serverMs.push_back(serverMs);
      run.libraryMs.push_back(libraryMs);
      run.serverResults += serverPaths.size();
      run.libraryResults += libraryPaths.size();
      if (serverPaths != libraryPaths) ++run.differingAnswers;
    }
  }
}

// The value below which `share` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(samples.size())));
  return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The application's log lines go to standard error; standard output holds the figures.
  AppLogger::configure({.console = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
                        .writeFile = false});

  const fs::path scratch = fs::temp_directory_path() / ("workspace-search-bench-" + std::to_string(::getpid()));
  const fs::path folder = scratch / "case";
  // The library keeps its key in the user's home: the benchmark's own.
  fs::create_directories(scratch / "home");
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  const std::uintmax_t totalBytes = bench::writeLegalCorpus(folder);
  std::printf("folder: %d files, %.1f MB\n", bench::kLegalCorpusFileCount, totalBytes / 1e6);
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&pellan_search), &where) != 0 && where.dli_fname != nullptr) {
    std::printf("knowledge-index library: %s\n", where.dli_fname);
  }

  Clock& clock = systemClock();
  PellanRuntime runtime(clock);
  const auto reportFault = [](const QString& level, const QString& message, const QString& title) {
    std::fprintf(stderr, "fault (%s) %s: %s\n", qPrintable(level), qPrintable(title), qPrintable(message));
  };
  PellanWorkspaceManager manager({.runtime = runtime,
                                  .clock = clock,
                                  .apiBaseUrl = QStringLiteral("http://127.0.0.1:9"),
                                  .reportFault = reportFault});
  const auto runtimeStart = Steady::now();
  if (!awaitValueOnLoop(manager.initializePellanRuntime(QStringLiteral("bench-token")), kStepBound,
                        "starting the knowledge-index runtime")) {
    workspaceBenchFail("the knowledge-index runtime did not start");
  }
  std::printf("runtime start (worker and library context): %.1f ms\n", millisecondsSince(runtimeStart));

  const QString caseFolder = QString::fromStdString(folder.string());
  const auto indexingStart = Steady::now();
  awaitOnLoop(manager.switchTo(caseFolder), kStepBound, "switching to the folder");
  const PellanIndexStatus indexed =
      awaitValueOnLoop(workspaceBenchIndexed(&manager, caseFolder), kIndexingBound, "indexing the folder");
  const double indexingMs = millisecondsSince(indexingStart);
  std::printf("full indexing through the application (switch to every file indexed): %.2f s "
              "(%lld files, %lld chunks, %lld failed)\n",
              indexingMs / 1000, static_cast<long long>(indexed.indexedFileCount),
              static_cast<long long>(indexed.indexedChunkCount), static_cast<long long>(indexed.failedFileCount));

  LibraryIndex library;
  const double libraryOpenMs = library.open(folder);
  std::printf("second library context over the stored index, start to ready: %.1f ms\n", libraryOpenMs);

  testing::FakeEngineClient engine;
  BorvikSessionInfo session;
  session.sessionId = kBenchSessionId;
  session.workspaceDir = caseFolder;
  engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(QList<BorvikSessionInfo>{session}));
  SearchWorkspaceService searchTool(manager);
  McpService service(engine, {&searchTool});
  const int port = QUrl(service.start()).port();

  const std::vector<std::string> queries = bench::legalCorpusQueries();
  SearchRun run;
  QEventLoop serving;
  bool searchesEnded = false;
  std::thread client([&] {
    try {
      runWorkspaceSearches(port, service.authToken().toStdString(), library, queries, run);
    } catch (const std::exception& error) {
      run.failure = std::string("the searches failed: ") + error.what();
    }
    QMetaObject::invokeMethod(&serving, [&] {
      searchesEnded = true;
      serving.quit();
    }, Qt::QueuedConnection);
  });
  QTimer::singleShot(kIndexingBound, &serving, &QEventLoop::quit);
  serving.exec();
  if (!searchesEnded) workspaceBenchFail("the searches did not end in time");
  client.join();
  if (!run.failure.empty()) workspaceBenchFail(run.failure);

  const double serverMedian = percentile(run.serverMs, 0.5);
  const double libraryMedian = percentile(run.libraryMs, 0.5);
  std::printf("searchWorkspace over the MCP server: median %.3f ms, p95 %.3f ms, slowest %.3f ms "
              "(%zu calls, %zu results)\n",
              serverMedian, percentile(run.serverMs, 0.95), percentile(run.serverMs, 1.0), run.serverMs.size(),
              run.serverResults);
  std::printf("pellan_search in the library:      median %.3f ms, p95 %.3f ms, slowest %.3f ms "
              "(%zu calls, %zu results)\n",
              libraryMedian, percentile(run.libraryMs, 0.95), percentile(run.libraryMs, 1.0), run.libraryMs.size(),
              run.libraryResults);
  std::printf("tools/list over the MCP server:      median %.3f ms, p95 %.3f ms (%zu calls; no tool work)\n",
              percentile(run.listMs, 0.5), percentile(run.listMs, 0.95), run.listMs.size());
  std::printf("server / library (medians): %.2f\n", serverMedian / libraryMedian);
  if (run.differingAnswers > 0) {
    std::printf("note: %d of %zu searches found other files through the server than in the library\n",
                run.differingAnswers, run.serverMs.size());
  }

  awaitOnLoop(service.stop(), kStepBound, "stopping the MCP server");
  awaitOnLoop(manager.stopAll(), kStepBound, "stopping the index clients");
  awaitOnLoop(runtime.dispose(), kStepBound, "ending the knowledge-index runtime");
  library.close();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
