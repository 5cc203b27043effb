// The knowledge index end to end with the stand-in library: a case folder is opened, indexed and searched
// through the workspace manager and the search tool, and everything is released at the end (the address
// sanitizer's leak check covers what the library and the worker allocate).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/knowledge/pellan_runtime.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "cases/knowledge/search_workspace_service.h"
#include "testing/task_runner.h"
#include "testing/temporary_home.h"
#include "testing/virtual_clock.h"

#ifdef DORVANE_PELLAN_LIBRARY  // a build without the stand-ins has no library to run against
namespace dorvane {
namespace {

TEST(PellanRealLibraryTest, AFolderIsIndexedSearchedAndReleased) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The library keeps its key in the user's home: the test's own, not the one of whoever runs it.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const testing::TemporaryHome temporaryHome(home.path());
  QFile note(dir.filePath(QStringLiteral("lease.txt")));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write(QStringLiteral("租赁合同约定押金三个月。The deposit is returned at the end.\n").toUtf8());
  note.close();
  const QString folder = QDir(dir.path()).canonicalPath();

  static PellanFFI library(DORVANE_PELLAN_LIBRARY);
  testing::VirtualClock clock;
  PellanRuntime runtime(clock, library);
  PellanWorkspaceManager manager(
      {.runtime = runtime, .clock = clock, .apiBaseUrl = QStringLiteral("http://127.0.0.1:9"), .reportFault = {}});
  ASSERT_TRUE(testing::runTask(manager.initializePellanRuntime(QStringLiteral("tok"))).value());
  testing::runTask(manager.switchTo(folder));
  ASSERT_TRUE(manager.hasClient(folder));
  // Indexing runs on the library's own threads; the bound is a safety net only.
  ASSERT_TRUE(testing::waitUntil([&] {
    const auto status = testing::runTask(manager.status(folder));
    return !status.failed() && status.value().indexedFileCount >= 1 && !status.value().scanning &&
           status.value().pendingCount == 0;
  }));

  SearchWorkspaceService search(manager);
  const nlohmann::ordered_json result =
      testing::runTask(search.execute({{"query", "押金"}}, folder)).value();
  EXPECT_EQ(result["isError"], false);
  ASSERT_FALSE(result["structuredContent"]["results"].empty()) << result.dump();
  EXPECT_NE(result["content"][0]["text"].get<std::string>().find("lease.txt"), std::string::npos) << result.dump();

  testing::runTask(manager.stopAll());
  testing::runTask(runtime.dispose());
  EXPECT_FALSE(runtime.isInitialized());
  EXPECT_FALSE(manager.hasClient(folder));
}

}  // namespace
}  // namespace dorvane
#endif
