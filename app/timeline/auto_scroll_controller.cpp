#include "timeline/auto_scroll_controller.h"

#include <cmath>

#include <QPointer>

#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "timeline/scroll_port.h"

namespace dorvane {

AutoScrollController::AutoScrollController(ScrollPort& scroll, FrameScheduler& frames, Clock& clock, QObject* parent)
    : QObject(parent), scroll_(scroll), frames_(frames), clock_(clock), retryTimer_(clock.createTimer()) {
  retryTimer_->setSingleShot(true);
  connect(retryTimer_.get(), &AppTimer::timeout, this, [this] { scheduleScroll(pendingRetries_ - 1); });
}

AutoScrollController::~AutoScrollController() = default;

void AutoScrollController::handleScrollChanged() {
  if (!scroll_.hasPosition()) return;
  following_ = scroll_.maxExtent() - scroll_.offset() <= kFollowDistance;
  if (!following_) {
    scroll_.keepRowsBelow(false);
  } else {
    keepRowsBelowAtEnd();
  }
}

void AutoScrollController::endReached() {
  following_ = true;
  scroll_.keepRowsBelow(true);
}

bool AutoScrollController::atEnd() const {
  return scroll_.hasPosition() && std::abs(scroll_.maxExtent() - scroll_.offset()) <= 0.5;
}

void AutoScrollController::keepRowsBelowAtEnd() {
  // Rows above that grow push the ones below the view out of the list's reach, and a list that then estimates where
  // it ends is sent past its content by the next follow: the rows it would drop there, the tall one among them, are
  // built again from nothing, and measured, and pushed out again. At the end no row below is left to build.
  if (following_ && atEnd()) scroll_.keepRowsBelow(true);
}

void AutoScrollController::scrollToBottom() {
  if (!following_) return;
  const auto now = clock_.steadyTime();
  if (lastStart_ && now - *lastStart_ < kMinInterval) return;
  // Made from the count: assigning `now` itself makes g++ 12 warn, wrongly, of a dangling pointer at -O2.
  lastStart_.emplace(now.count());
  scheduleScroll(kRetries);
}

void AutoScrollController::holdEndWhileSettling() {
  holdUntil_.emplace((clock_.steadyTime() + kSettleHold).count());
  // Content that came and fits where the view stands (its end) may grow a great deal once its rows are measured
  // (a long reply read on a worker thread): the rows below it are kept from the start. Whether the view is at its
  // end is known once the list has taken the content in.
  scroll_.layOut();
  keepRowsBelowAtEnd();
}

bool AutoScrollController::holding() const { return holdUntil_ && clock_.steadyTime() < *holdUntil_; }

void AutoScrollController::extentChanged() {
  if (!holding()) return;
  holdUntil_.emplace((clock_.steadyTime() + kSettleHold).count());
  keepAtEnd();
}

void AutoScrollController::keepAtEnd() {
  // A movement of the view's own ends where it was aimed; the try after it, or its end, looks again.
  if (!following_ || !scroll_.hasPosition() || scroll_.isMoving()) return;
  // To the end itself: a view left short of it by less than the half pixel that counts as at the end moves by that
  // much at the reader's next wheel step.
  if (scroll_.offset() != scroll_.maxExtent()) scroll_.animateTo(scroll_.maxExtent(), std::chrono::milliseconds(0));
  keepRowsBelowAtEnd();
}

void AutoScrollController::cancel() {
  scroll_.keepRowsBelow(false);
  retryTimer_->stop();
  ++generation_;
  holdUntil_.reset();
  // The next follow is a new one, not a repeat of the dropped one within the interval.
  lastStart_.reset();
}

void AutoScrollController::dispose() { cancel(); }

void AutoScrollController::scheduleScroll(int retries) {
  frames_.afterFrame(this, [this, retries, generation = generation_] {
    // A reader who scrolled up since the request is left where they are, also by its remaining tries.
    if (!following_ || generation != generation_) return;
    // The end moves on while settling content changes under the movement: a movement that got where it was aimed
    // (not one the reader cut short) goes on to where the end is now.
    if (scroll_.hasPosition()) {
      const double end = scroll_.maxExtent();
      scroll_.animateTo(end, kAnimation, [self = QPointer<AutoScrollController>(this), end] {
        if (!self || std::abs(self->scroll_.offset() - end) >= 0.5) return;
        if (self->holding()) self->keepAtEnd();
        self->keepRowsBelowAtEnd();
      });
    }
    retry(retries);
  });
}

void AutoScrollController::retry(int retries) {
  if (retries <= 0) return;
  retryTimer_->stop();
  pendingRetries_ = retries;
  retryTimer_->start(kRetryDelay);
}

}  // namespace dorvane
