#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QObject>

namespace dorvane {

// A timer made by a Clock. Fires timeout() once (single-shot) or every interval (periodic) until stopped.
// Starting an active timer restarts it. Destroying it stops it.
class AppTimer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual void start(std::chrono::milliseconds interval) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual void setSingleShot(bool singleShot) = 0;
  virtual bool isSingleShot() const = 0;

 signals:
  void timeout();
};

// Where the application reads the time and makes its timers. Every time limit and interval goes through a
// Clock handed in by the owner, so tests replace real time with a VirtualClock (app/testing).
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time (may jump when the user changes the system time).
  virtual QDateTime now() const = 0;
  // Monotonic time since an arbitrary start; use it for durations.
  virtual std::chrono::milliseconds steadyTime() const = 0;
  virtual std::unique_ptr<AppTimer> createTimer() = 0;

  // Calls `callback` once after `delay`, on `context`'s thread, unless `context` is destroyed first.
  void singleShot(std::chrono::milliseconds delay, QObject* context, std::function<void()> callback);
};

// The real clock: QDateTime, a steady clock and QTimer. Lives for the whole process.
Clock& systemClock();

}  // namespace dorvane
