#pragma once

// Follows the end of a scroll view while content streams in, but only while the reader is already near the
// end: a reader who has scrolled up is never pulled back down.
#include <chrono>
#include <memory>
#include <optional>

#include <QObject>

namespace dorvane {

class AppTimer;
class Clock;
class FrameScheduler;
class ScrollPort;

class AutoScrollController : public QObject {
  Q_OBJECT

 public:
  static constexpr double kFollowDistance = 120;
  static constexpr std::chrono::milliseconds kMinInterval{120};
  static constexpr std::chrono::milliseconds kAnimation{180};
  static constexpr std::chrono::milliseconds kRetryDelay{80};
  static constexpr int kRetries = 3;

  AutoScrollController(ScrollPort& scroll, FrameScheduler& frames, Clock& clock, QObject* parent = nullptr);
  ~AutoScrollController() override;

  bool isFollowing() const { return following_; }

  // The scroll view moved: following exactly while within the follow distance of the end.
  void handleScrollChanged();
  // While following, and at most once per 120 ms: scroll to the end after the next frame, then up to three
  // more times about every 80 ms, catching content that keeps growing.
  void scrollToBottom();
  // Drops the follow under way (its next frame's scroll and its remaining tries): another scroller has the view.
  void cancel();
  void dispose();

 private:
  void scheduleScroll(int retries);
  void retry(int retries);

  ScrollPort& scroll_;
  FrameScheduler& frames_;
  Clock& clock_;
  bool following_ = true;
  std::optional<std::chrono::milliseconds> lastStart_;
  std::unique_ptr<AppTimer> retryTimer_;
  int pendingRetries_ = 0;
  // A cancel makes the scroll scheduled before it stale.
  int generation_ = 0;
};

}  // namespace dorvane
