#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace dorvane {

// Runs work after a frame has been drawn, when the layout of that frame can be read. Each callback is bound
// to a context object and is dropped when the context is destroyed before its frame.
class FrameScheduler {
 public:
  virtual ~FrameScheduler() = default;

  // Calls `callback` once, after the next frame has been presented. Asking also requests that frame, so a
  // callback never waits for a frame nobody asked for. `context` must not be null.
  virtual void afterFrame(QObject* context, std::function<void()> callback) = 0;

  // Calls `callback` after the frame that follows the next one.
  void afterTwoFrames(QObject* context, std::function<void()> callback);
};

// The callbacks waiting for the next frame. Shared by the schedulers so both run them the same way.
class FrameCallbackQueue {
 public:
  void add(QObject* context, std::function<void()> callback);
  // Runs the callbacks added so far whose context still lives, in the order they were added; callbacks
  // added while these run wait for the next call.
  void runDue();
  // Waiting callbacks, including those whose context is gone.
  int size() const { return static_cast<int>(pending_.size()); }

 private:
  struct Pending {
    QPointer<QObject> context;
    std::function<void()> callback;
  };

  std::vector<Pending> pending_;
};

// The scheduler of one window: frames are the window's presented frames (QQuickWindow::frameSwapped).
// A hidden or minimised window draws no frames, so its callbacks wait until it is shown again; callbacks of a
// destroyed window never run.
class WindowFrameScheduler final : public QObject, public FrameScheduler {
  Q_OBJECT

 public:
  explicit WindowFrameScheduler(QQuickWindow* window, QObject* parent = nullptr);

  void afterFrame(QObject* context, std::function<void()> callback) override;

 private:
  QPointer<QQuickWindow> window_;
  FrameCallbackQueue callbacks_;
};

}  // namespace dorvane
