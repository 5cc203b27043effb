#include "timeline/chat_timeline_controllers.h"

#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_search_revealer.h"
#include "timeline/entry_item_registry.h"
#include "timeline/flickable_scroll_port.h"
#include "timeline/send_anchor_scroll_coordinator.h"
#include "timeline/timeline_geometry.h"

namespace dorvane {

ChatTimelineControllers::ChatTimelineControllers(Ports ports, FrameScheduler& frames, Clock& clock,
                                                 Clipboard& clipboard, QObject* parent)
    : QObject(parent),
      ports_(std::move(ports)),
      registry_(std::make_unique<EntryItemRegistry>()),
      geometry_(std::make_unique<RegisteredItemGeometry>(*registry_)),
      scrollPort_(std::make_unique<FlickableScrollPort>()) {
  const auto isShown = [this] { return ports_.isShown && ports_.isShown(); };
  coordinator_ = std::make_unique<SendAnchorScrollCoordinator>(isShown, ports_.redraw, *scrollPort_, frames,
                                                               *geometry_);
  autoScroll_ = std::make_unique<AutoScrollController>(*scrollPort_, frames, clock);
  revealer_ = std::make_unique<ChatSearchRevealer>(isShown, *scrollPort_, frames, *geometry_);
  selection_ = std::make_unique<TimelineSelection>(ports_.selectableTexts, clipboard);
  // Whether the timeline follows its end is decided at the reader's own scrolls: content that grows, and the
  // steps of the port's own movements, are not the reader's. While the end is held, neither are the list's own
  // moves: it moves its position into its range as the rows above are measured and estimated anew, and only a
  // gesture of the reader's (or a jump of the port's) takes the view from the end then. A scroll that leaves the
  // list at its end, as the list sees it, or a jump aimed at it, leaves it following, whatever the rows it built on
  // the way have made of the range since.
  connect(scrollPort_.get(), &FlickableScrollPort::scrolled, autoScroll_.get(), [this] {
    if (scrollPort_->isMoving()) return;
    if (autoScroll_->isHolding() && !scrollPort_->isJumping() && !scrollPort_->readerScrolls()) return;
    if (scrollPort_->isJumpingToEnd() || scrollPort_->atListEnd()) {
      autoScroll_->endReached();
    } else {
      autoScroll_->handleScrollChanged();
    }
  });
  // Told once the list's own notifications of the same change have been: a move of the list (the reader's) builds
  // rows and changes the extent before it tells of its new position, and the reader must be seen to have left the
  // end first. A hidden screen's list changes its extent as its rows go and come: only the shown one is held.
  connect(scrollPort_.get(), &FlickableScrollPort::extentChanged, this, [this] {
    if (extentPending_) return;
    extentPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          extentPending_ = false;
          if (ports_.isActive && ports_.isActive()) autoScroll_->extentChanged();
        },
        Qt::QueuedConnection);
  });
}

ChatTimelineControllers::~ChatTimelineControllers() { autoScroll_->dispose(); }

bool ChatTimelineControllers::isInitialNewChat(const ChatSessionState& state) {
  return state.runState.isBusy() && state.currentRound == 0 && state.entries.size() == 1 &&
         state.entries[0]->as<UserMessageEntry>();
}

bool ChatTimelineControllers::sync(const ChatSessionState& state) {
  const bool tookOver = coordinator_->sync(state, isInitialNewChat(state));
  if (tookOver) {
    // A follow still under way from an earlier change would pull the list to the end under the anchor's spacer.
    autoScroll_->cancel();
  } else if (ports_.isActive && ports_.isActive()) {
    autoScroll_->scrollToBottom();
    // Entries that came with nothing running (a history loaded, a run ended) settle into their heights after it.
    if (!state.runState.isBusy()) autoScroll_->holdEndWhileSettling();
  }
  return tookOver;
}

void ChatTimelineControllers::contentArrived() {
  if (coordinator_->state() == SendAnchorScrollCoordinator::State::idle && ports_.isActive && ports_.isActive()) {
    autoScroll_->scrollToBottom();
    autoScroll_->holdEndWhileSettling();
  }
}

void ChatTimelineControllers::revealActiveMatch(const ChatEntryList& entries, const QString& entryId) {
  revealer_->revealActiveMatch(entries, entryId);
}

QObject* ChatTimelineControllers::registryObject() const { return registry_.get(); }
QObject* ChatTimelineControllers::scrollPortObject() const { return scrollPort_.get(); }
QObject* ChatTimelineControllers::coordinatorObject() const { return coordinator_.get(); }

}  // namespace dorvane
