// The knowledge-index library on a working folder of 2,000 mixed Chinese and Latin text files (about 20 MB):
// the first full indexing (start to the first "ready" status with every file indexed), the start again over the
// stored index with nothing changed, and the median time of a set of searches. A plain program over the C
// interface; arguments are ignored.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "legal_corpus.h"
#include "pellan_c.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFileCount = dorvane::bench::kLegalCorpusFileCount;

struct ReadyWaiter {
  std::mutex mutex;
  std::condition_variable changed;
  void* context = nullptr;
  bool ready = false;

  static void deliver(PellanEventNative* event, void* self) {
    auto* waiter = static_cast<ReadyWaiter*>(self);
    const nlohmann::json payload = nlohmann::json::parse(event->payload, nullptr, false);
    if (payload.is_object() && payload.value("reason", "") == "ready" &&
        payload.value("indexedFileCount", 0) == kFileCount) {
      std::lock_guard lock(waiter->mutex);
      waiter->ready = true;
      waiter->changed.notify_all();
    }
    pellan_free_event(waiter->context, event);
  }
};

// Starts a client of the folder in a new context and measures the time to its first complete "ready" status.
double timeIndexing(const fs::path& folder, void** contextOut, std::string* clientOut, ReadyWaiter& waiter) {
  void* context = pellan_init("bench", "{}", "{}", "{}");
  waiter.context = context;
  waiter.ready = false;
  pellan_set_event_handler(context, &ReadyWaiter::deliver, &waiter);
  char* id = nullptr;
  pellan_client_create(context, folder.c_str(), R"([".git", ".pellan", ".cache", "build", "node_modules"])", &id);
  const auto start = Clock::now();
  pellan_client_start(context, id);
  {
    std::unique_lock lock(waiter.mutex);
    if (!waiter.changed.wait_for(lock, std::chrono::minutes(10), [&] { return waiter.ready; })) {
      std::fprintf(stderr, "indexing did not end within 10 minutes\n");
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *contextOut = context;
  *clientOut = id;
  pellan_free_string(id);
  return seconds;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("knowledge-index-bench-" + std::to_string(::getpid()));
  const uintmax_t totalBytes = dorvane::bench::writeLegalCorpus(folder);
  std::printf("folder: %d files, %.1f MB\n", kFileCount, totalBytes / 1e6);

  ReadyWaiter waiter;
  void* context = nullptr;
  std::string client;
  const double firstIndexing = timeIndexing(folder, &context, &client, waiter);
  std::printf("full indexing (start to ready): %.2f s\n", firstIndexing);

  const std::vector<std::string> queries = dorvane::bench::legalCorpusQueries();
  std::vector<double> searchMs;
  size_t results = 0;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& query : queries) {
      char* answer = nullptr;
      const auto start = Clock::now();
      pellan_search(context, client.c_str(), query.c_str(), R"({"limit": 10, "filters": {"pathPrefix": ""}})",
                    &answer);
      searchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      results += nlohmann::json::parse(answer)["results"].size();
      pellan_free_string(answer);
    }
  }
  std::sort(searchMs.begin(), searchMs.end());
  std::printf("search: median %.2f ms, slowest %.2f ms over %zu searches (%zu results)\n",
              searchMs[searchMs.size() / 2], searchMs.back(), searchMs.size(), results);
  pellan_free(context);

  const double reload = timeIndexing(folder, &context, &client, waiter);
  std::printf("start again over the stored index (nothing changed): %.2f s\n", reload);
  pellan_free(context);

  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
