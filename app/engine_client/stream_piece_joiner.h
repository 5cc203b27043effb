#pragma once

// Consecutive pieces of one streamed text (a reply's, its thinking's, one tool call's output) joined into one
// piece. A reply of megabytes that the engine sends faster than the window takes it in waits in the client as
// thousands of pieces; its session's listener adds each piece it gets to the text it shows, which copies that
// text whole, so the pieces waiting together reach it as one.
#include <optional>

#include <QString>

#include "engine_client/stream_events.h"

namespace dorvane {

class StreamPieceJoiner {
 public:
  // Whether `event` is a piece of streamed text.
  static bool isPiece(const BorvikStreamEvent& event);

  // Holds the piece after those held; false, holding nothing more, when it does not continue them (another kind
  // of text, another context or tool call) or is no piece.
  bool add(const BorvikStreamEventPtr& piece);
  bool empty() const { return !first_; }
  // The pieces held, as one (the first itself when it is alone), and nothing held after; null when none.
  BorvikStreamEventPtr take();

 private:
  BorvikStreamEventPtr first_;
  QString joined_;  // the texts of the pieces held, once there are two
  int count_ = 0;
};

}  // namespace dorvane
