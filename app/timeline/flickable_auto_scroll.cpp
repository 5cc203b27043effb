#include "timeline/flickable_auto_scroll.h"

#include <algorithm>

#include <QQuickWindow>

#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "timeline/auto_scroll_controller.h"

namespace dorvane {

FlickableAutoScroll::FlickableAutoScroll(QObject* parent) : QObject(parent) {}

FlickableAutoScroll::~FlickableAutoScroll() {
  if (controller_) controller_->dispose();
}

void FlickableAutoScroll::setFlickable(QQuickItem* flickable) {
  if (flickable == flickable_) return;
  disconnect(scrolled_);
  flickable_ = flickable;
  // A Flickable's type is private to Qt Quick: its scroll signal is reached by name.
  if (flickable) scrolled_ = connect(flickable, SIGNAL(contentYChanged()), this, SLOT(onScrolled()));
  emit flickableChanged();
}

void FlickableAutoScroll::onScrolled() {
  // Content that grows does not move the view, so whether the reader follows is decided at their own scrolls
  // and kept until the next one; the animation towards the end is not one of them.
  if (animation_) return;
  ensureController();
  if (controller_) controller_->handleScrollChanged();
}

void FlickableAutoScroll::ensureController() {
  if (controller_ || !flickable_ || !flickable_->window()) return;
  frames_ = std::make_unique<WindowFrameScheduler>(flickable_->window());
  controller_ = std::make_unique<AutoScrollController>(*this, *frames_, systemClock());
}

void FlickableAutoScroll::scrollToBottom() {
  ensureController();
  if (controller_) controller_->scrollToBottom();
}

bool FlickableAutoScroll::hasPosition() const { return flickable_ && flickable_->window() && flickable_->height() > 0; }

double FlickableAutoScroll::origin() const { return flickable_ ? flickable_->property("originY").toDouble() : 0; }

double FlickableAutoScroll::offset() const {
  return flickable_ ? flickable_->property("contentY").toDouble() - origin() : 0;
}

double FlickableAutoScroll::maxExtent() const {
  if (!flickable_) return 0;
  return std::max(0.0, flickable_->property("contentHeight").toDouble() - flickable_->height());
}

double FlickableAutoScroll::viewportHeight() const { return flickable_ ? flickable_->height() : 0; }

void FlickableAutoScroll::animateTo(double offset, std::chrono::milliseconds duration) {
  if (!flickable_) return;
  if (animation_) animation_->stop();
  if (duration.count() <= 0) {
    flickable_->setProperty("contentY", origin() + offset);
    return;
  }
  animation_ = new QPropertyAnimation(flickable_, "contentY", flickable_);
  animation_->setDuration(static_cast<int>(duration.count()));
  animation_->setEndValue(origin() + offset);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  animation_->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace dorvane
