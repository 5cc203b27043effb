#pragma once

// What the timeline's scroll controllers need of a scroll view. FlickableScrollPort adapts the timeline's
// ListView to it; tests use a fake.
#include <chrono>
#include <functional>

namespace dorvane {

class ScrollPort {
 public:
  virtual ~ScrollPort() = default;
  // False while the view has no laid-out position (not yet shown).
  virtual bool hasPosition() const = 0;
  // From 0 (the top of the content) to maxExtent().
  virtual double offset() const = 0;
  virtual double maxExtent() const = 0;
  virtual double viewportHeight() const = 0;
  // One of its own movements (animateTo) is under way.
  virtual bool isMoving() const { return false; }
  // Animated with an ease-out cubic curve; a zero duration jumps. `finished` (may be empty) runs once when the
  // movement ends, also when another movement or the reader cuts it short.
  virtual void animateTo(double offset, std::chrono::milliseconds duration, std::function<void()> finished) = 0;
  void animateTo(double offset, std::chrono::milliseconds duration) { animateTo(offset, duration, {}); }
  // Keeps the rows below where the view stands built, however far a change of the rows above pushes them: a list
  // view lets go of the rows it pushes out of its reach and then only estimates where its end is, from the heights
  // of the rows it kept. Meant for a view that rests at its end (where no row below is left to build): a movement
  // of the port's own to anywhere but the end, and one of the reader's, end it.
  virtual void keepRowsBelow(bool keep) { (void)keep; }
  // Lays the view out now, so that its extent takes in rows that came since the last frame (it would at the next).
  virtual void layOut() {}
};

}  // namespace dorvane
