#include "timeline/auto_scroll_controller.h"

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
}

void AutoScrollController::scrollToBottom() {
  if (!following_) return;
  const auto now = clock_.steadyTime();
  if (lastStart_ && now - *lastStart_ < kMinInterval) return;
  // Made from the count: assigning `now` itself makes g++ 12 warn, wrongly, of a dangling pointer at -O2.
  lastStart_.emplace(now.count());
  scheduleScroll(kRetries);
}

void AutoScrollController::cancel() {
  retryTimer_->stop();
  ++generation_;
  // The next follow is a new one, not a repeat of the dropped one within the interval.
  lastStart_.reset();
}

void AutoScrollController::dispose() { cancel(); }

void AutoScrollController::scheduleScroll(int retries) {
  frames_.afterFrame(this, [this, retries, generation = generation_] {
    // A reader who scrolled up since the request is left where they are, also by its remaining tries.
    if (!following_ || generation != generation_) return;
    if (scroll_.hasPosition()) scroll_.animateTo(scroll_.maxExtent(), kAnimation);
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
