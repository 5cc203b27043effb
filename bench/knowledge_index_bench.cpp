// The knowledge-index library through its C interface, in four cases:
//   corpus        a working folder of 2,000 mixed Chinese and Latin text files (about 20 MB): the first full
//                 indexing (start to the first "ready" status with every file indexed), the start again over the
//                 stored index with nothing changed, and the median time of a set of searches;
//   deep-siblings a folder 25,000 deep with an empty sibling at each level (50,000 empty folders, 6 small files);
//   deep-chain    a chain of folders 10,000 deep with one 20-byte text file a level;
//   many-folders  a folder of 200,000 empty folders.
// The folder cases are indexed twice (a start, then a start again in a new context over what the first stored),
// each with the time to "ready", the descriptors the process held at most meanwhile, the resident memory it
// added, the inotify watches it holds and whether another program can still add one.
// Arguments naming cases run those; no case named runs all (other arguments are ignored). The library keeps its
// own files below a scratch home made for the run.
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legal_corpus.h"
#include "pellan_c.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kIgnored = R"([".git", ".pellan", ".cache", "build", "node_modules"])";

struct ReadyWaiter {
  std::mutex mutex;
  std::condition_variable changed;
  void* context = nullptr;
  int64_t wantedFiles = -1;  // any count when negative
  bool ready = false;
  int64_t indexedFiles = 0;
  int64_t failedFiles = 0;

  static void deliver(PellanEventNative* event, void* self) {
    auto* waiter = static_cast<ReadyWaiter*>(self);
    const nlohmann::json payload = nlohmann::json::parse(event->payload, nullptr, false);
    if (payload.is_object() && payload.value("reason", "") == "ready") {
      const int64_t indexed = payload.value("indexedFileCount", int64_t{0});
      if (waiter->wantedFiles < 0 || indexed == waiter->wantedFiles) {
        std::lock_guard lock(waiter->mutex);
        waiter->ready = true;
        waiter->indexedFiles = indexed;
        waiter->failedFiles = payload.value("failedFileCount", int64_t{0});
        waiter->changed.notify_all();
      }
    }
    pellan_free_event(waiter->context, event);
  }
};

// One started client in a context of its own.
struct StartedClient {
  void* context = nullptr;
  std::string id;
  double seconds = 0;
};

StartedClient startAndWait(const fs::path& folder, ReadyWaiter& waiter) {
  StartedClient started;
  started.context = pellan_init("bench", "{}", "{}", "{}");
  waiter.context = started.context;
  waiter.ready = false;
  pellan_set_event_handler(started.context, &ReadyWaiter::deliver, &waiter);
  char* id = nullptr;
  pellan_client_create(started.context, folder.c_str(), kIgnored, &id);
  started.id = id ? id : "";
  pellan_free_string(id);
  const auto start = Clock::now();
  if (pellan_client_start(started.context, started.id.c_str()) != PELLAN_OK) {
    std::fprintf(stderr, "the client did not start: %s\n", pellan_get_last_error(started.context));
    std::exit(1);
  }
  std::unique_lock lock(waiter.mutex);
  if (!waiter.changed.wait_for(lock, std::chrono::minutes(10), [&] { return waiter.ready; })) {
    std::fprintf(stderr, "indexing did not end within 10 minutes\n");
    std::exit(1);
  }
  started.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return started;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

long openDescriptors() {
  long count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(fds);
  return count - 1;  // the listing's own
}

// The inotify watches the process holds, over all its inotify instances.
long inotifyWatches() {
  long watches = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("inotify wd:", 0) == 0) ++watches;
    }
  }
  return watches;
}

// Whether another inotify user (another program of the user) can still add a watch.
std::string anotherWatchProbe(const fs::path& folder) {
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0) return std::string("no inotify instance: ") + std::strerror(errno);
  const int wd = ::inotify_add_watch(fd, folder.c_str(), IN_CREATE);
  const std::string answer = wd >= 0 ? "yes" : std::string("no (") + std::strerror(errno) + ")";
  ::close(fd);
  return answer;
}

// The descriptors held at most while it runs, sampled every millisecond.
class DescriptorSampler {
 public:
  DescriptorSampler() : thread_([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), openDescriptors());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  ~DescriptorSampler() { stop(); }
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

size_t linesIn(const fs::path& file, std::string* first) {
  std::ifstream in(file);
  size_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    if (lines == 0 && first) *first = line.size() > 160 ? line.substr(0, 160) + "..." : line;
  }
  return lines;
}

// Starts the folder twice, each time in a new context, and prints the figures of each start.
void indexTwice(const fs::path& folder, const fs::path& warnings, const fs::path& probeFolder) {
  for (const char* run : {"first start", "start again"}) {
    fs::remove(warnings);
    ReadyWaiter waiter;
    resetPeakMemory();
    const long rssBefore = statusKb("VmRSS");
    const long fdsBefore = openDescriptors();
    DescriptorSampler sampler;
    StartedClient client = startAndWait(folder, waiter);
    const long fdsPeak = sampler.stop();
    const long rssAfter = statusKb("VmRSS");
    const long rssPeak = statusKb("VmHWM");
    const long watches = inotifyWatches();
    const std::string another = anotherWatchProbe(probeFolder);
    std::error_code ec;
    const uintmax_t stored = fs::file_size(folder / ".pellan/index.dat", ec);
    std::printf("  %s: ready in %.2f s; %lld files indexed, %lld failed; descriptors %ld at most (%ld before); "
                "RSS %+.0f MB (peak %+.0f MB); %ld inotify watches, another program can add one: %s; "
                "index.dat %.1f MB\n",
                run, client.seconds, static_cast<long long>(waiter.indexedFiles),
                static_cast<long long>(waiter.failedFiles), fdsPeak, fdsBefore, (rssAfter - rssBefore) / 1024.0,
                (rssPeak - rssBefore) / 1024.0, watches, another.c_str(), ec ? 0.0 : stored / 1e6);
    std::string first;
    const size_t lines = linesIn(warnings, &first);
    if (lines) std::printf("    %zu warning lines, the first: %s\n", lines, first.c_str());
    pellan_free(client.context);
  }
}

