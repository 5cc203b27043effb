// The inbox between the engine's threads and the GUI thread: a burst is handled in slices bounded by the clock,
// in order, each item once, with the event loop running between two slices. Time is virtual: handling an item
// moves the clock on by a millisecond.
#include "engine_client/client_inbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_client/core/event_port_registry.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using Item = ClientInbox::Item;

// What an item was: its event text, "reply <id>" or "signal".
std::string describeInboxItem(const Item& item) {
  if (const auto* event = std::get_if<ClientInbox::EventText>(&item)) return event->text;
  if (const auto* reply = std::get_if<engine::WorkerReply>(&item)) return "reply " + std::to_string(reply->requestId);
  return "signal";
}

// An inbox whose drain is the test's: each slice is counted and each handled item recorded.
struct InboxHarness {
  InboxHarness() {
    inbox = std::make_shared<ClientInbox>(&target, clock, [this] {
      ++slices;
      size_t before = handled.size();
      inbox->handleSlice([this](Item& item) {
        handled.push_back(describeInboxItem(item));
        clock.advance(perItem);
        if (onItem) onItem();
        return !stopAfterThis;
      });
      largestSlice = std::max(largestSlice, handled.size() - before);
    });
  }

  void postEvents(int from, int to) {
    for (int i = from; i < to; ++i) inbox->postEvent("event " + std::to_string(i));
  }
  // Turns of the event loop until `count` items are handled (at most `bound` turns).
  int turnsUntil(size_t count, int bound = 1000) {
    int turns = 0;
    while (handled.size() < count && turns < bound) {
      QCoreApplication::processEvents();
      ++turns;
    }
    return turns;
  }

  testing::VirtualClock clock;
  QObject target;
  std::shared_ptr<ClientInbox> inbox;
  std::chrono::milliseconds perItem = 1ms;
  std::vector<std::string> handled;
  int slices = 0;
  size_t largestSlice = 0;
  std::function<void()> onItem;
  bool stopAfterThis = false;
};

std::vector<std::string> expectedEvents(int from, int to) {
  std::vector<std::string> texts;
  for (int i = from; i < to; ++i) texts.push_back("event " + std::to_string(i));
  return texts;
}

TEST(ClientInboxTest, ABurstIsHandledInSlicesOverSeveralTurnsInOrderAndOnce) {
  InboxHarness h;
  h.postEvents(0, 200);
  h.turnsUntil(200);
  testing::processEvents();
  EXPECT_EQ(h.handled, expectedEvents(0, 200));
  const auto perSlice = static_cast<size_t>(ClientInbox::kSliceBudget / h.perItem);
  EXPECT_EQ(h.largestSlice, perSlice);
  EXPECT_EQ(h.slices, static_cast<int>((200 + perSlice - 1) / perSlice));
}

TEST(ClientInboxTest, TheEventLoopRunsBetweenTwoSlices) {
  InboxHarness h;
  size_t handledWhenTimerRan = 0;
  bool timerSet = false;
  h.onItem = [&] {
    if (timerSet) return;
    timerSet = true;
    // Stands for a frame the window asks for while the burst comes in.
    QTimer::singleShot(0, &h.target, [&] { handledWhenTimerRan = h.handled.size(); });
  };
  h.postEvents(0, 100);
  h.turnsUntil(100);
  EXPECT_EQ(h.handled.size(), 100u);
  EXPECT_GT(handledWhenTimerRan, 0u);
  EXPECT_LT(handledWhenTimerRan, 100u);
}

TEST(ClientInboxTest, ASlowItemIsHandledAloneAndAnItemThatTakesNoTimeNeverEndsASlice) {
  InboxHarness h;
  h.perItem = 50ms;
  h.postEvents(0, 3);
  h.turnsUntil(3);
  EXPECT_EQ(h.handled, expectedEvents(0, 3));
  EXPECT_EQ(h.slices, 3);

  InboxHarness instant;
  instant.perItem = 0ms;
  instant.postEvents(0, 500);
  instant.turnsUntil(500);
  EXPECT_EQ(instant.slices, 1);
}

