#include "timeline/flickable_auto_scroll.h"

#include <QQuickWindow>

#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/flickable_scroll_port.h"

namespace dorvane {

FlickableAutoScroll::FlickableAutoScroll(QObject* parent)
    : QObject(parent), port_(std::make_unique<FlickableScrollPort>()) {
  // Content that grows does not move the view, so whether the reader follows is decided at their own scrolls
  // and kept until the next one: a view left at the end follows however much is added at once, also while its
  // own movement towards the end is under way (the steps of that movement are not the reader's).
  connect(port_.get(), &FlickableScrollPort::scrolled, this, [this] {
    if (port_->isMoving()) return;
    ensureController();
    if (controller_) controller_->handleScrollChanged();
  });
}

FlickableAutoScroll::~FlickableAutoScroll() {
  if (controller_) controller_->dispose();
}

void FlickableAutoScroll::setFlickable(QQuickItem* flickable) {
  if (flickable == flickable_) return;
  flickable_ = flickable;
  port_->attach(flickable);
  emit flickableChanged();
}

void FlickableAutoScroll::ensureController() {
  if (controller_ || !flickable_ || !flickable_->window()) return;
  frames_ = std::make_unique<WindowFrameScheduler>(flickable_->window());
  controller_ = std::make_unique<AutoScrollController>(*port_, *frames_, systemClock());
}

void FlickableAutoScroll::scrollToBottom() {
  ensureController();
  if (controller_) controller_->scrollToBottom();
}

}  // namespace dorvane
