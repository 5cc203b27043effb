// The case changes: each stored, then published as the list the store answers with.
#include "cases/cases_notifier.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "cases/cases_repository.h"
#include "cases/cases_store_error.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

struct Cases {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::TempPreferences prefs;
  CasesRepository repository{{.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock}};
  CaseHolders holders;
  CasesNotifier notifier{repository, holders, clock};

  Cases() {
    testing::runTask(
        repository.upsert({.id = "case_1", .name = "合同纠纷", .workspaceDir = "/w/1", .sessionIds = {"s0"}}));
    testing::runTask(repository.upsert({.id = "case_2", .name = "劳动仲裁"}));
    testing::runTask(notifier.build());
  }
  void append(const QString& caseId, const QString& sessionId) {
    ASSERT_TRUE(testing::runTask(notifier.appendSession(caseId, sessionId)).finished);
  }
  QList<CaseInfo> stored() { return testing::runTask(repository.loadAll()).value(); }
};

TEST(CasesNotifierTest, AppendsStoresAndPublishesWithTheTimeOfChange) {
  Cases f;
  f.clock.advance(std::chrono::hours(1));
  f.append("case_1", "s1");
  ASSERT_EQ(f.holders.cases().size(), 2);
  EXPECT_EQ(f.holders.cases()[0].sessionIds, (QStringList{"s0", "s1"}));
  EXPECT_EQ(f.holders.cases()[0].updatedAt, f.clock.now());
  EXPECT_EQ(f.stored(), f.holders.cases());
}

TEST(CasesNotifierTest, PresentSessionUnknownCaseOrBlankIdChangeNothing) {
  Cases f;
  QSignalSpy published(&f.holders, &CaseHolders::casesChanged);
  f.append("case_1", "s0");
  f.append("case_9", "s1");
  f.append("case_2", "  ");
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(f.stored()[0].sessionIds, QStringList{"s0"});
  EXPECT_TRUE(f.stored()[1].sessionIds.isEmpty());
}

TEST(CasesNotifierTest, CreateMakesANewestCaseWithAnIdOfTheTimeInMicroseconds) {
  Cases f;
  f.clock.advance(std::chrono::minutes(5));
  const auto created = testing::runTask(f.notifier.create(" 新案件 ", {"民事", " 合同 "}, "/w/new"));
  ASSERT_TRUE(created.finished);
  const CaseInfo& info = created.value();
  EXPECT_EQ(info.id, QStringLiteral("case_") + QString::number(f.clock.now().toMSecsSinceEpoch() * 1000));
  EXPECT_EQ(info.name, " 新案件 ") << "not trimmed here";
  EXPECT_EQ(info.tags, (QStringList{"民事", " 合同 "}));
  EXPECT_EQ(info.workspaceDir, "/w/new");
  EXPECT_EQ(info.createdAt, info.updatedAt);
  EXPECT_EQ(info.createdAt, CaseTime(f.clock.now()));
  EXPECT_TRUE(info.sessionIds.isEmpty());
  ASSERT_EQ(f.holders.cases().size(), 3);
  EXPECT_EQ(f.holders.cases().first(), info);
  EXPECT_EQ(f.stored(), f.holders.cases());
}

TEST(CasesNotifierTest, SaveDeleteAndRemoveSessionPublishWhatIsStored) {
  Cases f;
  f.clock.advance(std::chrono::hours(2));
  CaseInfo edited = f.holders.caseById("case_2").value();
  edited.name = "劳动仲裁（二审）";
  ASSERT_TRUE(testing::runTask(f.notifier.save(edited)).finished);
  EXPECT_EQ(f.holders.cases().first().name, "劳动仲裁（二审）");
  EXPECT_EQ(f.holders.cases().first().updatedAt, CaseTime(f.clock.now())) << "saving is a change";

  f.clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(testing::runTask(f.notifier.removeSession("case_1", "s0")).finished);
  EXPECT_EQ(f.holders.cases().first().id, "case_1");
  EXPECT_TRUE(f.holders.cases().first().sessionIds.isEmpty());

  ASSERT_TRUE(testing::runTask(f.notifier.deleteCase("case_1")).finished);
  ASSERT_EQ(f.holders.cases().size(), 1);
  EXPECT_EQ(f.holders.cases().first().id, "case_2");
  EXPECT_EQ(f.stored(), f.holders.cases());
}

TEST(CasesNotifierTest, AFailedFirstLoadLeavesTheListFailedAndPassesTheErrorOn) {
  testing::VirtualClock clock;
  QTemporaryDir dir;
  testing::TempPreferences prefs;
  QFile file(dir.filePath("vellomir_cases.db"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(2048, 'x'));
  file.close();
  CasesRepository repository({.baseDir = dir.path(), .preferences = prefs.preferences(), .clock = clock});
  CaseHolders holders;
  CasesNotifier notifier(repository, holders, clock);

  const auto built = testing::runTask(notifier.build());
  ASSERT_TRUE(built.failed());
  EXPECT_THROW(std::rethrow_exception(built.error), CasesStoreError);
  EXPECT_EQ(holders.loadState(), CasesLoadState::Failed);
  EXPECT_NE(holders.loadError().toStdString().find("file is not a database"), std::string::npos)
      << holders.loadError().toStdString();
  EXPECT_TRUE(holders.cases().isEmpty());
}

TEST(CasesNotifierTest, AFailedChangeLeavesThePublishedListAsItWas) {
  Cases f;
  const QList<CaseInfo> before = f.holders.cases();
  QSignalSpy published(&f.holders, &CaseHolders::casesChanged);
  ASSERT_TRUE(testing::runTask(f.repository.close()).finished);
  QFile::remove(f.dir.filePath("vellomir_cases.db"));
  ASSERT_TRUE(QDir(f.dir.path()).mkdir("vellomir_cases.db"));  // a folder where the file was: it cannot open

  const auto created = testing::runTask(f.notifier.create("新案件", {}, "/w/new"));
  EXPECT_TRUE(created.failed());
  EXPECT_TRUE(testing::runTask(f.notifier.appendSession("case_1", "s9")).failed());
  EXPECT_EQ(published.count(), 0);
  EXPECT_EQ(f.holders.cases(), before);
}

}  // namespace
}  // namespace dorvane
