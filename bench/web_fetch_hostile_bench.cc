// WebFetch against local pages whose answer never ends before its body, at the full speed of the loopback
// connection: a header line that never ends, header lines without end, a chunk's size line whose extension never
// ends, and two fetches of an endless header line at once. Reported for each: how the fetch ended, after how long,
// what the peer sent meanwhile and the resident memory the process gained at its peak. The run fails when a fetch
// ends without an error or its peak gain reaches 100 MB.
//
//   web_fetch_hostile_bench [total time-out of a fetch in seconds, 60 by default]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/endless_response.h"
#include "tools/web_fetch_tool.h"

namespace {

using borvik::FetchHostCheck;
using borvik::WebFetchOptions;
using borvik::testing::EndlessResponse;

constexpr long kMaxPeakGainBytes = 100L * 1024 * 1024;

// A "VmHWM" or "VmRSS" figure of this process, in bytes.
long StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1) * 1024;
  }
  return -1;
}

// Makes the peak resident figure start again from what is resident now.
void ResetPeak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t wrote = ::write(fd, "5", 1);
  ::close(fd);
}

std::string Fetch(int port, std::chrono::seconds total) {
  WebFetchOptions options;
  options.guard = [](const std::string&) { return FetchHostCheck{FetchHostCheck::Verdict::kAllowed, {"127.0.0.1"}}; };
  options.total_timeout = total;
  try {
    borvik::RunWebFetch({}, {{"url", "http://hostile.test:" + std::to_string(port) + "/"}}, options);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds total(argc > 1 ? std::atoi(argv[1]) : 60);
  struct Case {
    const char* name;
    EndlessResponse::Shape shape;
    int fetches;
  };
  const Case cases[] = {
      {"an endless header line", EndlessResponse::Shape::kHeaderLine, 1},
      {"endless header lines", EndlessResponse::Shape::kHeaderLines, 1},
      {"an endless chunk extension", EndlessResponse::Shape::kChunkExtension, 1},
      {"two endless header lines at once", EndlessResponse::Shape::kHeaderLine, 2},
  };
  bool ok = true;
  for (const Case& c : cases) {
    EndlessResponse peer(c.shape);
    const long resident = StatusBytes("VmRSS");
    ResetPeak();
    std::vector<std::string> errors(c.fetches);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> fetches;
    for (int i = 0; i < c.fetches; ++i) fetches.emplace_back([&, i] { errors[i] = Fetch(peer.port(), total); });
    for (std::thread& fetch : fetches) fetch.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long gain = StatusBytes("VmHWM") - resident;
    std::printf("%-34s ended after %6.2f s, peer sent %8.1f MB, peak resident gain %8.1f MB: %s\n", c.name, seconds,
                static_cast<double>(peer.bytes_sent()) / 1e6, static_cast<double>(gain) / 1e6,
                errors[0].empty() ? "(no error)" : errors[0].substr(0, 120).c_str());
    for (const std::string& error : errors) ok = ok && !error.empty();
    ok = ok && gain < kMaxPeakGainBytes;
  }
  return ok ? 0 : 1;
}
