// What the runtime bootstrap view shows of a progress report, and the view itself in each state (saved under
// screens/shell).
#include <cmath>

#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "shell/runtime/runtime_bootstrap_controller.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

const QString kWaiting = QStringLiteral("正在准备运行环境，请稍候，完成后自动进入主界面。");
const QString kFailed = QStringLiteral("运行环境准备失败，请重试。");

// One table row feeds both the controller test and the rendered view test, so the two can't drift
// apart. The first three fields after the trace name's place are input and expected text: progress
// and retryAllowed go in, the rest is what must come out. The name also ends up in the saved
// picture's name, so it has to stay unique.
struct ViewCase {
  const char* name;
  RuntimeBootstrapProgress progress;
  bool retryAllowed;
  QString message;
  double fraction;
  bool indeterminate;
  QString caption;
  bool retry;
};

const ViewCase kCases[] = {
    {"checking", {}, false, kWaiting, 0.0, true, QStringLiteral("准备运行环境..."), false},
    {"quarter", {.stage = RuntimeStage::downloading, .pythonProgress = 0.5, .nodeProgress = 0.0, .error = {}}, false,
     kWaiting, 0.25, false, QStringLiteral("准备运行环境..."), false},
    {"error_retry", {.stage = RuntimeStage::error, .pythonProgress = 0.0, .nodeProgress = 0.0, .error = {}}, true,
     kFailed, 0.0, false, QStringLiteral("初始化失败"), true},
    {"error_no_retry",
     {.stage = RuntimeStage::error, .pythonProgress = 1.0, .nodeProgress = 0.4,
      .error = QStringLiteral("Node.js: 校验失败; Python: 下载超时")},
     false, QStringLiteral("Node.js: 校验失败; Python: 下载超时"), 0.7, false, QStringLiteral("初始化失败"), false},
};

TEST(RuntimeBootstrapControllerTest, ShowsEachProgress) {
  for (const ViewCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RuntimeBootstrapController controller;
    controller.setProgress(c.progress);
    controller.setRetryAllowed(c.retryAllowed);
    EXPECT_EQ(controller.title(), "环境准备中");
    EXPECT_EQ(controller.message(), c.message);
    EXPECT_DOUBLE_EQ(controller.fraction(), c.fraction);
    EXPECT_EQ(controller.indeterminate(), c.indeterminate);
    EXPECT_EQ(controller.caption(), c.caption);
    EXPECT_EQ(controller.retryOffered(), c.retry);
  }
}

// The means here are (3.0 + 1.0) / 2 = 2 and (-2.0 + 0.0) / 2 = -1, both outside 0 to 1.
TEST(RuntimeBootstrapControllerTest, FractionIsClampedAndANotANumberIsZero) {
  RuntimeBootstrapController controller;
  controller.setProgress({.stage = RuntimeStage::downloading, .pythonProgress = 3.0, .nodeProgress = 1.0, .error = {}});
  EXPECT_DOUBLE_EQ(controller.fraction(), 1.0);
  controller.setProgress({.stage = RuntimeStage::downloading, .pythonProgress = -2.0, .nodeProgress = 0.0, .error = {}});
  EXPECT_DOUBLE_EQ(controller.fraction(), 0.0);
  // One NaN zeroes the whole fraction; the valid 0.5 of the other runtime doesn't count as 0.25.
  controller.setProgress({.stage = RuntimeStage::error, .pythonProgress = std::nan(""), .nodeProgress = 0.5, .error = {}});
  EXPECT_DOUBLE_EQ(controller.fraction(), 0.0);
  EXPECT_FALSE(controller.indeterminate());  // a failed bar stands still, also at 0
}

TEST(RuntimeBootstrapControllerTest, RetryAsksOnlyWhenOffered) {
  RuntimeBootstrapController controller;
  // The spy has to be connected before the first retry(), since it records only later signals.
  QSignalSpy asked(&controller, &RuntimeBootstrapController::retryRequested);
  controller.setRetryAllowed(true);
  controller.retry();  // not failed: no button
  controller.setProgress({.stage = RuntimeStage::error, .pythonProgress = 0, .nodeProgress = 0, .error = {}});
  controller.retry();
  controller.setRetryAllowed(false);
  controller.retry();
  // Of the three calls only the middle one meets both conditions, the error stage and permission
  // to retry.
  EXPECT_EQ(asked.count(), 1);
}

TEST(RuntimeBootstrapViewTest, RendersEachState) {
  for (const ViewCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared before the screen, so it is destroyed after it and the pointer given to the view
    // stays valid while the view exists.
    RuntimeBootstrapController controller;
    controller.setProgress(c.progress);
    controller.setRetryAllowed(c.retryAllowed);
    auto screen = testing::RenderedScreen::load(
        QStringLiteral("RuntimeBootstrapView"),
        {.size = {1440, 768}, .properties = {{QStringLiteral("controller"), QVariant::fromValue(&controller)}}});
    // A fatal check, because the lookups below dereference items of the loaded view; a failure
    // also ends the remaining cases.
    ASSERT_TRUE(screen->isReady());
    screen->waitForFrame();
    EXPECT_EQ(screen->text("bootstrapTitle"), "环境准备中");
    EXPECT_EQ(screen->text("bootstrapMessage"), c.message);
    EXPECT_EQ(screen->text("bootstrapCaption"), c.caption);
    EXPECT_EQ(screen->item("bootstrapRetryButton")->isVisible(), c.retry);
    EXPECT_EQ(screen->item("bootstrapProgressRunner")->isVisible(), c.indeterminate);
    QQuickItem* bar = screen->item("bootstrapProgressBar");
    EXPECT_LE(bar->width(), 540);
    EXPECT_EQ(bar->height(), 6);
    if (!c.indeterminate) {
      // Half a pixel of tolerance allows for rounding. At a bar width of 540, the quarter case
      // expects a fill of 135.
      EXPECT_NEAR(screen->item("bootstrapProgressFill")->width(), bar->width() * c.fraction, 0.5);
    }
    EXPECT_FALSE(screen->item("bootstrapLogoFallback")->isVisible());
    EXPECT_FALSE(screen->save("shell", QStringLiteral("bootstrap_") + c.name).isEmpty());
  }
}

}  // namespace
}  // namespace dorvane
