#pragma once

// The recovery notice after a wake, a reactivation or a change of the screens: the window is redrawn every
// time, the message ("onSystemWake" or "onAppBecomeActive") is sent at most once a second. One timestamp serves
// every recovery message, so a wake followed at once by an activation sends only the wake.
#include <chrono>
#include <functional>
#include <optional>

#include <QString>

namespace dorvane {

class Clock;

class RecoveryDebounce {
 public:
  static constexpr std::chrono::milliseconds kInterval{1000};

  // `redraw`: repaints the window. `send`: sends the method to the application.
  RecoveryDebounce(Clock& clock, std::function<void()> redraw, std::function<void(const QString&)> send);

  // Returns whether the message was sent.
  bool notify(const QString& method);

 private:
  Clock& clock_;
  std::function<void()> redraw_;
  std::function<void(const QString&)> send_;
  // Steady time: a wake may move the wall clock, and a jump back would silence every notice until it caught up.
  std::optional<std::chrono::milliseconds> lastSentAt_;
};

}  // namespace dorvane
