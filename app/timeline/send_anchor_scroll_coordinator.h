#pragma once

// Keeps a sent message near the top of the timeline while its answer grows. This form never takes over: sync
// answers false, so the screen follows the end with its AutoScrollController. Its spacers stay 0.
#include <functional>

#include <QString>

#include "chat/chat_session_state.h"

namespace dorvane {

class ScrollPort;

class SendAnchorScrollCoordinator {
 public:
  static constexpr double kAnchorInset = 30;

  SendAnchorScrollCoordinator(std::function<bool()> isShown, std::function<void()> redraw, ScrollPort& scroll)
      : isShown_(std::move(isShown)), redraw_(std::move(redraw)), scroll_(scroll) {}

  // True when it has taken over the scrolling for a send in progress.
  bool sync(const ChatSessionState&, bool /*initialNewChat*/) { return false; }
  QString viewportKey() const { return QStringLiteral("chat-timeline-viewport"); }
  QString entryKeyFor(const QString& entryId) const { return QStringLiteral("chat-entry-") + entryId; }
  double topSpacerHeight() const { return 0; }
  double bottomSpacerHeight() const { return 0; }

 private:
  std::function<bool()> isShown_;
  std::function<void()> redraw_;
  ScrollPort& scroll_;
};

}  // namespace dorvane