// A folder below the scratch folder that may be deeper than any path can name, made and removed through
// descriptors (and rm, which walks any depth).
class Tree {
 public:
  explicit Tree(fs::path path) : path_(std::move(path)) { fs::create_directories(path_); }
  ~Tree() { std::system(("rm -rf '" + path_.string() + "'").c_str()); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeAt(int folderFd, const char* name, const std::string& text) {
  const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
  ::close(fd);
}

// `levels` folders "d" one in the other; `atLevel` adds what a level holds besides the next one.
void makeChain(const fs::path& root, int levels, const std::function<void(int folderFd, int level)>& atLevel) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    atLevel(fd, level);
    if (level + 1 == levels) break;
    ::mkdirat(fd, "d", 0700);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
}

void corpusCase(const fs::path& scratch) {
  const fs::path folder = scratch / "corpus";
  const uintmax_t totalBytes = dorvane::bench::writeLegalCorpus(folder);
  std::printf("corpus: %d files, %.1f MB\n", dorvane::bench::kLegalCorpusFileCount, totalBytes / 1e6);

  ReadyWaiter waiter;
  waiter.wantedFiles = dorvane::bench::kLegalCorpusFileCount;
  StartedClient client = startAndWait(folder, waiter);
  std::printf("  full indexing (start to ready): %.2f s\n", client.seconds);

  const std::vector<std::string> queries = dorvane::bench::legalCorpusQueries();
  std::vector<double> searchMs;
  size_t results = 0;
  for (int round = 0; round < 5; ++round) {
    for (const std::string& query : queries) {
      char* answer = nullptr;
      const auto start = Clock::now();
      pellan_search(client.context, client.id.c_str(), query.c_str(),
                    R"({"limit": 10, "filters": {"pathPrefix": ""}})", &answer);
      searchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      results += nlohmann::json::parse(answer)["results"].size();
      pellan_free_string(answer);
    }
  }
  std::sort(searchMs.begin(), searchMs.end());
  std::printf("  search: median %.2f ms, slowest %.2f ms over %zu searches (%zu results)\n",
              searchMs[searchMs.size() / 2], searchMs.back(), searchMs.size(), results);
  pellan_free(client.context);

  ReadyWaiter again;
  again.wantedFiles = dorvane::bench::kLegalCorpusFileCount;
  client = startAndWait(folder, again);
  std::printf("  start again over the stored index (nothing changed): %.2f s\n", client.seconds);
  pellan_free(client.context);
  fs::remove_all(folder);
}

void deepSiblingsCase(const fs::path& scratch, const fs::path& warnings) {
  constexpr int kLevels = 25000;
  const std::set<int> withFile = {0, 1, 10, 100, 1000, kLevels - 1};
  Tree tree(scratch / "deep-siblings");
  const auto start = Clock::now();
  makeChain(tree.path(), kLevels, [&](int fd, int level) {
    ::mkdirat(fd, "e", 0700);
    if (withFile.count(level)) writeAt(fd, "note.txt", "level " + std::to_string(level) + " note\n");
  });
  std::printf("deep-siblings: %d levels, an empty sibling at each, %zu small files (made in %.1f s)\n", kLevels,
              withFile.size(), std::chrono::duration<double>(Clock::now() - start).count());
  indexTwice(tree.path(), warnings, scratch);
}

void deepChainCase(const fs::path& scratch, const fs::path& warnings) {
  constexpr int kLevels = 10000;
  Tree tree(scratch / "deep-chain");
  makeChain(tree.path(), kLevels, [](int fd, int) { writeAt(fd, "f.txt", "chain level text 20\n"); });
  std::printf("deep-chain: %d levels, one 20-byte file each\n", kLevels);
  indexTwice(tree.path(), warnings, scratch);
}

void manyFoldersCase(const fs::path& scratch, const fs::path& warnings) {
  constexpr int kFolders = 200000;
  Tree tree(scratch / "many-folders");
  const int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char name[32];
  for (int i = 0; i < kFolders; ++i) {
    std::snprintf(name, sizeof name, "f%06d", i);
    ::mkdirat(fd, name, 0700);
  }
  writeAt(fd, "note.txt", "one note among the folders\n");
  ::close(fd);
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
  std::printf("many-folders: %d empty folders and one file (max_user_watches %ld)\n", kFolders, limit);
  indexTwice(tree.path(), warnings, scratch);
}

}  // namespace

int main(int argc, char** argv) {
  const std::set<std::string> known = {"corpus", "deep-siblings", "deep-chain", "many-folders"};
  std::set<std::string> chosen;
  for (int i = 1; i < argc; ++i) {
    if (known.count(argv[i])) chosen.insert(argv[i]);
  }
  if (chosen.empty()) chosen = known;

  const fs::path scratch = fs::temp_directory_path() / ("knowledge-index-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "home");
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  const fs::path warnings = scratch / "warnings.log";
  ::setenv("PELLAN_STANDIN_WARNING_LOG", warnings.c_str(), 1);

  if (chosen.count("corpus")) corpusCase(scratch);
  if (chosen.count("deep-siblings")) deepSiblingsCase(scratch, warnings);
  if (chosen.count("deep-chain")) deepChainCase(scratch, warnings);
  if (chosen.count("many-folders")) manyFoldersCase(scratch, warnings);

  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
