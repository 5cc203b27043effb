/*
 * Checks which deltas the joiner merges and what it hands back. Events are built by small helpers,
 * passed through a loop that acts as a caller would, and turned into short text lines, so that
 * each case compares plain string lists.
 */
#include "engine_client/stream_delta_joiner.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dorvane {
namespace {

// The session is the same throughout; only the conversation varies, which is enough to make two
// contexts unequal.
BorvikSessionContext contextOf(const QString& conversation) {
  BorvikSessionContext context;
  context.sessionId = QStringLiteral("s1");
  context.conversationId = conversation;
  return context;
}

BorvikStreamEventPtr text(const QString& delta, const QString& conversation = QStringLiteral("c1")) {
  return std::make_shared<const BorvikTextDeltaEvent>(contextOf(conversation), delta);
}
BorvikStreamEventPtr thinking(const QString& delta) {
  return std::make_shared<const BorvikThinkingDeltaEvent>(contextOf(QStringLiteral("c1")), delta);
}
BorvikStreamEventPtr toolText(const QString& call, const QString& delta) {
  return std::make_shared<const BorvikToolTextDeltaEvent>(contextOf(QStringLiteral("c1")), call, delta);
}
BorvikStreamEventPtr messageEnd() {
  return std::make_shared<const BorvikMessageEndEvent>(contextOf(QStringLiteral("c1")), std::nullopt);
}

// An event as a short line: its kind, tool call and text.
QString deltaLine(const BorvikStreamEventPtr& event) {
  if (const auto* e = event->as<BorvikTextDeltaEvent>()) return QStringLiteral("text ") + e->delta;
  if (const auto* e = event->as<BorvikThinkingDeltaEvent>()) return QStringLiteral("thinking ") + e->delta;
  if (const auto* e = event->as<BorvikToolTextDeltaEvent>()) return QStringLiteral("tool %1 %2").arg(e->toolCallId, e->delta);
  return QStringLiteral("other");
}

// What a listener gets of `events` handed through a joiner: each that does not continue those held hands them on.
QStringList joined(const std::vector<BorvikStreamEventPtr>& events) {
  StreamDeltaJoiner joiner;
  QStringList out;
  for (const BorvikStreamEventPtr& event : events) {
    if (joiner.add(event)) continue;
    // What is held goes out before the refused event, which keeps the stream's order. Nothing is
    // held when a non-delta comes first or follows another one, hence the null check.
    if (BorvikStreamEventPtr held = joiner.take()) out << deltaLine(held);
    // The joiner is empty by now, so a delta is accepted and starts a new run. Only an event that
    // is no delta is refused again, and it is passed on by itself.
    if (!joiner.add(event)) out << deltaLine(event);
  }
  if (BorvikStreamEventPtr held = joiner.take()) out << deltaLine(held);
  return out;
}

TEST(StreamDeltaJoinerTest, JoinsOnlyDeltasOfOneTextThatFollowOneAnother) {
  struct Case {
    const char* name;
    std::vector<BorvikStreamEventPtr> events;
    QStringList heard;
  };
  // In the conversation case "b" is refused because c2 differs from the c1 of "a"; "text a" goes
  // out, "b" starts a new run, and "c" joins it to give "text bc". In the last case the message
  // end splits the text although the deltas around it have equal contexts.
  const Case cases[] = {
      {"deltas of a reply", {text("合同"), text("约定"), text("三十日")}, {"text 合同约定三十日"}},
      {"a delta alone", {text("合同")}, {"text 合同"}},
      {"thinking, then the reply", {thinking("先"), thinking("想"), text("答"), text("复")},
       {"thinking 先想", "text 答复"}},
      {"the reply of another conversation", {text("a"), text("b", QStringLiteral("c2")), text("c", QStringLiteral("c2"))},
       {"text a", "text bc"}},
      {"the outputs of two tool calls", {toolText("A", "1"), toolText("A", "2"), toolText("B", "3")},
       {"tool A 12", "tool B 3"}},
      {"another event between", {text("a"), messageEnd(), text("b"), text("c")}, {"text a", "other", "text bc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(c.events), c.heard) << c.name;
}

TEST(StreamDeltaJoinerTest, ADeltaAloneIsHandedOnAsItCameAndTakingEmptiesTheJoiner) {
  StreamDeltaJoiner joiner;
  EXPECT_EQ(joiner.take(), nullptr);
  const BorvikStreamEventPtr delta = text("合同");
  ASSERT_TRUE(joiner.add(delta));
  // Compares pointers: a lone delta comes back as the very same event, not as an equal one built
  // anew.
  EXPECT_EQ(joiner.take(), delta);
  EXPECT_TRUE(joiner.empty());
  EXPECT_FALSE(joiner.add(messageEnd()));
  EXPECT_TRUE(joiner.empty());
}

}  // namespace
}  // namespace dorvane
