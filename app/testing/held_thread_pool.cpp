/*
 * Blocks the global pool's only allowed thread on a semaphore until release() or destruction.
 */
#include "testing/held_thread_pool.h"

#include <QThreadPool>

namespace dorvane::testing {

HeldThreadPool::HeldThreadPool() {
  QThreadPool* pool = QThreadPool::globalInstance();
  // Lets earlier work finish first, so the blocking task gets the thread.
  pool->waitForDone(30000);
  threads_ = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  pool->start([this] {
    taken_.release();
    gate_.acquire();
  });
  taken_.acquire();
}

HeldThreadPool::~HeldThreadPool() {
  release();
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->waitForDone(30000);
  pool->setMaxThreadCount(threads_);
}

void HeldThreadPool::release() {
  // The destructor calls this again, and that must not add a second permit.
  if (released_) return;
  released_ = true;
  gate_.release();
}

}  // namespace dorvane::testing
