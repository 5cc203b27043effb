/*
 * Tests the window mode service against a fake port, a test clock and real preferences from a
 * backend harness, and closes with the web view registry alone and the port over a real
 * QQuickWindow. Most service tests store a frame, call restore and compare the exact list of
 * operations the port recorded, so the order of calls is checked along with their values. Timing
 * tests advance the clock by hand. Log lines are checked where the operations alone would not tell
 * which branch ran.
 */
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "testing/qt_printers.h"

#include "backend/preferences.h"
#include "common/fake_window_port.h"
#include "common/qquick_window_port.h"
#include "account/web/embedded_web_view_registry.h"
#include "shell/lifecycle/window_mode_service.h"
#include "testing/backend_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

// Writes each call to a log shared by several views, so a test sees their order as well. The entry
// is added before the optional throw, which lets a failing view show that it was reached.
class RecordingView final : public PausableWebView {
 public:
  RecordingView(QStringList& log, QString name, bool fails = false) : log_(log), name_(std::move(name)), fails_(fails) {}
  void pause() override { act("pause"); }
  void resume() override { act("resume"); }

 private:
  void act(const char* what) {
    log_ << name_ + " " + what;
    if (fails_) throw std::runtime_error("the view cannot");
  }
  QStringList& log_;
  QString name_;
  bool fails_;
};

// The service is declared last because it holds references to the other members: it is built after
// them and destroyed before them. Its initialiser uses backend_.services, which must therefore
// exist before the constructor body calls start.
class WindowModeServiceTest : public ::testing::Test {
 protected:
  WindowModeServiceTest() : backend_({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}) {
    backend_.start();
  }

  Preferences& preferences() { return backend_.services->preferences(); }
  // Takes a size, not the right and bottom edges, to match the stored keys. The maximised flag is
  // left as it was.
  void store(double x, double y, double width, double height) {
    runTask(preferences().setDouble("window_x", x));
    runTask(preferences().setDouble("window_y", y));
    runTask(preferences().setDouble("window_width", width));
    runTask(preferences().setDouble("window_height", height));
  }
  QStringList storedKeys() {
    QStringList keys = preferences().keys();
    // Other preferences may share the store, so the list is narrowed to the window's keys and
    // sorted to make it comparable.
    keys.removeIf([](const QString& key) { return !key.startsWith("window_"); });
    keys.sort();
    return keys;
  }
  // A new service over a preferences file read back from disk.
  QStringList restore() {
    service_.initialize();
    // Drops what initialize recorded, so the returned list holds the restore's operations alone.
    port_.operations.clear();
    EXPECT_FALSE(service_.restoreWindowState());
    return port_.operations;
  }

  testing::BackendHarness backend_;
  FakeWindowPort port_;
  EmbeddedWebViewRegistry views_;
  WindowModeService service_{port_, backend_.services->preferences(), backend_.clock, views_};
};

TEST_F(WindowModeServiceTest, InitializeSetsTheLimitsAndTheFramelessStyle) {
  service_.initialize();
  EXPECT_EQ(port_.operations, QStringList({"setMaximizable true", "setResizable true", "setMinimumSize 712x460",
                                           "setMaximumSize 10000x10000", "setFrameless true"}));
}

// With nothing stored, the four numbers log as null and the flag falls back to false.
TEST_F(WindowModeServiceTest, FirstStartAppliesTheDefaultSizeCentred) {
  EXPECT_EQ(restore(), QStringList({"setSize 1440x800", "center"}));
  EXPECT_TRUE(backend_.log.contains("[WindowMode] restoreWindowState: (null, null, nullxnull) maximized=false"));
  EXPECT_TRUE(backend_.log.contains("[WindowMode] detected 1 display(s): [(0, 0, 1920, 1080)]"));
  EXPECT_TRUE(backend_.log.contains("[WindowMode] no saved state, applied default size and centered"));
}

