/*
 * Checks the scripted engine client itself, since controller tests depend on its behaviour. The
 * tests cover queued answers and fallbacks, holding and releasing a call, and the order of raw and
 * typed events. Tasks that should finish at once go through runTask(), while the held turn uses
 * RunningTask so that the test can look at it before it ends.
 */
#include "testing/fake_engine_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane::testing {
namespace {

TEST(FakeEngineClient, AnswersWhatWasScriptedAndRecordsTheCall) {
  FakeEngineClient engine;
  engine.respond(QStringLiteral("sessionCreate"), QStringLiteral("s-42"));
  EXPECT_EQ(runTask(engine.sessionCreate(QStringLiteral("Akte"), QStringLiteral("/w"))).value(), QStringLiteral("s-42"));
  // The first call took a scripted id but still advanced the counter, so the second gets number 2
  // and not 1.
  EXPECT_EQ(runTask(engine.sessionCreate(QStringLiteral("B"), QString())).value(), QStringLiteral("session-2"))
      << "unscripted: a fresh id";
  ASSERT_EQ(engine.callsOf(QStringLiteral("sessionCreate")).size(), 2);
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionCreate"))[0].arguments,
            (QVariantList{QStringLiteral("Akte"), QStringLiteral("/w")}));

  BorvikSessionInfo info;
  info.sessionId = QStringLiteral("s-42");
  engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(QList<BorvikSessionInfo>{info}));
  EXPECT_EQ(runTask(engine.sessionList()).value(), QList<BorvikSessionInfo>{info});

  engine.fail(QStringLiteral("sessionRename"), QStringLiteral("Rename session failed: nope"));
  // The scripted error is thrown inside the task, and the outcome exposes its text.
  EXPECT_EQ(runTask(engine.sessionRename(QStringLiteral("s"), QStringLiteral("n"))).errorText(),
            "Rename session failed: nope");
  engine.respond(QStringLiteral("skillAdd"), false);
  EXPECT_FALSE(runTask(engine.skillAdd(QStringLiteral("/s"))).value());
  // Nothing was queued for this operation, so it falls back to true.
  EXPECT_TRUE(runTask(engine.pluginSetMcpServerEnabled(QStringLiteral("p"), QStringLiteral("m"), true)).value());
  EXPECT_EQ(engine.callsOf(QStringLiteral("pluginSetMcpServerEnabled")).size(), 1);
  // An empty content list is refused by the fake before it looks for an answer.
  EXPECT_EQ(runTask(engine.sessionProcessMessage({}, QStringLiteral("m"), QStringLiteral("s"))).errorText(),
            "content must not be empty");
}

TEST(FakeEngineClient, HeldCallsWaitForRelease) {
  FakeEngineClient engine;
  engine.hold(QStringLiteral("sessionProcessMessage"));
  BorvikAgentResponse answer;
  answer.content = QStringLiteral("fertig");
  // Queued before the turn starts, because a call takes its answer when it is made and not when it
  // is released.
  engine.respond(QStringLiteral("sessionProcessMessage"), QVariant::fromValue(answer));
  RunningTask<BorvikAgentResponse> turn(engine.sessionProcessMessage(
      {BorvikContentBlock::textBlock(QStringLiteral("hi"))}, QStringLiteral("m"), QStringLiteral("s")));
  // Pending events get a chance to run first, so an unfinished turn shows that the hold works and
  // not that nothing was processed yet.
  processEvents();
  EXPECT_FALSE(turn.finished());
  EXPECT_EQ(engine.waiting(QStringLiteral("sessionProcessMessage")), 1);
  engine.release(QStringLiteral("sessionProcessMessage"));
  ASSERT_TRUE(turn.wait().finished);
  EXPECT_EQ(turn.outcome().value().content, QStringLiteral("fertig"));
}

TEST(FakeEngineClient, DeliversRawThenTypedEventsLikeTheRealClient) {
  FakeEngineClient engine;
  QStringList seen;
  // Declared after seen and so destroyed before it, which disconnects the lambda while the list it
  // writes to still exists.
  QObject context;
  QObject::connect(&engine, &EngineClient::rawEvent, &context,
                   [&](const BorvikAgentEvent& event) { seen << QStringLiteral("raw ") + event.eventType; });
  const auto subscription = engine.subscribeSessionStream(QStringLiteral("s1"), [&](const BorvikStreamEventPtr& event) {
    if (const auto* delta = event->as<BorvikTextDeltaEvent>()) seen << QStringLiteral("typed ") + delta->delta;
  });
  engine.deliverStreamEvent({{QStringLiteral("type"), QStringLiteral("text_delta")},
                             {QStringLiteral("sessionId"), QStringLiteral("s1")},
                             {QStringLiteral("delta"), QVariantMap{{QStringLiteral("text"), QStringLiteral("Hi")}}}});
  // This event belongs to another session: the raw signal reports it, but the subscription for
  // "s1" must not.
  engine.deliverStreamEvent({{QStringLiteral("type"), QStringLiteral("text_delta")},
                             {QStringLiteral("sessionId"), QStringLiteral("s2")},
                             {QStringLiteral("delta"), QVariantMap{{QStringLiteral("text"), QStringLiteral("other")}}}});
  // Not a stream event, so it appears in raw form alone.
  engine.deliver(BorvikAgentEvent{QStringLiteral("automation.run_started"), {}});
  // Three deliveries give four entries, since just the first one also reaches the typed
  // subscriber, directly after its raw form.
  EXPECT_EQ(seen, (QStringList{QStringLiteral("raw agent.stream_event"), QStringLiteral("typed Hi"),
                               QStringLiteral("raw agent.stream_event"), QStringLiteral("raw automation.run_started")}));
}

}  // namespace
}  // namespace dorvane::testing
