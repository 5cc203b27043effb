// The sidebar's history after a restart, with the real engine: the chat's services are made before the engine
// starts (as the application assembles them), and the conversations stored by the earlier run are listed once
// the engine is ready.
#include <QDir>

#include <gtest/gtest.h>

#include "backend/backend_services.h"
#include "chat/core/chat_services.h"
#include "engine_client/borvik_client.h"
#include "testing/qt_printers.h"
#include "testing/shell_harness.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

QStringList titles(const ChatHistoryList& list) {
  QStringList out;
  if (list.hasValue()) {
    for (const ChatHistorySession& session : list.value()) out << session.title;
  }
  return out;
}

TEST(HistoryAfterRestartTest, StoredConversationsAreListedOnceTheEngineIsReady) {
  testing::ShellHarness shell;
  BorvikClient& engine = shell.services->engine();
  const QString work = shell.root.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));

  // The earlier run: two conversations, then the engine ends with the program.
  ASSERT_FALSE(runTask(shell.services->startup().run()).failed());
  ASSERT_TRUE(engine.isInitialized());
  ASSERT_FALSE(runTask(engine.sessionCreate(QStringLiteral("租赁合同审查"), work)).failed());
  ASSERT_FALSE(runTask(engine.sessionCreate(QStringLiteral("劳动仲裁"), work)).failed());
  ASSERT_FALSE(runTask(engine.shutdown()).failed());
  ASSERT_FALSE(engine.isInitialized());

  // The next start.
  ChatServices chat({.client = engine,
                     .clientInitialized = [&engine] { return engine.isInitialized(); },
                     .clock = shell.backend->clock,
                     .preferences = shell.backend->services->preferences()});
  EXPECT_TRUE(titles(chat.historyLists().chatHistorySessions()).isEmpty());
  ASSERT_FALSE(runTask(shell.services->startup().run()).failed());
  ASSERT_TRUE(engine.isInitialized());
  ASSERT_TRUE(testing::waitUntil(
      [&] { return titles(chat.historyLists().chatHistorySessions()).size() == 2; }, 10s))
      << titles(chat.historyLists().chatHistorySessions()).join(u'|').toStdString();
  QStringList listed = titles(chat.historyLists().chatHistorySessions());
  listed.sort();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("劳动仲裁"), QStringLiteral("租赁合同审查")}));
}

}  // namespace
}  // namespace dorvane
