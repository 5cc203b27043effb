// Starting a child program (/bin/true, started, waited for and reaped) from an engine process whose resident
// memory is small, 256 MiB and 1 GiB of written pages (4 KiB pages, no huge pages). Reported: the time per start
// (the iteration time), and "faults_per_page": the page faults the engine takes per page when it writes its
// memory again after a start. Goal: the start time does not grow with the resident memory, and no faults.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "base/child_process.h"

namespace {

using namespace std::chrono_literals;

// `mib` MiB of anonymous memory, every page written once.
class ResidentRegion {
 public:
  explicit ResidentRegion(std::size_t mib) : size_(mib << 20), page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    if (size_ == 0) return;
    void* region = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
      size_ = 0;
      return;
    }
    madvise(region, size_, MADV_NOHUGEPAGE);
    bytes_ = static_cast<volatile char*>(region);
    Write(1);
  }
  ~ResidentRegion() {
    if (bytes_ != nullptr) munmap(const_cast<char*>(bytes_), size_);
  }
  ResidentRegion(const ResidentRegion&) = delete;
  ResidentRegion& operator=(const ResidentRegion&) = delete;

  bool ok(std::size_t mib) const { return size_ == (mib << 20); }
  std::size_t pages() const { return size_ / page_; }
  void Write(char value) {
    for (std::size_t offset = 0; offset < size_; offset += page_) bytes_[offset] = value;
  }

 private:
  std::size_t size_;
  std::size_t page_;
  volatile char* bytes_ = nullptr;
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

bool StartAndReap(const borvik::ChildProcessOptions& options) {
  borvik::ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) return false;
  int exit_code = 0;
  child.WaitExited(5s, &exit_code);
  child.Reap();
  return exit_code == 0;
}

void BM_ChildStart(benchmark::State& state) {
  borvik::ChildProcessOptions options;
  options.argv = {"/bin/true"};
  // The process's first start also starts the process watchdog (process_scope.h), once: out of the timed starts.
  StartAndReap(options);
  const auto mib = static_cast<std::size_t>(state.range(0));
  ResidentRegion region(mib);
  if (!region.ok(mib)) {
    state.SkipWithError("could not map the resident region");
    return;
  }
  for (auto _ : state) {
    if (!StartAndReap(options)) {
      state.SkipWithError("the child did not start");
      return;
    }
  }
  if (region.pages() > 0) {
    StartAndReap(options);
    const long before = MinorFaults();
    region.Write(2);
    state.counters["faults_per_page"] = static_cast<double>(MinorFaults() - before) / region.pages();
  }
}
BENCHMARK(BM_ChildStart)->Arg(0)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
