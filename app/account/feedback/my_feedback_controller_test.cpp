// "我的反馈" against the stand-in backend: pages of ten appended while the list is scrolled near its end, the
// footer's texts, a reply without a total, a failed first page with its retry, a failed further page asked for
// again, and a dialog closed while a page loads.
#include <QPointer>

#include <gtest/gtest.h>

#include "account/feedback/feedback_api.h"
#include "account/feedback/my_feedback_controller.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::DetailStandin;

class MyFeedbackControllerTest : public ::testing::Test {
 protected:
  void seed(int count) {
    // Contents are numbered from 1, so a test can tell from the text which record landed in which
    // row.
    nlohmann::json records = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) {
      records.push_back({{"content", "反馈 " + std::to_string(i)}, {"createTime", "2026-01-05T01:02:03Z"}});
    }
    standin.state().feedback.Seed(records);
  }
  // Loads like the dialog does and waits for the answer.
  void startAndWait() {
    // The wait relies on loading being set before start returns: the coroutine runs at once up to
    // its first suspension.
    list.start();
    ASSERT_TRUE(testing::waitUntil([&] { return !list.loading(); }));
  }
  void scrollAndWait(qreal distance) {
    list.onScroll(distance);
    // A scroll that asks for no page leaves loadingMore false, so this wait ends at once and the
    // test can go on to check that nothing was sent.
    ASSERT_TRUE(testing::waitUntil([&] { return !list.loadingMore(); }));
  }
  std::vector<int> pagesAsked() {
    std::vector<int> pages;
    for (const Json& body : standin.requestBodies(QString::fromLatin1(FeedbackApi::kListPath))) {
      // The page size is checked on each recorded request, whichever test asks for the pages.
      EXPECT_EQ(body["pageSize"], 10);
      pages.push_back(body["pageNum"].get<int>());
    }
    return pages;
  }

  DetailStandin standin;
  FeedbackApi api{standin.request()};
  testing::FakeEventTracker tracker;
  MyFeedbackController list{{.api = &api, .tracker = &tracker}};
};

TEST_F(MyFeedbackControllerTest, PagesAreAppendedNearTheEndUntilAllAreLoaded) {
  seed(25);
  // Loading is already true before start, which also keeps empty() false until the first answer.
  EXPECT_TRUE(list.loading()) << "a ring until the first page is there";
  startAndWait();
  EXPECT_EQ(list.records()->rowCount(), 10);
  EXPECT_EQ(list.total(), 25);
  EXPECT_TRUE(list.hasMore());
  EXPECT_EQ(list.footerText(), QStringLiteral("上拉加载更多"));

  scrollAndWait(121);
  EXPECT_EQ(pagesAsked(), std::vector<int>{1}) << "121 pixels from the end is not near";
  scrollAndWait(120);
  EXPECT_EQ(list.records()->rowCount(), 20);
  // The third page holds the remaining five records: 20 + 5 = 25, equal to the total, so hasMore
  // turns false.
  scrollAndWait(0);
  EXPECT_EQ(list.records()->rowCount(), 25);
  EXPECT_FALSE(list.hasMore());
  EXPECT_EQ(list.footerText(), QStringLiteral("已加载全部"));
  // With all records loaded, even a scroll to the very end asks for nothing, and the pages stay 1,
  // 2, 3.
  scrollAndWait(0);
  EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 2, 3}));
  // Row 24 is the last of 25, so its text shows that the pages were appended in order.
  const QModelIndex last = list.records()->index(24);
  EXPECT_EQ(last.data(FeedbackRecordsModel::ContentRole).toString(), QStringLiteral("反馈 25"));
}

