#pragma once

// Consecutive deltas of one streamed text (a reply's, its thinking's, one tool call's output) joined into one
// delta. A reply of megabytes that the engine sends faster than the window takes it in waits in the client as
// thousands of deltas; its session's listener adds each delta it gets to the text it shows, which copies that
// text whole, so the deltas waiting together reach it as one.
#include <optional>

#include <QString>

#include "engine_client/stream_events.h"

namespace dorvane {

class StreamDeltaJoiner {
 public:
  // Whether `event` is a delta of streamed text.
  static bool isDelta(const BorvikStreamEvent& event);

  // Holds the delta after those held; false, holding nothing more, when it does not continue them (another kind
  // of text, another context or tool call) or is no delta.
  bool add(const BorvikStreamEventPtr& delta);
  bool empty() const { return !first_; }
  // The deltas held, as one (the first itself when it is alone), and nothing held after; null when none.
  BorvikStreamEventPtr take();

 private:
  BorvikStreamEventPtr first_;
  QString joined_;  // the texts of the deltas held, once there are two
  int count_ = 0;
};

}  // namespace dorvane
