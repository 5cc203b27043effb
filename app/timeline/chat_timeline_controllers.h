#pragma once

// What one chat screen's timeline scrolls, reveals and selects with, made together over one list: the registry
// its delegates register in, the scroll port over its ListView, the send anchor, the end follower, the search's
// reveal and the one selection. The screen calls sync on every state change; QML reads the objects below.
#include <functional>
#include <memory>

#include <QObject>

#include "conversation/chat_entry_list.h"
#include "conversation/chat_session_state.h"
#include "timeline/timeline_selection.h"

namespace dorvane {

class AutoScrollController;
class ChatSearchRevealer;
class Clipboard;
class Clock;
class EntryItemRegistry;
class FlickableScrollPort;
class FrameScheduler;
class RegisteredItemGeometry;
class SendAnchorScrollCoordinator;

class ChatTimelineControllers : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* registry READ registryObject CONSTANT)
  Q_PROPERTY(QObject* scrollPort READ scrollPortObject CONSTANT)
  Q_PROPERTY(QObject* coordinator READ coordinatorObject CONSTANT)
  Q_PROPERTY(QObject* selection READ selectionObject CONSTANT)

 public:
  struct Ports {
    std::function<bool()> isShown;
    std::function<bool()> isActive;
    std::function<void()> redraw;  // may be empty
    // The shown entries' selectable texts in timeline order (what a copy reads).
    TimelineSelection::TextSource selectableTexts;
  };

  ChatTimelineControllers(Ports ports, FrameScheduler& frames, Clock& clock, Clipboard& clipboard,
                          QObject* parent = nullptr);
  ~ChatTimelineControllers() override;

  // The send anchor follows the state; when it does not take over and the screen is active, the view follows the
  // end. True when the anchor took over.
  bool sync(const ChatSessionState& state);
  // The first user message of a new chat: busy, round 0, that message the only entry.
  static bool isInitialNewChat(const ChatSessionState& state);
  // After the next frame, the active search match of `entryId` into view.
  void revealActiveMatch(const ChatEntryList& entries, const QString& entryId);
  // An entry's content arrived after the state change that brought it (a long reply read on a worker thread for a
  // view just made): a reader at the end stays there, unless a sent message holds the view.
  Q_INVOKABLE void contentArrived();

  EntryItemRegistry& registry() { return *registry_; }
  FlickableScrollPort& scrollPort() { return *scrollPort_; }
  SendAnchorScrollCoordinator& coordinator() { return *coordinator_; }
  AutoScrollController& autoScroll() { return *autoScroll_; }
  TimelineSelection& selection() { return *selection_; }
  QObject* registryObject() const;
  QObject* scrollPortObject() const;
  QObject* coordinatorObject() const;
  QObject* selectionObject() const { return selection_.get(); }

 private:
  Ports ports_;
  std::unique_ptr<EntryItemRegistry> registry_;
  std::unique_ptr<RegisteredItemGeometry> geometry_;
  std::unique_ptr<FlickableScrollPort> scrollPort_;
  std::unique_ptr<SendAnchorScrollCoordinator> coordinator_;
  std::unique_ptr<AutoScrollController> autoScroll_;
  std::unique_ptr<ChatSearchRevealer> revealer_;
  std::unique_ptr<TimelineSelection> selection_;
  bool extentPending_ = false;
};

}  // namespace dorvane
