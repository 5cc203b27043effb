#include "common/freed_memory.h"

#include <atomic>

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dorvane {
namespace {

struct ReleasePool : QThreadPool {
  ReleasePool() { setMaxThreadCount(1); }
};

ReleasePool& releasePool() {
  static ReleasePool pool;
  return pool;
}

// Runs asked for and not begun: a run already waiting covers every later ask.
std::atomic<bool> waiting{false};

}  // namespace

void releaseFreedMemory() {
  if (waiting.exchange(true)) return;
  releasePool().start([] {
    waiting = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

void limitAllocatorHeaps() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace dorvane
