#include "timeline/flickable_auto_scroll.h"

#include <algorithm>

#include <QPropertyAnimation>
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
  if (controller_) controller_->handleScrollChanged();
}

void FlickableAutoScroll::ensureController() {
  if (controller_ || !flickable_ || !flickable_->window()) return;
  frames_ = std::make_unique<WindowFrameScheduler>(flickable_->window());
  controller_ = std::make_unique<AutoScrollController>(*this, *frames_, systemClock());
}

void FlickableAutoScroll::scrollToBottom() {
  ensureController();
  if (!controller_) return;
  controller_->handleScrollChanged();
  controller_->scrollToBottom();
}

bool FlickableAutoScroll::hasPosition() const { return flickable_ && flickable_->window() && flickable_->height() > 0; }

double FlickableAutoScroll::offset() const { return flickable_ ? flickable_->property("contentY").toDouble() : 0; }

double FlickableAutoScroll::maxExtent() const {
  if (!flickable_) return 0;
  return std::max(0.0, flickable_->property("contentHeight").toDouble() - flickable_->height());
}

double FlickableAutoScroll::viewportHeight() const { return flickable_ ? flickable_->height() : 0; }

void FlickableAutoScroll::animateTo(double offset, std::chrono::milliseconds duration) {
  if (!flickable_) return;
  if (duration.count() <= 0) {
    flickable_->setProperty("contentY", offset);
    return;
  }
  auto* animation = new QPropertyAnimation(flickable_, "contentY", flickable_);
  animation->setDuration(static_cast<int>(duration.count()));
  animation->setEndValue(offset);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace dorvane
