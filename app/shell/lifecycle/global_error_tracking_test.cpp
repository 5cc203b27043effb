/*
 * Checks that uncaught errors and QML errors end up as tracked events, read back as
 * "level|type|message". Background failures happen only once the event loop runs, so those tests
 * wait for the result, while QML errors are there as soon as the component is created. Captured
 * warnings show whether an error was printed as well as, or instead of, being tracked.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <gtest/gtest.h>

#include "common/completion.h"
#include "common/uncaught_errors.h"
#include "shell/lifecycle/global_error_tracking.h"
#include "testing/backend_harness.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"
#include "testing/warning_capture.h"

namespace dorvane {
namespace {

using testing::WarningCapture;

// Fails after its first wait, when nobody is on its stack any more.
QCoro::Task<void> failingLater(QString message) {
  // The lambda resolves a copy, which settles the completion awaited here, from the event loop.
  Completion<void> later;
  settleLater([later]() mutable { later.resolve(); });
  co_await later;
  throw std::runtime_error(message.toStdString());
}

class GlobalErrorTrackingTest : public ::testing::Test {
 protected:
  GlobalErrorTrackingTest() : backend_({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}) {}
  QStringList tracked() const { return testing::trackedExceptions(backend_.services->tracking()); }

  testing::BackendHarness backend_;
  // Declared after the backend whose tracking service it uses, so it is destroyed first. Its
  // destructor also clears the reporter, so one test's hook does not carry over into the next.
  GlobalErrorTracking hooks_{backend_.services->tracking()};
};

TEST_F(GlobalErrorTrackingTest, ErrorsNobodyHandlesAreTrackedAndCountAsHandled) {
  hooks_.install();
  WarningCapture warnings;
  startDetached(failingLater("the background task broke"));
  ASSERT_TRUE(testing::waitUntil([&] { return !tracked().isEmpty(); }));
  EXPECT_EQ(tracked(), QStringList({"致命|未捕获异常|the background task broke"}));

  // An exception inside the guarded call becomes the answer false and is reported at once, without
  // a wait; a normal answer passes through.
  EXPECT_FALSE(deliverGuarded([]() -> bool { throw std::logic_error("a slot threw"); }));
  EXPECT_TRUE(deliverGuarded([] { return true; }));
  EXPECT_EQ(tracked().last(), "致命|未捕获异常|a slot threw");
  // With a reporter installed, nothing is printed.
  EXPECT_TRUE(warnings.lines.isEmpty());
}

// The fixture has built `hooks_`, but without install() no reporter is set.
TEST_F(GlobalErrorTrackingTest, WithoutTheHookAnUncaughtErrorIsOnlyPrinted) {
  WarningCapture warnings;
  startDetached(failingLater("nobody listens"));
  ASSERT_TRUE(testing::waitUntil([&] { return !warnings.lines.isEmpty(); }));
  EXPECT_EQ(warnings.lines, QStringList({"Uncaught error: nobody listens"}));
  EXPECT_TRUE(tracked().isEmpty());
}

TEST_F(GlobalErrorTrackingTest, AViewErrorIsTrackedThenHandedToThePreviousHandler) {
  // Valid QML that compiles; the write to a null variable raises its TypeError only when the
  // object is created.
  const QByteArray broken = "import QtQml\nQtObject { Component.onCompleted: { var missing = null; missing.value = 1 } }\n";
  {
    // The inner scope ends this engine, and its connection to a handler that refers to `handedOn`,
    // before the second engine is made.
    QQmlEngine engine;
    QList<QQmlError> handedOn;
    hooks_.watchQmlEngine(engine, [&](const QQmlError& error) { handedOn << error; });
    QQmlComponent component(&engine);
    component.setData(broken, QUrl(QStringLiteral("qrc:/broken.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_EQ(handedOn.size(), 1);
    EXPECT_TRUE(handedOn[0].toString().contains("TypeError"));
    EXPECT_EQ(tracked(), QStringList({"致命|页面崩溃|" + handedOn[0].toString()}));
  }
  // Without a handler of its own, the engine's printing is the previous one.
  WarningCapture warnings;
  QQmlEngine engine;
  hooks_.watchQmlEngine(engine);
  QQmlComponent component(&engine);
  component.setData(broken, QUrl(QStringLiteral("qrc:/broken.qml")));
  std::unique_ptr<QObject> object(component.create());
  // Exactly one line: the handler prints the error and the engine no longer does so itself.
  ASSERT_EQ(warnings.lines.size(), 1);
  EXPECT_TRUE(warnings.lines[0].contains("TypeError"));
  // One event from each of the two engines, as both report to the same backend.
  EXPECT_EQ(tracked().size(), 2);
}

}  // namespace
}  // namespace dorvane
