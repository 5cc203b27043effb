/*
 * Backs the clock interface with QTimer, QDateTime and std::chrono::steady_clock. One-shot
 * callbacks rest on createTimer() alone, so they follow whichever Clock they are called on.
 */
#include "common/clock.h"

#include <QTimer>

namespace dorvane {
namespace {

class SystemTimer final : public AppTimer {
 public:
  SystemTimer() {
    // The default coarse type may be off by 5% of the interval: 500 ms on 10 s.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &AppTimer::timeout);
  }

  void start(std::chrono::milliseconds interval) override { timer_.start(interval); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }
  bool isSingleShot() const override { return timer_.isSingleShot(); }

 private:
  QTimer timer_;
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  std::chrono::milliseconds steadyTime() const override {
    // Drops the fraction: 1999 microseconds read as 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<SystemTimer>(); }
};

}  // namespace

void Clock::singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback) {
  // The timer is parented to the context, so it dies with it and never fires into a destroyed object.
  AppTimer* timer = createTimer().release();
  // Parent and child must share a thread, so call this on the context's thread.
  timer->setParent(context);
  timer->setSingleShot(true);
  QObject::connect(timer, &AppTimer::timeout, context, [timer, callback = std::move(callback)] {
    // Deferred, as the timer is still emitting timeout() and its deletion would destroy this
    // running lambda.
    timer->deleteLater();
    callback();
  });
  timer->start(delay);
}

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace dorvane
