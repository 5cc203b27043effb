// The local MCP server while local processes flood it with connections that have no access: each flooder (a
// process of its own) connects as fast as it can, sends a head without the token that declares a 100 MB body it
// never sends, and keeps the connection, closing its oldest beyond 2,000. Meanwhile the token holder sends one
// "ping" after another, each on a connection of its own, as the engine does.
// Prints, without and with the flood: the token holder's requests a second and their latency (median, 99th
// percentile, worst), requests that failed, the most descriptors the program held (/proc/self/fd, sampled every
// 5 ms) and the share of a core the server's busiest thread took (its accepting thread under a flood).
// Arguments: [flooders (3)] [seconds measured in each phase (10)].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/app_logger.h"
#include "cases/mcp/mcp_service.h"
#include "testing/fake_engine_client.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr size_t kKeptByEachFlooder = 2000;
constexpr std::chrono::seconds kFloodRampUp{1};

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A flooder: waits for the port on `portPipe`, then floods it until it is killed (or the benchmark ends), counting
// its connections in `connections` (shared with the benchmark).
[[noreturn]] void flood(int portPipe, std::atomic<uint64_t>* connections) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  raiseDescriptorLimit();
  int port = 0;
  if (::read(portPipe, &port, sizeof port) != sizeof port) ::_exit(0);
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::deque<int> kept;
  for (;;) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      if (kept.empty()) ::_exit(1);
      ::close(kept.front());
      kept.pop_front();
      continue;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(socket);
      continue;
    }
    (void)::send(socket, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    connections->fetch_add(1, std::memory_order_relaxed);
    kept.push_back(socket);
    if (kept.size() > kKeptByEachFlooder) {
      ::close(kept.front());
      kept.pop_front();
    }
  }
}

// The processor time (in clock ticks) each thread of this process has taken so far.
std::map<std::string, long> threadTicks() {
  std::map<std::string, long> ticks;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream stat("/proc/self/task/" + task.toStdString() + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) continue;
    // The fields after the name, from the state (field 3) on: user time is field 14, system time field 15.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
      if (index == 14) user = std::stol(field);
      if (index == 15) system = std::stol(field);
    }
    ticks[task.toStdString()] = user + system;
  }
  return ticks;
}

size_t openDescriptors() {
  return static_cast<size_t>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size());
}

struct Phase {
  std::vector<double> latenciesMs;
  int failed = 0;
  double seconds = 0;
  size_t mostDescriptors = 0;
  // The busiest server thread's share of a core (the token holder's and the sampler's threads left out).
  double busiestThread = 0;
};

// The token holder's pings for `length`, with the descriptors sampled meanwhile.
Phase measure(int port, const std::string& token, std::chrono::seconds length) {
  Phase phase;
  std::atomic<bool> measuring{true};
  std::atomic<size_t> most{0};
  std::atomic<long> samplerThread{0};
  std::thread sampler([&] {
    samplerThread = ::syscall(SYS_gettid);
    while (measuring) {
      most = std::max(most.load(), openDescriptors());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::map<std::string, long> ticksBefore = threadTicks();
  const Steady::time_point start = Steady::now();
  while (Steady::now() - start < length) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30, 0);
    client.set_read_timeout(30, 0);
    const Steady::time_point sent = Steady::now();
    auto result = client.Post("/mcp", httplib::Headers{{"Authorization", "Bearer " + token}},
                              R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - sent).count();
    if (result && result->status == 200) {
      phase.latenciesMs.push_back(ms);
    } else {
      ++phase.failed;
    }
  }
  phase.seconds = std::chrono::duration<double>(Steady::now() - start).count();
  const std::map<std::string, long> ticksAfter = threadTicks();
  const std::set<std::string> measuringThreads{std::to_string(::syscall(SYS_gettid)),
                                               std::to_string(samplerThread.load())};
  long busiest = 0;
  for (const auto& [thread, ticks] : ticksAfter) {
    if (measuringThreads.count(thread) != 0) continue;
    const auto before = ticksBefore.find(thread);
    busiest = std::max(busiest, ticks - (before == ticksBefore.end() ? 0 : before->second));
  }
  phase.busiestThread = static_cast<double>(busiest) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / phase.seconds;
  measuring = false;
  sampler.join();
  phase.mostDescriptors = most;
  return phase;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::max(1.0, std::ceil(fraction * static_cast<double>(values.size()))));
  return values[std::min(rank, values.size()) - 1];
}

void report(const char* name, const Phase& phase) {
  std::printf(
      "%-13s %8.1f req/s  median %7.2f ms  p99 %8.2f ms  worst %8.2f ms  failed %d  descriptors %zu  busiest server "
      "thread %3.0f %%\n",
      name, static_cast<double>(phase.latenciesMs.size()) / phase.seconds, percentile(phase.latenciesMs, 0.5),
      percentile(phase.latenciesMs, 0.99), percentile(phase.latenciesMs, 1.0), phase.failed, phase.mostDescriptors,
      phase.busiestThread * 100);
}

}  // namespace

int main(int argc, char** argv) {
  const int flooders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::chrono::seconds length(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);

  // The flooders are forked before any thread exists; each waits for the port.
  int portPipe[2] = {-1, -1};
  if (::pipe(portPipe) != 0) return 1;
  void* shared = ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* connections = new (shared) std::atomic<uint64_t>(0);
  std::vector<pid_t> children;
  for (int i = 0; i < flooders; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(portPipe[1]);
      flood(portPipe[0], connections);
    }
    if (child > 0) children.push_back(child);
  }
  ::close(portPipe[0]);

  QCoreApplication app(argc, argv);
  dorvane::AppLogger::configure({.console = [](const QString&) {}, .writeFile = false});
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  dorvane::testing::FakeEngineClient engine;
  dorvane::McpService service(engine, {});
  const int port = QUrl(service.start()).port();
  const std::string token = service.authToken().toStdString();
  std::printf("local MCP server: %d flooders, %lld s a phase, descriptor limit %llu\n", flooders,
              static_cast<long long>(length.count()), static_cast<unsigned long long>(limit.rlim_cur));

  report("without flood", measure(port, token, length));
  for (size_t i = 0; i < children.size(); ++i) (void)::write(portPipe[1], &port, sizeof port);
  std::this_thread::sleep_for(kFloodRampUp);
  const uint64_t before = connections->load();
  const Phase flooded = measure(port, token, length);
  report("flood", flooded);
  std::printf("the flooders opened %.0f connections a second\n",
              static_cast<double>(connections->load() - before) / flooded.seconds);

  for (const pid_t child : children) ::kill(child, SIGKILL);
  for (const pid_t child : children) ::waitpid(child, nullptr, 0);
  ::close(portPipe[1]);
  return 0;
}
