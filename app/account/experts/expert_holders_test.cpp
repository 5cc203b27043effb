// The shared expert holders: the list's loading states, the recently used experts as stored, and the hand-over
// to a fresh draft.
#include "account/experts/expert_holders.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "backend/preferences.h"
#include "testing/qt_printers.h"
#include "common/completion.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"

namespace dorvane {
namespace {

using testing::runTask;
using testing::TempPreferences;

// Spelled out instead of taken from ExpertHolders::kRecentKey: changing that constant would lose
// the lists already stored, and these tests would then fail.
constexpr char kKey[] = "expert_recent_summoned_v1";

// Fetches that end when the test says so, each with its own result.
struct PendingFetches {
  // One entry for each fetch, in the order they were started, so a test can end them in another
  // order.
  std::vector<Completion<QList<Expert>>> pending;

  // The function holds a pointer to this object, which therefore has to outlive the holders; the
  // tests declare it before them.
  std::function<QCoro::Task<QList<Expert>>()> fetcher() {
    return [this] { return wait(this); };
  }
  // A static coroutine with the pointer as a parameter, since a coroutine's parameters live in its
  // frame while a lambda's captures do not.
  static QCoro::Task<QList<Expert>> wait(PendingFetches* self) {
    Completion<QList<Expert>> result;
    // The stored copy and the local one share one outcome: resolving the entry in `pending`
    // resumes the await below.
    self->pending.push_back(result);
    co_return co_await result;
  }
};

QStringList loadedFrom(const QString& stored) {
  TempPreferences prefs;
  // The text has to be stored before the holders are made, because they read it only in their
  // constructor.
  prefs.setText(QString::fromLatin1(kKey), stored);
  ExpertHolders holders(ExpertHolders::Options{.preferences = &prefs.preferences()});
  return holders.recentIds();
}

TEST(ExpertHoldersTest, TheStoredRecentListIsReadLeniently) {
  struct Case {
    const char* stored;
    QStringList expected;
  };
  // The fourth text is valid JSON but a string, not an array. In the fifth, " e1 " is trimmed, the
  // number 7 becomes "7", the empty and null elements go, and the second "e1" stays.
  const Case cases[] = {
      {"", {}},
      {"not json", {}},
      {R"({"a": 1})", {}},
      {R"("e1")", {}},
      {R"([" e1 ", "", 7, null, "e1"])", {"e1", "7", "e1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(loadedFrom(QString::fromUtf8(c.stored)), c.expected) << c.stored;
}

TEST(ExpertHoldersTest, AddingMovesTheIdToTheFrontAndStoresTheList) {
  TempPreferences prefs;
  prefs.setText(QString::fromLatin1(kKey), QStringLiteral(R"(["a","b","c","b"])"));
  ExpertHolders holders(ExpertHolders::Options{.preferences = &prefs.preferences()});
  QSignalSpy changed(&holders, &ExpertHolders::recentIdsChanged);

  ASSERT_FALSE(runTask(holders.addRecent(QStringLiteral(" b "))).failed());
  EXPECT_EQ(holders.recentIds(), (QStringList{"b", "a", "c"})) << "a duplicate stored twice is left once";
  EXPECT_EQ(prefs.storedText(QString::fromLatin1(kKey)), QStringLiteral(R"(["b","a","c"])"));

  // The id already first: the order stays, the list is written again.
  ASSERT_TRUE(runTask(prefs.preferences().setString(QString::fromLatin1(kKey), QStringLiteral("[]"))).finished);
  runTask(holders.addRecent(QStringLiteral("b")));
  EXPECT_EQ(holders.recentIds(), (QStringList{"b", "a", "c"}));
  // The "[]" written in between is gone, so the addition stored the list from memory even though
  // its order had not changed.
  EXPECT_EQ(prefs.storedText(QString::fromLatin1(kKey)), QStringLiteral(R"(["b","a","c"])"));

  // A blank id changes and writes nothing.
  ASSERT_TRUE(runTask(prefs.preferences().setString(QString::fromLatin1(kKey), QStringLiteral("[]"))).finished);
  runTask(holders.addRecent(QStringLiteral("   ")));
  EXPECT_EQ(holders.recentIds(), (QStringList{"b", "a", "c"}));
  EXPECT_EQ(prefs.storedText(QString::fromLatin1(kKey)), QStringLiteral("[]"));
  // The signal tells of an addition, not of a new order: both additions of "b" count, the blank id
  // does not.
  EXPECT_EQ(changed.count(), 2);
}

TEST(ExpertHoldersTest, TheTwentyFirstIdDropsTheOldest) {
  TempPreferences prefs;
  ExpertHolders holders(ExpertHolders::Options{.preferences = &prefs.preferences()});
  // The ids go in from e1 to e21, so the newest twenty run from e21 down to e2 and e1 falls off
  // the end.
  for (int i = 1; i <= 21; ++i) runTask(holders.addRecent(QStringLiteral("e%1").arg(i)));
  ASSERT_EQ(holders.recentIds().size(), 20);
  EXPECT_EQ(holders.recentIds().first(), QStringLiteral("e21"));
  EXPECT_EQ(holders.recentIds().last(), QStringLiteral("e2"));
  EXPECT_FALSE(holders.recentIds().contains(QStringLiteral("e1")));
  // What was stored is what a later start reads.
  ExpertHolders again(ExpertHolders::Options{.preferences = &prefs.preferences()});
  EXPECT_EQ(again.recentIds(), holders.recentIds());
}

TEST(ExpertHoldersTest, ARefreshKeepsTheLastListWhileItRunsAndAfterItFails) {
  PendingFetches fetches;
  ExpertHolders holders(ExpertHolders::Options{.fetchExperts = fetches.fetcher()});
  // Before any refresh the list already counts as loading, which is told apart from an empty list
  // by having no value.
  EXPECT_TRUE(holders.expertList().isLoading());
  EXPECT_FALSE(holders.expertList().hasValue());

  holders.refresh();
  // The fetch has to begin inside refresh() itself, as its entry is expected without any waiting.
  ASSERT_EQ(fetches.pending.size(), 1u);
  fetches.pending[0].resolve(QList<Expert>{Expert{.id = "e1", .name = "一"}});
  // The test waits for loading to end and does not assume that resolve() has updated the list by
  // the time it returns.
  ASSERT_TRUE(testing::waitUntil([&] { return !holders.expertList().isLoading(); }));
  EXPECT_EQ(holders.experts().size(), 1);

  holders.refresh();
  EXPECT_TRUE(holders.expertList().isLoading());
  EXPECT_EQ(holders.experts().size(), 1) << "the last list stays while the refresh runs";
  ASSERT_EQ(fetches.pending.size(), 2u);
  // The exception's text becomes the list's error, while the one expert loaded before stays
  // readable beside it.
  fetches.pending[1].fail(std::make_exception_ptr(std::runtime_error("网络连接失败")));
  ASSERT_TRUE(testing::waitUntil([&] { return !holders.expertList().isLoading(); }));
  EXPECT_EQ(holders.expertList().error(), QStringLiteral("网络连接失败"));
  EXPECT_EQ(holders.experts().size(), 1);
}

TEST(ExpertHoldersTest, AnEarlierFetchEndingLaterIsDropped) {
  PendingFetches fetches;
  ExpertHolders holders(ExpertHolders::Options{.fetchExperts = fetches.fetcher()});
  holders.refresh();
  holders.refresh();
  ASSERT_EQ(fetches.pending.size(), 2u);
  // The second fetch ends first and is the current one, so its list is taken. The first then ends
  // with an outdated generation and must change nothing.
  fetches.pending[1].resolve(QList<Expert>{Expert{.id = "new", .name = "新"}});
  ASSERT_TRUE(testing::waitUntil([&] { return !holders.expertList().isLoading(); }));
  fetches.pending[0].resolve(QList<Expert>{Expert{.id = "old", .name = "旧"}});
  // Lets the late fetch run to its end; without this the checks below could pass merely because
  // its result had not arrived yet.
  testing::processEvents();
  ASSERT_EQ(holders.experts().size(), 1);
  EXPECT_EQ(holders.experts()[0].id, QStringLiteral("new"));
}

TEST(ExpertHoldersTest, TheHandOverNotifiesOnlyOnChange) {
  ExpertHolders holders;
  QSignalSpy prompt(&holders, &ExpertHolders::pendingDraftPromptChanged);
  QSignalSpy expert(&holders, &ExpertHolders::pendingDraftExpertChanged);
  holders.setPendingDraftPrompt(QStringLiteral("问题"));
  holders.setPendingDraftPrompt(QStringLiteral("问题"));
  holders.setPendingDraftExpert(Expert{.id = "e", .name = "e"});
  // Built separately but equal in value, so this call changes nothing and sends no signal.
  holders.setPendingDraftExpert(Expert{.id = "e", .name = "e"});
  holders.setPendingDraftExpert(std::nullopt);
  EXPECT_EQ(prompt.count(), 1);
  // One signal for setting the expert and one for clearing it.
  EXPECT_EQ(expert.count(), 2);
}

}  // namespace
}  // namespace dorvane
