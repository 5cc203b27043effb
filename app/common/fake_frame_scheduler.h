#pragma once

#include "common/frame_scheduler.h"

namespace dorvane {

// A FrameScheduler for tests: nothing is drawn; the test presents frames itself, and each presented frame
// runs, synchronously, the callbacks that were waiting for it.
class FakeFrameScheduler final : public FrameScheduler {
 public:
  void afterFrame(QObject* context, std::function<void()> callback) override {
    callbacks_.add(context, std::move(callback));
  }

  // Presents one frame: runs the callbacks asked for before it whose context still lives, in the order they
  // were asked for. Callbacks asked for meanwhile wait for the next frame.
  void presentFrame() { callbacks_.runDue(); }
  void presentFrames(int count) {
    for (int i = 0; i < count; ++i) presentFrame();
  }

  // Callbacks waiting for a frame (a frame is wanted when this is above 0).
  int pendingCount() const { return callbacks_.size(); }

 private:
  FrameCallbackQueue callbacks_;
};

}  // namespace dorvane
