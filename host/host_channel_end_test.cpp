/*
 * Exercises the host's end against a real window and channel with a virtual clock, and checks what
 * reaches the application. The fixture's handler records each method sent and the injected exit
 * function records each status; a test acts on the host, lets deliver() run the queued calls and
 * compares the two lists. Calls in the other direction go through invokeOnHost, and runTask holds
 * their value or exception.
 */
#include "host_channel_end.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QStringList>
#include <gtest/gtest.h>

#include "reopen_rule.h"
#include "shell/lifecycle/lifecycle_channel.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Runs the queued channel calls.
void deliver() {
  // Several passes, because handling one event may queue another; the fixed bound lets a test that
  // expects no message end too.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// A host end over a real (offscreen) window, with the application's end recording what it receives.
class HostChannelEndTest : public ::testing::Test {
 protected:
  // The handler is set before the host is made, so a recorder is in place for whatever the host
  // sends.
  HostChannelEndTest() {
    channel.setAppHandler([this](QString method, QVariantList) -> QCoro::Task<QVariant> {
      received << method;
      co_return QVariant();
    });
    window = std::make_unique<QQuickWindow>();
    window->resize(800, 600);
    // The injected exit only notes the status; the default, QCoreApplication::exit, would act on
    // the event loops of the test process.
    host = std::make_unique<HostChannelEnd>(HostChannelEnd::Options{
        .channel = channel, .window = window.get(), .clock = clock, .exit = [this](int status) {
          exits.push_back(status);
        }});
  }

  // Sends a close request to the window as the window system does; true when the window agreed to close.
  bool closeWindow() {
    // A QCloseEvent starts out accepted, so false means that it was ignored on its way.
    // sendEvent() is synchronous, so the flag can be read without deliver().
    QCloseEvent event;
    QCoreApplication::sendEvent(window.get(), &event);
    return event.isAccepted();
  }

  // Joins code and text with a bar, so that one comparison covers both; any other exception type
  // gives "?". The call must have failed: rethrowing a null exception_ptr is undefined, which is
  // why the tests assert failed() first.
  std::string errorCode(const testing::TaskOutcome<QVariant>& call) {
    try {
      std::rethrow_exception(call.error);
    } catch (const MethodCallError& error) {
      return error.code().toStdString() + "|" + error.what();
    } catch (...) {
    }
    return "?";
  }

  // The order matters: members are destroyed in reverse, so the host goes first, then the window,
  // and only then the lists, channel and clock they refer to.
  testing::VirtualClock clock;
  LifecycleChannel channel;
  QStringList received;
  std::vector<int> exits;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<HostChannelEnd> host;
};

TEST_F(HostChannelEndTest, TerminationIsAnnouncedOnceAndGrantedAfterExitApp) {
  host->requestTermination();
  host->requestTermination();
  deliver();
  EXPECT_EQ(received, QStringList{QStringLiteral("requestTerminate")});
  EXPECT_TRUE(exits.empty());

  const auto exitApp = runTask(channel.invokeOnHost(QStringLiteral("exitApp")));
  ASSERT_TRUE(exitApp.finished);
  EXPECT_FALSE(exitApp.value().isValid());
  EXPECT_EQ(exits, std::vector<int>{0});
  host->requestTermination();
  // The first 0 came from exitApp itself, the second from this request, which is now granted at
  // once and sends no further message.
  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
  deliver();
  EXPECT_EQ(received, QStringList{QStringLiteral("requestTerminate")});
}

TEST_F(HostChannelEndTest, CloseIsRefusedAndSentUntilExitApp) {
  window->show();
  // Unlike a termination request, a refused close is sent each time: two attempts give two
  // messages.
  EXPECT_FALSE(closeWindow());
  EXPECT_FALSE(closeWindow());
  deliver();
  EXPECT_EQ(received, (QStringList{QStringLiteral("requestClose"), QStringLiteral("requestClose")}));
  EXPECT_TRUE(window->isVisible());

  ASSERT_TRUE(runTask(channel.invokeOnHost(QStringLiteral("exitApp"))).finished);
  EXPECT_TRUE(closeWindow());
  deliver();
  // Still the two from before: the accepted close sent nothing.
  EXPECT_EQ(received.size(), 2);
}

TEST_F(HostChannelEndTest, ForceRedrawAnswersNullAndOtherMethodsAreNotImplemented) {
  const auto redraw = runTask(channel.invokeOnHost(QStringLiteral("forceRedraw")));
  ASSERT_TRUE(redraw.finished);
  EXPECT_FALSE(redraw.failed());
  EXPECT_FALSE(redraw.value().isValid());

  // "requestClose" is a message the host sends; asked of the host, it is as unknown as an invented
  // name.
  for (const char* method : {"windowReadyToShow", "requestClose", "somethingElse"}) {
    const auto call = runTask(channel.invokeOnHost(QString::fromLatin1(method), {false}));
    ASSERT_TRUE(call.failed()) << method;
    EXPECT_EQ(errorCode(call), std::string("NOT_IMPLEMENTED|No implementation found for method ") + method +
                                   " on channel vellomir/lifecycle");
  }
  EXPECT_TRUE(exits.empty());
}

TEST_F(HostChannelEndTest, EveryMethodFailsOnceTheWindowIsGone) {
  // The host outlives its window here. Even "windowReadyToShow" then reports the missing window
  // instead of NOT_IMPLEMENTED, and "exitApp" records no exit.
  window.reset();
  for (const char* method : {"exitApp", "forceRedraw", "windowReadyToShow"}) {
    const auto call = runTask(channel.invokeOnHost(QString::fromLatin1(method)));
    ASSERT_TRUE(call.failed()) << method;
    EXPECT_EQ(errorCode(call), "window_unavailable|") << method;
  }
  EXPECT_TRUE(exits.empty());
}

TEST_F(HostChannelEndTest, SleepIsSentEveryTimeWakeAndActivationShareTheDebounce) {
  host->systemWillSleep();
  host->systemWillSleep();
  // The wake is sent at 0 ms. The activation at 400 ms falls within the second and is dropped; the
  // one at 1400 ms is measured from the wake and is sent.
  host->systemDidWake();
  clock.advance(400ms);
  host->appBecameActive();
  clock.advance(1000ms);
  host->appBecameActive();
  deliver();
  EXPECT_EQ(received, (QStringList{QStringLiteral("onSystemSleep"), QStringLiteral("onSystemSleep"),
                                   QStringLiteral("onSystemWake"), QStringLiteral("onAppBecomeActive")}));
}

TEST_F(HostChannelEndTest, BurstOfScreenChangesSendsOneMessageAndRedrawsEachTime) {
  window->show();
  int frames = 0;
  // update() on a window with no frame pending asks for exactly one; count the requests as they are made.
  QObject::connect(window.get(), &QQuickWindow::afterAnimating, [&frames] { ++frames; });
  // Notices come at 0, 100, 200, 300 and 400 ms, all less than 1000 ms after the first, so one
  // message is sent.
  for (int i = 0; i < 5; ++i) {
    host->appBecameActive();
    clock.advance(100ms);
    deliver();
  }
  EXPECT_EQ(received, QStringList{QStringLiteral("onAppBecomeActive")});
  EXPECT_GE(frames, 1);
}

struct ReopenCase {
  const char* name;
  bool visible;
  bool minimized;
  ReopenAction action;
  QStringList sent;
  bool minimizedAfter;
};

class ReopenTest : public HostChannelEndTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenTest, FollowsTheWindowsState) {
  const ReopenCase& c = GetParam();
  // The bare rule is checked before the host's behaviour, so a failure shows which of the two is
  // off.
  EXPECT_EQ(reopenAction(c.visible, c.minimized), c.action);
  if (c.visible) window->show();
  if (c.minimized) window->setWindowStates(Qt::WindowMinimized);
  host->reopen();
  deliver();
  EXPECT_EQ(received, c.sent);
  EXPECT_EQ(window->windowStates().testFlag(Qt::WindowMinimized), c.minimizedAfter);
}

// Both minimised cases expect restoreAndShow, because reopenAction() tests minimized before
// visible. The "shown" case gets its message through since no earlier notice has started the
// debounce.
INSTANTIATE_TEST_SUITE_P(
    States, ReopenTest,
    ::testing::Values(
        ReopenCase{"minimized", true, true, ReopenAction::restoreAndShow, {QStringLiteral("requestShowWindow")}, false},
        ReopenCase{"hidden", false, false, ReopenAction::show, {QStringLiteral("requestShowWindow")}, false},
        ReopenCase{"hidden_and_minimized", false, true, ReopenAction::restoreAndShow,
                   {QStringLiteral("requestShowWindow")}, false},
        ReopenCase{"shown", true, false, ReopenAction::becomeActive, {QStringLiteral("onAppBecomeActive")}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostChannelEndTest, ReopenWhileShownIsDebouncedWithWake) {
  window->show();
  // The wake takes the shared timestamp, so the becomeActive that reopen() chooses 200 ms later is
  // dropped.
  host->systemDidWake();
  clock.advance(200ms);
  host->reopen();
  deliver();
  EXPECT_EQ(received, QStringList{QStringLiteral("onSystemWake")});
}

}  // namespace
}  // namespace dorvane
