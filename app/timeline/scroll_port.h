#pragma once

// What the timeline's scroll controllers need of a scroll view. The QML timeline adapts its ListView to it;
// tests use a fake.
#include <chrono>

namespace dorvane {

class ScrollPort {
 public:
  virtual ~ScrollPort() = default;
  // False while the view has no laid-out position (not yet shown).
  virtual bool hasPosition() const = 0;
  virtual double offset() const = 0;
  virtual double maxExtent() const = 0;
  virtual double viewportHeight() const = 0;
  // Animated with an ease-out cubic curve; a zero duration jumps.
  virtual void animateTo(double offset, std::chrono::milliseconds duration) = 0;
};

}  // namespace dorvane