// A large event (a tool call carrying a whole file) is decoded by the engine's thread that posts it, not by the
// GUI thread that handles it, and the inbox keeps the event only, not its text as well.
TEST(ClientInboxTest, AnEventIsDecodedOnThePostingThreadAndItsTextLetGo) {
  testing::VirtualClock clock;
  QObject target;
  std::thread::id decodedOn;
  std::vector<ClientInbox::EventText> handled;
  std::shared_ptr<ClientInbox> inbox;
  inbox = std::make_shared<ClientInbox>(
      &target, clock,
      [&] {
        inbox->handleSlice([&](Item& item) {
          handled.push_back(std::get<ClientInbox::EventText>(std::move(item)));
          return true;
        });
      },
      [&](std::string_view text) {
        decodedOn = std::this_thread::get_id();
        return BorvikAgentEvent{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), {}};
      });
  const std::string large(8 << 20, 'x');
  std::thread::id postedOn;
  std::thread engine([&] {
    postedOn = std::this_thread::get_id();
    inbox->postEvent(large);
  });
  engine.join();
  for (int turns = 0; handled.empty() && turns < 100; ++turns) QCoreApplication::processEvents();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(decodedOn, postedOn);
  ASSERT_TRUE(handled[0].event.has_value());
  EXPECT_EQ(handled[0].event->eventType.size(), qsizetype(large.size()));
  EXPECT_EQ(handled[0].text.capacity(), std::string().capacity());
}

// An event posted to the engine's port is decoded from the engine's own text: no copy of a large event is made
// before it is read.
TEST(ClientInboxTest, AnEventPostedToAPortIsDecodedFromTheEnginesOwnText) {
  testing::VirtualClock clock;
  QObject target;
  const char* read = nullptr;
  std::shared_ptr<ClientInbox> inbox = std::make_shared<ClientInbox>(
      &target, clock, [] {},
      [&](const auto& text) {
        read = text.data();
        return BorvikAgentEvent{QStringLiteral("decoded"), {}};
      });
  engine::EventPortRegistry& ports = engine::EventPortRegistry::instance();
  const int64_t port = ports.open([inbox](auto text) { inbox->postEvent(std::move(text)); });
  const std::string posted(1 << 20, 'x');
  EXPECT_TRUE(ports.post(port, posted.c_str()));
  ports.close(port);
  EXPECT_EQ(read, posted.c_str());
  inbox->detach();
}

TEST(ClientInboxTest, PostsDuringABurstQueueBehindItAndAReplyIsNeverOvertaken) {
  InboxHarness h;
  h.postEvents(0, 12);
  h.inbox->postReply(engine::WorkerReply::succeeded(7, nlohmann::json::object()));
  h.postEvents(12, 20);
  QCoreApplication::processEvents();
  ASSERT_LT(h.handled.size(), 21u);
  // More arrive from another thread while the rest waits.
  std::thread worker([&] { h.postEvents(20, 40); });
  worker.join();
  h.turnsUntil(41);
  testing::processEvents();
  std::vector<std::string> expected = expectedEvents(0, 12);
  expected.push_back("reply 7");
  for (const std::string& text : expectedEvents(12, 40)) expected.push_back(text);
  EXPECT_EQ(h.handled, expected);
}

TEST(ClientInboxTest, DetachingWithItemsLeftDropsThemAndAStoppedReceiverGetsNoMore) {
  InboxHarness h;
  h.postEvents(0, 50);
  QCoreApplication::processEvents();
  const size_t handled = h.handled.size();
  ASSERT_GT(handled, 0u);
  ASSERT_LT(handled, 50u);
  h.inbox->detach();
  h.postEvents(50, 60);
  testing::processEvents();
  EXPECT_EQ(h.handled.size(), handled);

  // Detached from inside a handler (the client shuts down on the worker's last signal).
  InboxHarness inside;
  inside.onItem = [&] {
    if (inside.handled.size() == 2) inside.inbox->detach();
  };
  inside.postEvents(0, 4);
  testing::processEvents();
  EXPECT_EQ(inside.handled, expectedEvents(0, 2));

  // The receiver went away while handling an item.
  InboxHarness gone;
  gone.onItem = [&] { gone.stopAfterThis = gone.handled.size() == 1; };
  gone.postEvents(0, 3);
  testing::processEvents();
  EXPECT_EQ(gone.handled, expectedEvents(0, 1));
}

}  // namespace
}  // namespace dorvane
