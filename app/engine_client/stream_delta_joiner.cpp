/*
 * Gathers deltas of one text and gives them back as a single event carrying the first one's
 * context. When add() refuses an event, the caller has to take() what is held before offering it
 * again, or the order of the stream is lost.
 */
#include "engine_client/stream_delta_joiner.h"

#include <memory>
#include <utility>

namespace dorvane {
namespace {

// Needs an event that passed isDelta(): the last line uses the tool text cast without a null
// check.
const QString& deltaText(const BorvikStreamEvent& event) {
  if (const auto* text = event.as<BorvikTextDeltaEvent>()) return text->delta;
  if (const auto* thinking = event.as<BorvikThinkingDeltaEvent>()) return thinking->delta;
  return event.as<BorvikToolTextDeltaEvent>()->delta;
}

// Comparing with the first delta is enough, as each one held has matched it already. The whole
// context counts, so a changed turn count also ends the run.
bool continues(const BorvikStreamEvent& first, const BorvikStreamEvent& next) {
  if (first.kind() != next.kind() || !(first.context == next.context)) return false;
  const auto* tool = first.as<BorvikToolTextDeltaEvent>();
  return tool == nullptr || tool->toolCallId == next.as<BorvikToolTextDeltaEvent>()->toolCallId;
}

}  // namespace

bool StreamDeltaJoiner::isDelta(const BorvikStreamEvent& event) {
  switch (event.kind()) {
    case BorvikStreamEvent::Kind::textDelta:
    case BorvikStreamEvent::Kind::thinkingDelta:
    case BorvikStreamEvent::Kind::toolTextDelta: return true;
    default: return false;
  }
}

bool StreamDeltaJoiner::add(const BorvikStreamEventPtr& delta) {
  if (!delta || !isDelta(*delta)) return false;
  if (!first_) {
    first_ = delta;
    count_ = 1;
    return true;
  }
  if (!continues(*first_, *delta)) return false;
  // Copied only when a second delta comes: "a" then "b" makes "a", then "ab", while a lone delta
  // costs no copy.
  if (count_ == 1) joined_ = deltaText(*first_);
  joined_ += deltaText(*delta);
  ++count_;
  return true;
}

BorvikStreamEventPtr StreamDeltaJoiner::take() {
  BorvikStreamEventPtr first = std::exchange(first_, {});
  const int count = std::exchange(count_, 0);
  if (count <= 1) return first;
  QString text = std::exchange(joined_, {});
  if (const auto* tool = first->as<BorvikToolTextDeltaEvent>()) {
    return std::make_shared<const BorvikToolTextDeltaEvent>(first->context, tool->toolCallId, std::move(text));
  }
  if (first->as<BorvikThinkingDeltaEvent>()) {
    return std::make_shared<const BorvikThinkingDeltaEvent>(first->context, std::move(text));
  }
  return std::make_shared<const BorvikTextDeltaEvent>(first->context, std::move(text));
}

}  // namespace dorvane