// Each case stores a frame, swaps in a set of displays and expects the corner that isWindowVisible
// and clampToNearestDisplay lead to.
TEST_F(WindowModeServiceTest, RestoresAFrameByTheDisplaysThatExistNow) {
  struct Case {
    const char* name;
    QList<DisplayRect> displays;
    DisplayRect saved;
    QPointF expected;
    const char* line;
  };
  const QList<DisplayRect> two{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
  // In the third case 20 of 1440 units of width show, under the 60 needed, so x drops to 1920 -
  // 1440 = 480 while y 100 stays. In the fourth the window's centre is (-2280, 2400), 1320 across
  // from the left display's centre and 3240 from the right one's; x is raised to -1920 and y
  // lowered to 1080 - 800 = 280. In the last, 1500 does not fit in 1280, so x becomes the left
  // edge.
  const Case cases[] = {
      {"on a display", two, {100, 50, 1540, 850}, {100, 50}, "saved position is visible, restoring as-is"},
      // Less than a quarter of its area shows, but 100 px of its width does.
      {"mostly off, 100 px shown", {{0, 0, 1920, 1080}}, {1820, 900, 3260, 1700}, {1820, 900},
       "saved position is visible"},
      {"second display gone: onto the one overlapped", {{0, 0, 1920, 1080}}, {1900, 100, 3340, 900}, {480, 100},
       "saved position out of screen, clamped to (480, 100)"},
      {"no overlap: the nearest centre", {{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}}, {-3000, 2000, -1560, 2800},
       {-1920, 280}, "clamped to (-1920, 280)"},
      {"wider than the display: its left edge", {{0, 0, 1280, 720}}, {2000, 0, 3500, 500}, {0, 0},
       "clamped to (0, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.displayRects = c.displays;
    store(c.saved.left, c.saved.top, c.saved.width(), c.saved.height());
    const QString position = QStringLiteral("setPosition %1,%2").arg(c.expected.x()).arg(c.expected.y());
    const QString size = QStringLiteral("setSize %1x%2").arg(c.saved.width()).arg(c.saved.height());
    // Cleared for each case, so a line logged by an earlier case cannot satisfy the check below.
    backend_.log.clear();
    // The position appears on both sides of the size because restoring sets it before and after
    // resizing.
    EXPECT_EQ(restore(), QStringList({position, size, position}));
    EXPECT_TRUE(backend_.log.contains(QString::fromUtf8(c.line))) << backend_.log.text().toStdString();
  }
}

TEST_F(WindowModeServiceTest, UnusableFramesGiveTheDefault) {
  // Each frame breaks one rule: width 700 is under 712, height 459 is under 460, and x 50000 and y
  // -50000 sit exactly on the excluded limits.
  const DisplayRect frames[] = {{0, 0, 700, 600}, {0, 0, 1000, 459}, {50000, 0, 51000, 800}, {0, -50000, 1000, -49000}};
  for (const DisplayRect& frame : frames) {
    store(frame.left, frame.top, frame.width(), frame.height());
    EXPECT_EQ(restore(), QStringList({"setSize 1440x800", "center"})) << frame.toString().toStdString();
  }
}

TEST_F(WindowModeServiceTest, AMaximisedWindowIsMovedToItsFrameThenMaximisedWithoutASize) {
  runTask(preferences().setBool("window_maximized", true));
  // The flag is stored without a frame here, so there is no position to apply, and the default
  // size must not be applied either.
  EXPECT_EQ(restore(), QStringList({"maximize"}));
  store(200, 100, 1000, 700);
  EXPECT_EQ(restore(), QStringList({"setPosition 200,100", "maximize"}));
  EXPECT_TRUE(backend_.log.contains("[WindowMode] window maximized"));
}

// The frame still has to be complete and in range for its size to be used; just the two position
// calls fall away.
TEST_F(WindowModeServiceTest, WhereWindowsCannotBePlacedOnlyTheSizeIsRestored) {
  port_.positionable = false;
  store(200, 100, 1000, 700);
  EXPECT_EQ(restore(), QStringList({"setSize 1000x700"}));
}

TEST_F(WindowModeServiceTest, AFailingWindowSystemLeavesTheWindowAsItIs) {
  store(200, 100, 1000, 700);
  port_.failOn("setSize");
  // The position was applied before setSize threw. It stays, and the second position call is never
  // reached.
  EXPECT_EQ(restore(), QStringList({"setPosition 200,100"}));
  port_.clearFailures();
  port_.failOn("displays");  // no display information: the frame counts as visible
  // -30000 lies within the position limit, so the frame is usable, and with no displays to compare
  // it is restored far off any normal screen.
  store(-30000, -30000, 1000, 700);
  EXPECT_EQ(restore(), QStringList({"setPosition -30000,-30000", "setSize 1000x700", "setPosition -30000,-30000"}));
}

// The first save sets the baseline of x 10 and width 1000 that the later steps must leave
// untouched.
TEST_F(WindowModeServiceTest, SavesTheNormalFrameAndOnlyTheFlagOtherwise) {
  port_.currentPosition = {10, 20};
  port_.currentSize = {1000, 700};
  runTask(service_.saveCurrentState());
  EXPECT_EQ(storedKeys(), QStringList({"window_height", "window_maximized", "window_width", "window_x", "window_y"}));
  EXPECT_EQ(preferences().getDouble("window_x"), 10);
  EXPECT_EQ(preferences().getDouble("window_height"), 700);
  EXPECT_EQ(preferences().getBool("window_maximized"), false);

  struct Case {
    const char* name;
    bool maximized;
    bool minimized;
    bool visible;
    QSizeF size;
  };
  // Each row has one reason to skip the frame. The last is 700 wide, below the minimum of 712,
  // though the window is visible and normal.
  const Case kept[] = {{"maximised", true, false, true, {1800, 1000}},
                       {"minimised", false, true, true, {1800, 1000}},
                       {"hidden", false, false, false, {1800, 1000}},
                       {"700 wide", false, false, true, {700, 1000}}};
  for (const Case& c : kept) {
    SCOPED_TRACE(c.name);
    port_.maximizedState = c.maximized;
    port_.minimizedState = c.minimized;
    port_.visibleState = c.visible;
    port_.currentSize = c.size;
    port_.currentPosition = {300, 300};
    runTask(service_.saveCurrentState());
    // The flag is written before the frame is considered, so it follows the window even in the
    // cases where the frame is kept.
    EXPECT_EQ(preferences().getBool("window_maximized"), c.maximized);
    EXPECT_EQ(preferences().getDouble("window_x"), 10);
    EXPECT_EQ(preferences().getDouble("window_width"), 1000);
  }

  // A failure while saving keeps the values there were.
  port_.maximizedState = port_.minimizedState = false;
  port_.visibleState = true;
  // The position is read after the flag is stored and before any coordinate is, so width stays
  // 1000 although the window is now 1500 wide.
  port_.failOn("position");
  port_.currentSize = {1500, 900};
  // The task still finishes, because the save catches the exception itself.
  EXPECT_TRUE(runTask(service_.saveCurrentState()).finished);
  EXPECT_EQ(preferences().getDouble("window_width"), 1000);
  port_.clearFailures();

  // What was saved comes back from the file at the next start.
  backend_.settle();
  testing::BackendHarness next({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")});
  QDir().mkpath(QFileInfo(next.preferencesFile()).path());
  // The file is copied before the second backend starts, so that the backend begins with the saved
  // values.
  ASSERT_TRUE(QFile::copy(backend_.preferencesFile(), next.preferencesFile()));
  next.start();
  FakeWindowPort nextPort;
  // Here initialize is not called, so the port's list holds nothing but the restore's operations.
  WindowModeService nextService(nextPort, next.services->preferences(), next.clock, views_);
  nextService.restoreWindowState();
  EXPECT_EQ(nextPort.operations, QStringList({"setPosition 10,20", "setSize 1000x700", "setPosition 10,20"}));
}

// Moves at 0 and 300 ms: at 799 ms nothing is stored yet, and at 800 ms the second position is. A
// timer that was not restarted would have saved at 500 ms.
TEST_F(WindowModeServiceTest, MovesAndResizesAreSavedOnce500msAfterTheLast) {
  service_.initialize();
  port_.currentSize = {1000, 700};
  port_.userMoves({10, 10});
  backend_.clock.advance(std::chrono::milliseconds(300));
  port_.userMoves({40, 40});
  backend_.clock.advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(preferences().containsKey("window_x"));
  EXPECT_TRUE(service_.hasPendingSave());
  backend_.clock.advance(std::chrono::milliseconds(1));
  // The timeout starts the save detached, so its writes need to be let finish before the values
  // are read.
  backend_.settle();
  EXPECT_EQ(preferences().getDouble("window_x"), 40);
  EXPECT_FALSE(service_.hasPendingSave());

  // The exit's save cancels a pending one.
  port_.userResizes({1100, 800});
  // The clock is not advanced after the resize, so the stored 1100 can come only from this direct
  // save.
  runTask(service_.saveCurrentState());
  EXPECT_FALSE(service_.hasPendingSave());
  EXPECT_EQ(preferences().getDouble("window_width"), 1100);
}

TEST_F(WindowModeServiceTest, WindowEventsPauseAndResumeTheWebViews) {
  QStringList log;
  // The failing view is registered first, so an exception that escaped the registry's loop would
  // keep the second view out of the log.
  RecordingView failing(log, "a", true), other(log, "b");
  views_.registerView(&failing);
  views_.registerView(&other);
  service_.initialize();

  emit port_.minimized();
  EXPECT_EQ(log, QStringList({"a pause", "b pause"}));
  log.clear();
  emit port_.restored();
  EXPECT_EQ(log, QStringList({"a resume", "b resume"}));
  // Restoring also schedules a save, since the window is back at a normal frame worth storing.
  EXPECT_TRUE(service_.hasPendingSave());
  log.clear();
  emit port_.maximized();
  EXPECT_EQ(log, QStringList({"a resume", "b resume"}));

  log.clear();
  port_.operations.clear();
  service_.hideWindow();
  EXPECT_EQ(log, QStringList({"a pause", "b pause"}));
  EXPECT_EQ(port_.operations, QStringList({"hide"}));
  log.clear();
  port_.operations.clear();
  service_.showAndFocusWindow();
  EXPECT_EQ(port_.operations, QStringList({"show", "focus", "requestFrame"}));
  EXPECT_EQ(log, QStringList({"a resume", "b resume"}));
  // Both views are locals and die before the fixture's registry, which holds pointers to them.
  views_.unregisterView(&failing);
  views_.unregisterView(&other);
}

TEST(EmbeddedWebViewRegistryTest, PassesAFailingViewAndForgetsUnregisteredOnes) {
  EmbeddedWebViewRegistry registry;
  registry.pauseAll();  // nothing registered: nothing happens
  QStringList log;
  RecordingView first(log, "first", true), second(log, "second");
  registry.registerView(&first);
  registry.registerView(&second);
  // Registering a view twice must not make it be paused twice: the size stays 2 and the log below
  // has one entry for it.
  registry.registerView(&first);
  EXPECT_EQ(registry.size(), 2);
  registry.pauseAll();
  EXPECT_EQ(log, QStringList({"first pause", "second pause"}));
  registry.unregisterView(&first);
  log.clear();
  registry.resumeAll();
  EXPECT_EQ(log, QStringList({"second resume"}));
}

// Runs the service through the real port, so the limits and flags are read back from the window
// itself.
TEST(QQuickWindowPortTest, AnOffscreenWindowTakesTheLimitsAndReportsItsStates) {
  QQuickWindow window;
  QQuickWindowPort port(&window);
  testing::BackendHarness backend({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")});
  backend.start();
  EmbeddedWebViewRegistry views;
  WindowModeService service(port, backend.services->preferences(), backend.clock, views);
  service.initialize();
  EXPECT_EQ(window.minimumSize(), QSize(712, 460));
  EXPECT_EQ(window.maximumSize(), QSize(10000, 10000));
  EXPECT_TRUE(window.flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(port.canPosition());

  service.restoreWindowState();
  // The new backend has no saved frame, so the default size applies.
  EXPECT_EQ(window.size(), QSize(1440, 800));
  ASSERT_FALSE(port.displays().isEmpty());

  QStringList events;
  QObject::connect(&port, &WindowPort::maximized, [&] { events << "maximized"; });
  QObject::connect(&port, &WindowPort::unmaximized, [&] { events << "unmaximized"; });
  QObject::connect(&port, &WindowPort::minimized, [&] { events << "minimized"; });
  QObject::connect(&port, &WindowPort::restored, [&] { events << "restored"; });
  window.setWindowStates(Qt::WindowMaximized);
  window.setWindowStates(Qt::WindowMinimized);
  window.setWindowStates(Qt::WindowNoState);
  // Minimising a maximised window reports minimized alone. The unmaximized event comes when the
  // window returns to normal, just before restored.
  EXPECT_EQ(events, QStringList({"maximized", "minimized", "unmaximized", "restored"}));

  // Showing a minimised window (the host's "requestShowWindow") restores it first.
  window.setWindowStates(Qt::WindowMinimized);
  ASSERT_TRUE(port.isMinimized());
  service.showAndFocusWindow();
  EXPECT_FALSE(port.isMinimized());
  EXPECT_TRUE(port.isVisible());
}

}  // namespace
}  // namespace dorvane
