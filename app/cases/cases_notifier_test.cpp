// Appending a promoted session to its case: stored, published, once per session, nothing for unknown cases.
#include "cases/cases_notifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "cases/case_holders.h"
#include "cases/cases_repository.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

struct Cases {
  CasesRepository repository;
  CaseHolders holders;
  testing::VirtualClock clock;
  CasesNotifier notifier{repository, holders, clock};

  Cases() {
    testing::runTask(repository.save({"case_1", "合同纠纷", "/w/1", {"s0"}, QDateTime()}));
    testing::runTask(repository.save({"case_2", "劳动仲裁", "", {}, QDateTime()}));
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

}  // namespace
}  // namespace dorvane
