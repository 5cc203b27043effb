#pragma once

// Holds Qt's global thread pool for a test: while it is held, work handed to the pool waits, so a test can see
// what the GUI thread shows before that work is done, and what it shows after release().
//
//   HeldThreadPool pool;
//   RunningTask<…> loading(…);            // hands its work to the pool
//   testing::processEvents();
//   EXPECT_FALSE(loading.finished());
//   pool.release();
#include <QSemaphore>

namespace dorvane::testing {

class HeldThreadPool {
 public:
  // Returns once the pool's only thread is taken.
  HeldThreadPool();
  // Releases the pool, waits for what it runs and gives it back its threads.
  ~HeldThreadPool();
  HeldThreadPool(const HeldThreadPool&) = delete;
  HeldThreadPool& operator=(const HeldThreadPool&) = delete;

  void release();

 private:
  int threads_ = 0;
  bool released_ = false;
  QSemaphore taken_;
  QSemaphore gate_;
};

}  // namespace dorvane::testing
