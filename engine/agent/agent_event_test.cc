/*
 * Checks how events are shaped, stamped and serialised before they reach a callback. Most cases
 * record the delivered events in a vector and compare whole payloads, so an unexpected extra
 * member fails them too. The last two exercise the lock of the conversation wrapper, first under
 * contention and then when the callback throws.
 */
#include "agent/agent_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace borvik {
namespace {

using nlohmann::json;

TEST(AgentEventTest, EmptyCallbackBuildsNothing) {
  AgentEventCallback empty;
  EXPECT_NO_THROW(emit_stream_event(empty, "text_delta", json{{"delta", {{"text", "x"}}}}));
  EXPECT_NO_THROW(MakeConversationEventWrapper(empty, "c")(AgentEvent{kStreamEventType, json::object()}));
  EXPECT_NO_THROW(MakeSessionEventWrapper(empty, "s")(AgentEvent{kStreamEventType, json::object()}));
}

TEST(AgentEventTest, PayloadShapes) {
  struct Case {
    json payload;
    json expected;
  };
  // The array and the string are boxed under "data", while the object keeps "a" and has its own
  // "type" of "other" overwritten with "k".
  const Case cases[] = {
      {json::array({1, 2}), json{{"data", json::array({1, 2})}, {"type", "k"}}},
      {json("text"), json{{"data", "text"}, {"type", "k"}}},
      {json{{"type", "other"}, {"a", 1}}, json{{"type", "k"}, {"a", 1}}},
  };
  for (const Case& c : cases) {
    std::vector<AgentEvent> seen;
    emit_stream_event([&](const AgentEvent& e) { seen.push_back(e); }, "k", c.payload);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, "agent.stream_event");
    EXPECT_EQ(seen[0].payload, c.expected) << c.payload.dump();
  }
}

TEST(AgentEventTest, WrappersStampIdsOutermostLast) {
  std::vector<AgentEvent> seen;
  AgentEventCallback outer = [&](const AgentEvent& e) { seen.push_back(e); };
  AgentEventCallback session = MakeSessionEventWrapper(outer, "sess-1");
  AgentEventCallback conversation = MakeConversationEventWrapper(session, "conv-1");
  // The event enters the conversation wrapper first and the session wrapper second. Both forged
  // ids must be gone at the end, since each wrapper assigns its member whether or not it exists.
  emit_stream_event(conversation, "message_start",
                    json{{"status", "started"}, {"conversation_id", "forged"}, {"sessionId", "forged"}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload, (json{{"status", "started"},
                                   {"type", "message_start"},
                                   {"conversation_id", "conv-1"},
                                   {"sessionId", "sess-1"}}));
}

TEST(AgentEventTest, SessionWrapperBoxesNonObjectPayloads) {
  std::vector<AgentEvent> seen;
  MakeSessionEventWrapper([&](const AgentEvent& e) { seen.push_back(e); }, "s")(
      AgentEvent{"automation.run_started", json(5)});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, "automation.run_started");
  EXPECT_EQ(seen[0].payload, (json{{"data", 5}, {"sessionId", "s"}}));
}

TEST(AgentEventTest, CopiesOfOneWrapperNeverEnterTheCallbackConcurrently) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> delivered{0};
  AgentEventCallback wrapper = MakeConversationEventWrapper(
      [&](const AgentEvent&) {
        // fetch_add gives the count before the increment, so anything but 0 means another thread
        // is still inside; the yield widens the window for such an overlap.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::yield();
        inside.fetch_sub(1);
        delivered.fetch_add(1);
      },
      "c");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = wrapper] {
      for (int i = 0; i < 200; ++i) emit_stream_event(copy, "tool_result", json::object());
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 200 events each make 800, so no event was lost while threads waited for the
  // lock.
  EXPECT_EQ(delivered.load(), 800);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(AgentEventTest, CallbackExceptionReleasesTheLockAndPropagates) {
  int calls = 0;
  AgentEventCallback wrapper = MakeConversationEventWrapper(
      [&](const AgentEvent&) {
        if (++calls == 1) throw std::runtime_error("boom");
      },
      "c");
  EXPECT_THROW(emit_stream_event(wrapper, "k", json::object()), std::runtime_error);
  // If the exception had left the mutex locked, this second call would hang instead of returning.
  EXPECT_NO_THROW(emit_stream_event(wrapper, "k", json::object()));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace borvik
