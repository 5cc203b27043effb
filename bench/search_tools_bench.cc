// Grep and Glob through their tool handlers against raw ripgrep with the same arguments, on one generated tree
// of 50,000 files. The tool may cost at most 1.2 times what ripgrep costs on its own; the run fails otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/glob_tool.h"
#include "tools/grep_tool.h"
#include "tools/ripgrep_runner.h"
#include "tools/tool_registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace file_tool = borvik::file_tool;
using borvik::ToolRegistry;

struct Medians {
  double raw_ms = 0;
  double raw_session_ms = 0;
  double tool_ms = 0;
};

std::map<std::string, Medians>& Results() {
  static std::map<std::string, Medians> results;
  return results;
}

constexpr int kDirectories = 500;
constexpr int kFilesPerDirectory = 100;
constexpr double kAllowedRatio = 1.2;

// The generated tree, made on first use and removed at exit.
class SearchTree {
 public:
  static const SearchTree& Get() {
    static const SearchTree tree;
    return tree;
  }
  const fs::path& root() const { return root_; }
  ~SearchTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  SearchTree() {
    std::string templ = (fs::temp_directory_path() / "borvik-search-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    const std::string filler =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.\n";
    for (int d = 0; d < kDirectories; ++d) {
      const fs::path dir = root_ / ("area" + std::to_string(d % 20)) / ("case" + std::to_string(d));
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerDirectory; ++f) {
        const int n = d * kFilesPerDirectory + f;
        std::ofstream out(dir / ("doc" + std::to_string(f) + (n % 4 == 0 ? ".md" : ".txt")));
        for (int line = 0; line < 8; ++line) {
          out << (line == 5 && n % 10 == 0 ? "the contract names the needle clause here\n" : filler);
        }
      }
    }
  }
  fs::path root_;
};

// Runs argv in `dir` and reads its output to the end: the least any caller of ripgrep has to pay. With
// `own_session` ripgrep starts as the tool starts it, in a session of its own with input from /dev/null; where
// the scheduler groups processes by session (autogroup), that placement alone changes its share of a busy
// machine, which is no cost of the tool.
std::size_t RunRaw(const std::vector<std::string>& args, const fs::path& dir, bool own_session) {
  std::vector<std::string> storage = {file_tool::ResolveRipgrepExecutable()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_session) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[1]);
  if (rc != 0) throw std::runtime_error("spawn failed");
  std::size_t total = 0;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return total;
}

ToolRegistry::ToolContext Context() {
  ToolRegistry::ToolContext context;
  context.working_dir = SearchTree::Get().root().string();
  return context;
}

std::vector<std::string> GrepArgs(const std::vector<std::string>& mode_args, const std::string& pattern) {
  std::vector<std::string> args = {"--hidden",      "--max-columns",    "500", "--color=never", "--no-heading",
                                   "--no-messages", "--path-separator", "/"};
  for (const char* dir : {".git", ".svn", ".hg", ".bzr", ".jj", ".sl"}) {
    args.push_back("--glob");
    args.push_back(std::string("!") + dir);
  }
  args.insert(args.end(), mode_args.begin(), mode_args.end());
  args.insert(args.end(), {"-e", pattern, "--", "."});
  return args;
}

std::vector<std::string> GlobArgs(const std::string& glob) {
  return {"--files",          "--glob", glob, "--sort=modified", "--no-ignore", "--hidden", "--no-messages",
          "--path-separator", "/",      "."};
}

// Times raw ripgrep (in the caller's session and in one of its own) and the tool, rotating their order in every
// iteration so that all three meet the same cache and the same background load. The medians and the ratios
// become counters; the gate compares the tool with ripgrep started the same way.
void Compare(benchmark::State& state, const std::string& name, const std::vector<std::string>& args,
             const std::function<void()>& tool) {
  using Clock = std::chrono::steady_clock;
  const fs::path& root = SearchTree::Get().root();
  const std::function<void()> work[3] = {[&] { benchmark::DoNotOptimize(RunRaw(args, root, false)); },
                                         [&] { benchmark::DoNotOptimize(RunRaw(args, root, true)); }, tool};
  std::vector<double> times[3];
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int which = (first + k) % 3;
      const auto start = Clock::now();
      work[which]();
      times[which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    first = (first + 1) % 3;
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
  };
  const Medians result{median(times[0]), median(times[1]), median(times[2])};
  state.counters["raw_ms"] = result.raw_ms;
  state.counters["raw_session_ms"] = result.raw_session_ms;
  state.counters["tool_ms"] = result.tool_ms;
  state.counters["ratio"] = result.tool_ms / result.raw_session_ms;
  Results()[name] = result;
}

void BM_GrepFilesWithMatches(benchmark::State& state) {
  const auto context = Context();
  const nlohmann::json arguments = {{"pattern", "needle"}, {"head_limit", 0}};
  const auto args = GrepArgs({"--files-with-matches"}, "needle");
  Compare(state, "Grep files_with_matches", args,
          [&] { benchmark::DoNotOptimize(borvik::RunGrep(context, arguments)); });
}

void BM_GrepContent(benchmark::State& state) {
  const auto context = Context();
  const nlohmann::json arguments = {{"pattern", "needle"}, {"output_mode", "content"}, {"head_limit", 0}};
  const auto args = GrepArgs({"--with-filename", "-n"}, "needle");
  Compare(state, "Grep content", args, [&] { benchmark::DoNotOptimize(borvik::RunGrep(context, arguments)); });
}

void BM_Glob(benchmark::State& state) {
  const auto context = Context();
  const nlohmann::json arguments = {{"pattern", "**/*.md"}};
  const auto args = GlobArgs("**/*.md");
  Compare(state, "Glob", args, [&] { benchmark::DoNotOptimize(borvik::RunGlobTool(context, arguments)); });
}

BENCHMARK(BM_GrepFilesWithMatches)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_GrepContent)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_Glob)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SearchTree::Get();
  benchmark::RunSpecifiedBenchmarks();
  bool ok = true;
  for (const auto& [name, result] : Results()) {
    const double ratio = result.tool_ms / result.raw_session_ms;
    std::printf(
        "%-24s tool %7.2f ms | raw rg, own session %7.2f ms: ratio %.3f (limit %.1f) | raw rg, caller's "
        "session %7.2f ms: ratio %.3f\n",
        name.c_str(), result.tool_ms, result.raw_session_ms, ratio, kAllowedRatio, result.raw_ms,
        result.tool_ms / result.raw_ms);
    if (ratio > kAllowedRatio) ok = false;
  }
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
