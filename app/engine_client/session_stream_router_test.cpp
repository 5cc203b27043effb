/*
 * Checks the router from outside, by subscribing handlers that record or count what they hear and
 * routing text deltas through it. The tests cover which listeners an event reaches and in what
 * order, ending a subscription from within a handler, and handles that are moved or outlive the
 * router.
 */
#include "engine_client/session_stream_router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace dorvane {
namespace {

BorvikStreamEventPtr deltaFor(std::optional<QString> sessionId, const QString& text) {
  BorvikSessionContext context;
  context.sessionId = std::move(sessionId);
  return std::make_shared<const BorvikTextDeltaEvent>(context, text);
}

TEST(SessionStreamRouter, EachEventReachesItsSessionsListenersAndTheListenersOfAll) {
  SessionStreamRouter router;
  QStringList heard;
  // Each entry is labelled with the trimmed id, or "*" for a blank one, so `heard` shows both who
  // was called and the order.
  auto listen = [&](const QString& id) {
    return router.subscribe(id, [&heard, id](const BorvikStreamEventPtr& event) {
      heard << (id.trimmed().isEmpty() ? QStringLiteral("*") : id.trimmed()) + u':' + event->as<BorvikTextDeltaEvent>()->delta;
    });
  };
  const auto s1 = listen(QStringLiteral(" s1 "));
  const auto s1Again = listen(QStringLiteral("s1"));
  const auto s2 = listen(QStringLiteral("s2"));
  const auto all = listen(QStringLiteral("  "));
  EXPECT_EQ(router.listenerCount(), 4);

  struct Case {
    std::optional<QString> session;
    QStringList heard;
  };
  // The session's own listeners come first, in the order they subscribed, then those of all
  // sessions. An empty session id gives a single "*:x", just as an absent one does.
  const Case cases[] = {
      {QStringLiteral("s1"), {"s1:x", "s1:x", "*:x"}},
      {QStringLiteral("s2"), {"s2:x", "*:x"}},
      {QStringLiteral("s3"), {"*:x"}},
      {std::nullopt, {"*:x"}},
      {QString(), {"*:x"}},
  };
  for (const Case& c : cases) {
    heard.clear();
    router.route(deltaFor(c.session, QStringLiteral("x")));
    EXPECT_EQ(heard, c.heard) << c.session.value_or(QStringLiteral("(none)")).toStdString();
  }
}

TEST(SessionStreamRouter, AnEndedSubscriptionHearsNothingEvenDuringTheEventThatEndsIt) {
  SessionStreamRouter router;
  int first = 0;
  int second = 0;
  SessionStreamSubscription later;
  // Subscribed before `later`, so that during "a" it runs first and ends a listener that is
  // already in the list being walked.
  const auto ending = router.subscribe(QStringLiteral("s1"), [&](const BorvikStreamEventPtr&) {
    ++first;
    later.reset();
  });
  later = router.subscribe(QStringLiteral("s1"), [&](const BorvikStreamEventPtr&) { ++second; });
  router.route(deltaFor(QStringLiteral("s1"), QStringLiteral("a")));
  router.route(deltaFor(QStringLiteral("s1"), QStringLiteral("b")));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(router.listenerCount(), 1);
}

TEST(SessionStreamRouter, MovingASubscriptionKeepsOneListenerAndItMayOutliveTheRouter) {
  auto router = std::make_unique<SessionStreamRouter>();
  int heard = 0;
  SessionStreamSubscription kept = router->subscribe(QStringLiteral("s1"), [&](const BorvikStreamEventPtr&) { ++heard; });
  SessionStreamSubscription moved = std::move(kept);
  EXPECT_FALSE(kept);
  EXPECT_EQ(router->listenerCount(), 1);
  router->route(deltaFor(QStringLiteral("s1"), QStringLiteral("a")));
  EXPECT_EQ(heard, 1);
  // The table goes with the router, so the reset below finds nothing to remove and only empties
  // the handle.
  router.reset();
  moved.reset();
  EXPECT_FALSE(moved);
}

}  // namespace
}  // namespace dorvane
