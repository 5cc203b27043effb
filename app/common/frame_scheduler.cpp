#include "common/frame_scheduler.h"

#include <QQuickWindow>

namespace dorvane {

void FrameScheduler::afterTwoFrames(QObject* context, std::function<void()> callback) {
  afterFrame(context, [this, context, callback = std::move(callback)]() mutable {
    afterFrame(context, std::move(callback));
  });
}

void FrameCallbackQueue::add(QObject* context, std::function<void()> callback) {
  Q_ASSERT(context);
  pending_.push_back({context, std::move(callback)});
}

void FrameCallbackQueue::runDue() {
  std::vector<Pending> due;
  due.swap(pending_);
  for (Pending& entry : due) {
    if (entry.context) entry.callback();
  }
}

WindowFrameScheduler::WindowFrameScheduler(QQuickWindow* window, QObject* parent)
    : QObject(parent), window_(window) {
  // Queued: the threaded render loop presents frames on its own thread, and even on the GUI thread the
  // callbacks must not run inside the render pass they may change.
  connect(window, &QQuickWindow::frameSwapped, this, [this] { callbacks_.runDue(); }, Qt::QueuedConnection);
}

void WindowFrameScheduler::afterFrame(QObject* context, std::function<void()> callback) {
  callbacks_.add(context, std::move(callback));
  if (window_) window_->update();
}

}  // namespace dorvane
