// Start-up in a program that finds no engine library at all.
#include <gtest/gtest.h>

#include "testing/qt_printers.h"
#include "testing/shell_harness.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using testing::runTask;

TEST(StartupWithoutEngineTest, OneFatalReportAndTheRuntimeHandOverFailsButStaysReady) {
  testing::ShellHarness shell;
  shell.installScriptRuntimes();
  const auto started = runTask(shell.services->startup().run());
  ASSERT_FALSE(started.failed()) << started.errorText();
  EXPECT_TRUE(started.value());
  EXPECT_FALSE(shell.services->engine().isInitialized());

  const TrackingService& tracking = shell.backend->services->tracking();
  const QStringList tracked = testing::trackedExceptions(tracking);
  EXPECT_EQ(tracked.filter("|Borvik SDK初始化失败|").size(), 1);
  EXPECT_EQ(tracked.value(0), "致命|Borvik SDK初始化失败|BorvikClient.initialize 返回 false");
  EXPECT_EQ(tracked.value(1),
            "错误|Borvik运行环境注入失败|Borvik not initialized. Call BorvikClient.initialize() first");
  EXPECT_EQ(tracked.size(), 2);

  const QString log = shell.backend->log.text();
  EXPECT_TRUE(log.contains("Borvik SDK 初始化失败"));
  EXPECT_TRUE(log.contains("Borvik runtime 配置失败: Borvik not initialized. Call BorvikClient.initialize() first"));
  EXPECT_FALSE(log.contains("Borvik SDK 初始化成功"));
  EXPECT_FALSE(log.contains("[MCP]"));
  EXPECT_FALSE(log.contains("[SKILL]"));
  EXPECT_TRUE(shell.services->nodeRepl().nodeExecutable().isEmpty());

  // The exit sequence still runs to its end and asks the host to exit.
  QStringList host;
  shell.services->channel().setHostHandler([&host](QString method, QVariantList) -> QCoro::Task<QVariant> {
    host << method;
    co_return QVariant();
  });
  EXPECT_TRUE(runTask(shell.services->lifecycle().exitAppFromTray()).finished);
  EXPECT_EQ(host, QStringList({"exitApp"}));
  EXPECT_FALSE(log.contains("退出前清理失败"));
}

}  // namespace
}  // namespace dorvane
