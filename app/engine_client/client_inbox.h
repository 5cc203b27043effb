#pragma once

// The client's side of the worker: replies and engine events from whichever thread, kept in the order they
// were posted and handed to the GUI thread in slices. A post copies and queues and, when no drain is pending,
// asks the GUI thread to drain; it never waits for the GUI thread.
//
// A turn with many tool calls sends its events in bursts of hundreds. Each drain handles what is queued only
// until a few milliseconds have passed on the clock and leaves the rest to a later turn of the GUI thread's event
// loop, so that the window draws frames (and timers fire) between two slices of a burst. Order is kept across
// slices: a reply is never overtaken by an event posted after it.
//
// An event's JSON is decoded by the thread that posts it: a tool call carrying a file of tens of megabytes
// decodes for a second or more, which would freeze the window.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>

#include "engine_client/client_records.h"
#include "engine_client/core/worker_protocol.h"

namespace dorvane {

class Clock;

class ClientInbox final : public engine::WorkerOutput {
 public:
  // How long one drain handles items before it lets the event loop run again: half a frame at 60 Hz. A shorter
  // slice draws more frames for the same burst and so costs more time in all.
  static constexpr std::chrono::milliseconds kSliceBudget{8};

  // An engine event's text and when the engine posted it; with a decoder, the event decoded and no text.
  struct EventText {
    std::string text;
    std::chrono::steady_clock::time_point postedAt;
    std::optional<BorvikAgentEvent> event;
  };
  // Turns an event's text into the event; called on the posting thread, so it must touch nothing shared. It reads
  // the engine's own text: an event decoded here is never copied as text.
  using Decoder = std::function<BorvikAgentEvent(std::string_view text)>;
  using Item = std::variant<EventText, engine::WorkerReply, engine::WorkerSignal>;
  // Handles one item; false when the receiver went away while handling it (nothing more is handled then).
  using Handler = std::function<bool(Item&)>;

  // `drain` runs on `target`'s thread after a post, and again while a burst is left; it calls handleSlice().
  // `clock` measures the slices.
  ClientInbox(QObject* target, Clock& clock, std::function<void()> drain, Decoder decode = {});

  void postEvent(std::string_view text) override;
  void postReply(engine::WorkerReply reply) override { post(Item(std::move(reply))); }
  void postSignal(engine::WorkerSignal signal) override { post(Item(signal)); }

  // Hands the queued items to `handle`, oldest first, until kSliceBudget has passed (one item at least); what is
  // left is handled by a later drain. GUI thread.
  void handleSlice(const Handler& handle);
  // Stops waking the target (it is going away); what is queued and later posts are dropped. GUI thread.
  void detach();

 private:
  void post(Item item);
  // Asks the target's thread to drain, unless a drain is pending already. Under mutex_.
  void requestDrainLocked();

  Clock& clock_;
  std::mutex mutex_;
  QObject* target_;
  std::function<void()> drain_;
  const Decoder decode_;
  std::vector<Item> items_;  // posted, not yet moved to the backlog
  bool drain_posted_ = false;
  // Taken from items_ and not handled yet; the GUI thread's alone.
  std::deque<Item> backlog_;
};

}  // namespace dorvane
