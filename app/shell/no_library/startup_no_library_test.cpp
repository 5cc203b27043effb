// Start-up in a program that finds no engine library at all.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "cases/cases_database.h"

#include "testing/qt_printers.h"
#include "testing/shell_harness.h"
#include "testing/task_runner.h"
#include "testing/tracked_events.h"

namespace dorvane {
namespace {

using testing::runTask;

// Start-up itself returns true although the engine stays uninitialized: the missing library shows
// up only in the tracked reports and the log.
TEST(StartupWithoutEngineTest, OneFatalReportAndTheRuntimeHandOverFailsButStaysReady) {
  testing::ShellHarness shell;
  shell.installScriptRuntimes();
  const auto started = runTask(shell.services->startup().run());
  ASSERT_FALSE(started.failed()) << started.errorText();
  EXPECT_TRUE(started.value());
  EXPECT_FALSE(shell.services->engine().isInitialized());

  const TrackingService& tracking = shell.backend->services->tracking();
  const QStringList tracked = testing::trackedExceptions(tracking);
  // The filter shows that the fatal report came once, the two positions fix its order before the
  // runtime report, and the final size rules out a third.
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
  // The handler records each method name and answers with an empty value, so the list below proves
  // that exitApp was the one request that reached the host.
  shell.services->channel().setHostHandler([&host](QString method, QVariantList) -> QCoro::Task<QVariant> {
    host << method;
    co_return QVariant();
  });
  EXPECT_TRUE(runTask(shell.services->lifecycle().exitAppFromTray()).finished);
  EXPECT_EQ(host, QStringList({"exitApp"}));
  // Stopping the sessions of an engine that never started answers false and fails nothing.
  EXPECT_FALSE(shell.backend->log.contains("退出前清理失败"));
  EXPECT_TRUE(testing::trackedExceptions(tracking).filter("退出清理失败").isEmpty());
}

// Each round builds its own harness, so the damaged file of the second cannot touch the cases
// stored in the first.
TEST(StartupWithoutEngineTest, StartLoadsTheStoredCasesOnceAndAFailedLoadReadsAsNoCases) {
  struct Case {
    const char* what;
    bool damaged;
  };
  for (const Case& c : {Case{"stored cases", false}, Case{"a damaged file", true}}) {
    testing::ShellHarness shell;
    const QString baseDir = shell.services->baseDir();
    if (c.damaged) {
      ASSERT_TRUE(QDir().mkpath(baseDir));
      QFile file(baseDir + "/vellomir_cases.db");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The path exists but holds 1024 bytes of '#', so the load has to fail instead of finding no
      // file. Leaving the block closes the file, which puts the bytes on disk before start-up
      // runs.
      file.write(QByteArray(1024, '#'));
    } else {
      CasesDatabase stored(baseDir);
      // Written through a separate database object on the same folder, so the holders can get the
      // case only by loading it. The session ids go in as JSON text and come back as the set
      // {"s1"}.
      ASSERT_FALSE(runTask(stored.upsert({CaseEntry{.id = "case_1", .name = "合同纠纷", .workspaceDir = "/w/1",
                                                     .tags = "[]", .createdAt = 1, .updatedAt = 2,
                                                     .sessionIds = R"(["s1"])"}}))
                       .failed());
    }
    const CaseHolders& holders = shell.services->caseHolders();
    EXPECT_EQ(holders.loadState(), CasesLoadState::Loading) << c.what;
    ASSERT_FALSE(runTask(shell.services->startup().run()).failed()) << c.what;
    // The end of run() does not promise that the load has ended, so the test waits until the state
    // leaves Loading before it looks at the result.
    ASSERT_TRUE(testing::waitUntil([&] { return holders.loadState() != CasesLoadState::Loading; })) << c.what;
    if (c.damaged) {
      EXPECT_EQ(holders.loadState(), CasesLoadState::Failed);
      EXPECT_TRUE(holders.cases().isEmpty());
      EXPECT_TRUE(shell.backend->log.contains("加载案件列表失败: ")) << shell.backend->log.text().toStdString();
    } else {
      ASSERT_EQ(holders.cases().size(), 1);
      EXPECT_EQ(holders.cases()[0].name, "合同纠纷");
      EXPECT_EQ(holders.caseSessionIds(), QSet<QString>{"s1"});
    }
    // Closed in both rounds, also after a failed load, while the harness is still alive.
    EXPECT_TRUE(runTask(shell.services->cases().close()).finished) << c.what;
  }
}

}  // namespace
}  // namespace dorvane
