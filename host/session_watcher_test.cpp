/*
 * Checks which senders are heard by calling setLogindOwner() and prepareForSleep() directly, so
 * the cases need no bus; one more test covers start() without a connection.
 */
#include "session_watcher.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace dorvane {
namespace {

struct SignalCase {
  const char* name;
  const char* owner;   // of org.freedesktop.login1; "" = none
  const char* sender;  // unique name of the signal's sender
  bool sleeping;
  const char* seen;    // "sleep", "wake" or ""
};

class SessionWatcherTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SessionWatcherTest, OnlyTheOwnerOfLogindsNameCounts) {
  const SignalCase& c = GetParam();
  QStringList seen;
  SessionWatcher watcher([&seen] { seen << QStringLiteral("sleep"); }, [&seen] { seen << QStringLiteral("wake"); });
  watcher.setLogindOwner(QString::fromLatin1(c.owner));
  watcher.prepareForSleep(QString::fromLatin1(c.sender), c.sleeping);
  EXPECT_EQ(seen.join(QString()), QString::fromLatin1(c.seen));
}

// The comparison is of unique names, such as ":1.4" with ":1.9". The well-known name is refused as
// a sender too, since the stored owner is the unique name behind it.
INSTANTIATE_TEST_SUITE_P(
    Signals, SessionWatcherTest,
    ::testing::Values(SignalCase{"sleep_from_logind", ":1.4", ":1.4", true, "sleep"},
                      SignalCase{"wake_from_logind", ":1.4", ":1.4", false, "wake"},
                      SignalCase{"another_client", ":1.4", ":1.9", true, ""},
                      SignalCase{"the_well_known_name_itself", ":1.4", "org.freedesktop.login1", true, ""},
                      SignalCase{"no_logind", "", ":1.4", true, ""},
                      SignalCase{"no_logind_empty_sender", "", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionWatcherBusTest, WithoutABusNothingIsFollowed) {
  SessionWatcher watcher(nullptr, nullptr);
  // A QDBusConnection made from an unknown name is not connected, so start() returns before it
  // makes a watcher, and the null callbacks are not reached.
  EXPECT_FALSE(watcher.start(QDBusConnection(QStringLiteral("no-such-connection"))));
}

}  // namespace
}  // namespace dorvane