TEST_F(MyFeedbackControllerTest, OddRepliesShowWhatTheyHold) {
  const struct {
    const char* why;
    Json data;
    int rows;
    bool empty;
    QString footer;
  } cases[] = {
      {"ten records and no total", {{"list", Json::array({{{"content", "a"}}, {{"content", "b"}}})}}, 2, false,
       QStringLiteral("已加载全部")},
      {"data that is no map", Json::array(), 0, true, QString()},
      {"a list that is no list", {{"list", "x"}, {"totalCount", 4}}, 0, true, QString()},
  };
  // One controller goes through all cases, so the second also shows that an answer without records
  // clears the two rows left by the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kListPath), {{"code", "10000"}, {"data", c.data}}, 200, 1);
    startAndWait();
    EXPECT_EQ(list.records()->rowCount(), c.rows);
    EXPECT_EQ(list.empty(), c.empty);
    EXPECT_FALSE(list.failed()) << "not an error";
    if (!c.empty) {
      EXPECT_EQ(list.footerText(), c.footer);
    }
  }
}

TEST_F(MyFeedbackControllerTest, AFailedFirstPageShowsItsErrorAndRetries) {
  seed(3);
  const struct {
    const char* why;
    Json reply;
    int status;
    QString error;
  } cases[] = {
      {"a business failure", {{"code", "40000"}, {"msg", "查询失败"}}, 200, QStringLiteral("查询失败")},
      {"an envelope the client passes through", {{"code", "50005"}, {"msg", "服务繁忙"}}, 200,
       QStringLiteral("服务繁忙")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Emptied for each case, because the size check below expects exactly one report per failure.
    tracker.exceptions.clear();
    standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kListPath), c.reply, c.status, 1);
    startAndWait();
    EXPECT_TRUE(list.failed());
    EXPECT_EQ(list.error(), c.error);
    // A failed load is not an empty list, so the view never has to choose between the error and
    // the empty state.
    EXPECT_FALSE(list.empty());
    ASSERT_EQ(tracker.exceptions.size(), 1u);
    EXPECT_EQ(tracker.exceptions[0].level, QStringLiteral("错误"));
    EXPECT_EQ(tracker.exceptions[0].message, c.error);
    EXPECT_EQ(tracker.exceptions[0].type, QStringLiteral("反馈列表加载失败"));
    // The override is used up by now, so the retry reaches the three seeded records and clears the
    // error.
    list.retry();
    ASSERT_TRUE(testing::waitUntil([&] { return !list.loading(); }));
    EXPECT_FALSE(list.failed());
    EXPECT_EQ(list.records()->rowCount(), 3);
  }
}

TEST_F(MyFeedbackControllerTest, AFailedFurtherPageIsAskedForAgain) {
  seed(15);
  startAndWait();
  // Set only after the first page has loaded, so the failure hits page 2.
  standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kListPath), {{"code", "40000"}, {"msg", "忙"}}, 200, 1);
  scrollAndWait(10);
  EXPECT_EQ(list.records()->rowCount(), 10);
  EXPECT_FALSE(list.failed()) << "nothing shown";
  EXPECT_TRUE(list.hasMore());
  EXPECT_TRUE(tracker.exceptions.empty()) << "nothing tracked";
  scrollAndWait(10);
  EXPECT_EQ(list.records()->rowCount(), 15);
  // Page 2 appears twice because a failure does not advance the page; the second answer adds the
  // remaining five rows.
  EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 2, 2}));
}

TEST_F(MyFeedbackControllerTest, ClosingDuringALoadChangesNothing) {
  standin.overrideAnswer(QString::fromLatin1(FeedbackApi::kListPath), {{"code", "40000"}, {"msg", "失败"}}, 200, 1);
  // loadPage is run directly rather than through start, so that the test holds the task and can
  // wait for its end.
  testing::RunningTask<void> loading(list.loadPage(1, true));
  list.close();
  ASSERT_TRUE(loading.wait().finished);
  // The request did go out, so what is tested is a late answer and not a load that never began.
  EXPECT_EQ(pagesAsked(), std::vector<int>{1});
  // loadPage returned at its check of open_, before it could record the failure, so the flag set
  // at the beginning stays.
  EXPECT_TRUE(list.loading()) << "the state is as it was";
  EXPECT_FALSE(list.failed());
  EXPECT_TRUE(tracker.exceptions.empty());
}

}  // namespace
}  // namespace dorvane
