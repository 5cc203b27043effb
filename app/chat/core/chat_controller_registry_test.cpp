/*
 * Checks which keys count as equal, how long a controller lives, and who may outlive whom. The
 * fixture builds registries over a fake engine and a virtual clock and records each request for a
 * token refresher, which reveals how many controllers were made. The lifetime tests watch a
 * controller through an extra shared or weak pointer while leases or the registry go away.
 */
#include "chat/core/chat_controller_registry.h"

#include <gtest/gtest.h>

#include "testing/chat_test_support.h"
#include "testing/fake_engine_client.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::ChatEventScript;

class ChatControllerRegistryTest : public ::testing::Test {
 protected:
  ChatControllerRegistry::Services services() {
    ChatControllerRegistry::Services s;
    s.controller = {&engine, &clock, nullptr, nullptr};
    // Called once for each controller made, so `refresherKeys` lists the creations in order. The
    // refresher it returns is a stub that answers false.
    s.silentAuthRefresher = [this](const ChatControllerKey& key) -> ChatSessionController::SilentAuthRefresher {
      refresherKeys << key.normalizedSessionRef();
      return [] () -> QCoro::Task<bool> { co_return false; };
    };
    return s;
  }
  testing::VirtualClock clock;
  testing::FakeEngineClient engine;
  QStringList refresherKeys;
};

TEST_F(ChatControllerRegistryTest, KeysMatchByNormalisedRefAndDraftFlag) {
  const ChatControllerKey blank{.sessionRef = QStringLiteral("  ")};
  EXPECT_EQ(blank.normalizedSessionRef(), QStringLiteral("__draft__"));
  EXPECT_TRUE(blank.isDraft());
  EXPECT_TRUE((ChatControllerKey{.sessionRef = QStringLiteral("s-1"), .forcedDraft = true}.isDraft()));
  EXPECT_FALSE((ChatControllerKey{.sessionRef = QStringLiteral("s-1")}.isDraft()));
  // Equal in spite of the spaces and the different configuration: only the trimmed ref and the
  // forced flag are compared.
  EXPECT_EQ((ChatControllerKey{.sessionRef = QStringLiteral(" s-1 "), .config = {QStringLiteral("a")}}),
            (ChatControllerKey{.sessionRef = QStringLiteral("s-1"), .config = {QStringLiteral("b")}}));
  EXPECT_FALSE((ChatControllerKey{.sessionRef = QStringLiteral("s-1")} ==
                ChatControllerKey{.sessionRef = QStringLiteral("s-1"), .forcedDraft = true}));
}

TEST_F(ChatControllerRegistryTest, OneControllerPerKeyWhileAScreenHoldsIt) {
  ChatControllerRegistry registry(services());
  auto first = registry.acquire({.sessionRef = QStringLiteral("s-1"), .config = {QStringLiteral("m1")}});
  auto second = registry.acquire({.sessionRef = QStringLiteral(" s-1 "), .config = {QStringLiteral("m2")}});
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->config().modelId, QStringLiteral("m1")) << "the key that made it";
  EXPECT_EQ(first->state()->sessionId, QStringLiteral("s-1"));
  EXPECT_EQ(first->state()->lifecycle, SessionLifecycle::active);
  auto draft = registry.acquire({.sessionRef = QString()});
  EXPECT_EQ(draft->state()->lifecycle, SessionLifecycle::draft);
  EXPECT_EQ(draft->state()->sessionId, QStringLiteral("__draft__"));
  // The same ref as `first`, but forced to be a draft, which gives it an entry of its own.
  auto forced = registry.acquire({.sessionRef = QStringLiteral("s-1"), .forcedDraft = true});
  EXPECT_NE(forced.get(), first.get());
  EXPECT_EQ(forced->state()->lifecycle, SessionLifecycle::draft);
  EXPECT_EQ(registry.size(), 3);
  // Four acquires but three creations: the second one, " s-1 ", found the controller already
  // there.
  EXPECT_EQ(refresherKeys, (QStringList{QStringLiteral("s-1"), QStringLiteral("__draft__"), QStringLiteral("s-1")}));

  // A plain shared pointer is not a lease, so it does not delay the disposal. It does keep the
  // object in memory, so the new controller acquired at the end cannot get the same address and
  // the comparison there means something.
  const std::shared_ptr<ChatSessionController> held = first.controller();
  first.reset();
  EXPECT_FALSE(held->isDisposed());
  // The move passes the hold on without changing the count. Of two leases one is left after
  // `first.reset()`, and resetting `moved` brings it to zero.
  ChatControllerRegistry::Lease moved = std::move(second);
  moved.reset();
  EXPECT_TRUE(held->isDisposed()) << "the last screen let it go";
  EXPECT_EQ(registry.find({.sessionRef = QStringLiteral("s-1")}), nullptr);
  auto again = registry.acquire({.sessionRef = QStringLiteral("s-1")});
  EXPECT_NE(again.get(), held.get()) << "a new controller for the next screen";
}

// A controller let go mid-send still completes it; the registry does not keep it.
TEST_F(ChatControllerRegistryTest, AControllerOutlivesItsPendingCompletions) {
  ChatControllerRegistry registry(services());
  auto lease = registry.acquire({.sessionRef = QStringLiteral("s-1")});
  // A weak pointer, so the test itself does not keep the controller alive.
  std::weak_ptr<ChatSessionController> watched = lease.controller();
  // Holds the engine's answer back, so the send is still pending when the only lease goes.
  engine.hold(QStringLiteral("sessionProcessMessage"));
  testing::RunningTask<ChatSendResult> sending(
      lease->sendMessage(QStringLiteral("x"), {BorvikContentBlock::textBlock(QStringLiteral("x"))}, {}, {}));
  lease.reset();
  ASSERT_FALSE(watched.expired()) << "the send keeps it";
  EXPECT_TRUE(watched.lock()->isDisposed());
  engine.deliverStreamEvent(ChatEventScript(QStringLiteral("s-1")).text(QStringLiteral("ungehört")));
  EXPECT_EQ(watched.lock()->state()->entries.size(), 1) << "a disposed controller hears no events";
  engine.release(QStringLiteral("sessionProcessMessage"));
  ASSERT_TRUE(sending.wait().finished);
  EXPECT_TRUE(sending.outcome().value().success);
  // With the send finished nothing holds the controller any more, so it is freed and not merely
  // disposed.
  EXPECT_TRUE(watched.expired());
}

TEST_F(ChatControllerRegistryTest, ALeaseMayOutliveTheRegistry) {
  auto registry = std::make_unique<ChatControllerRegistry>(services());
  auto lease = registry->acquire({.sessionRef = QStringLiteral("s-1")});
  // The registry disposes the controller as it goes, while the lease's own pointer keeps the
  // object valid for the check below.
  registry.reset();
  EXPECT_TRUE(lease->isDisposed());
  // The table is gone, so this must only drop the pointer and not try to count down.
  lease.reset();
}

}  // namespace
}  // namespace dorvane
