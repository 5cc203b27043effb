/*
 * Checks the paging, polling and filter logic without a backend. ScriptedSearch records every
 * fetchPage call in `asked` and leaves it open, so a test decides when, in what order and with
 * what result a request ends. The fixture's open() brings a search to its first request; answer()
 * and failWith() settle a request and run the event loop, so the effects can be checked on the
 * next line. Poll delays are measured on the virtual clock that the search and its services share,
 * which lets them be checked to the millisecond.
 */
#include "cards/detail/paged_task_search.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "cards/detail/paged_search_test_fixture.h"
#include "common/completion.h"
#include "testing/task_runner.h"
#include "testing/unanswered_reply.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dorvane {
namespace {

using Progress = TaskSearchPage::Progress;
using Rule = PagedTaskSearch::EndRule;

const PagedTaskSearch::Rules kCaseRules{1s, Rule::kEndFlag, u"类案检索结果加载失败"_s};
const PagedTaskSearch::Rules kProvisionRules{4s, Rule::kPageCount, u"法条检索结果加载失败"_s};

// A search whose pages are answered by the test, in any order.
class ScriptedSearch final : public PagedTaskSearch {
 public:
  struct Asked {
    QStringList selection;
    int page = 0;
    std::chrono::milliseconds at{0};
    Completion<TaskSearchPage> reply;
  };

  ScriptedSearch(Rules rules, Clock& clock) : PagedTaskSearch(std::move(rules)), clock_(clock) {}
  // Some tests finish with requests open, such as the new search's page 1 after a retry; they are
  // handed over here while `asked` still exists.
  ~ScriptedSearch() override {
    testing::failUnanswered(asked, [](Asked& a) -> Completion<TaskSearchPage>& { return a.reply; });
  }

  // Does the comparison that setTaskIdentifier leaves to the panels; without it, setting the same
  // identifier would clear the list and load again.
  void setId(const QString& id) {
    if (id != taskIdentifier()) setTaskIdentifier(id);
  }

  std::vector<Asked> asked;

 protected:
  QCoro::Task<TaskSearchPage> fetchPage(QStringList selection, int page) override {
    // Copies of a Completion share one outcome: settling the copy in `asked` resumes the coroutine
    // that awaits this one.
    Completion<TaskSearchPage> reply;
    // Recorded before the first suspension, and a QCoro task runs at once when called, so a
    // request shows in `asked` as soon as the triggering call returns. Nothing after the await
    // touches the panel, as fetchPage requires.
    asked.push_back({selection, page, clock_.steadyTime(), reply});
    co_return co_await reply;
  }

 private:
  Clock& clock_;
};

// Numbers run from `first` up to first + count - 1, so a row's name tells which answer it came
// from: namedItems(200, 3) gives item 200 to item 202.
QVariantList namedItems(int first, int count) {
  QVariantList items;
  for (int i = first; i < first + count; ++i) items.append(QVariantMap{{u"name"_s, u"item %1"_s.arg(i)}});
  return items;
}

TaskSearchPage withProgress(Progress progress) {
  TaskSearchPage page;
  page.progress = progress;
  return page;
}
TaskSearchPage running() { return withProgress(Progress::kRunning); }
TaskSearchPage ended() { return withProgress(Progress::kEnded); }
// The default empty filter is taken over like any other, so such an answer removes the categories
// shown before.
TaskSearchPage succeeded(QVariantList items, qint64 total, bool isEnd = false, QVariantList filter = {}) {
  return {.progress = Progress::kSucceeded, .items = std::move(items), .filter = std::move(filter), .total = total,
          .isEnd = isEnd};
}
QVariantList oneCategory(const QString& name, const QStringList& labels) {
  QVariantList options;
  for (const QString& label : labels) {
    // The key has the form that toggleFilter gets, for example A__x for label x in category A.
    options.append(QVariantMap{{u"label"_s, label}, {u"count"_s, 1}, {u"key"_s, name + u"__"_s + label}});
  }
  return {QVariantMap{{u"name"_s, name}, {u"options"_s, options}}};
}

class PagedTaskSearchTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScriptedSearch> open(const PagedTaskSearch::Rules& rules, const QString& id = u"task-1"_s) {
    auto search = std::make_unique<ScriptedSearch>(rules, env.clock);
    // Identifier and services are set before completion, so exactly one first request goes out,
    // from componentComplete.
    search->setId(id);
    search->setServices(&env.services);
    search->componentComplete();
    testing::processEvents();
    return search;
  }
  // Answers the latest request and lets the reply arrive.
  void answer(ScriptedSearch& search, TaskSearchPage page, size_t index = SIZE_MAX) {
    // SIZE_MAX stands for the latest request; an explicit index settles an older one out of order.
    // With nothing asked, size() - 1 wraps round and at() throws.
    if (index == SIZE_MAX) index = search.asked.size() - 1;
    search.asked.at(index).reply.resolve(std::move(page));
    testing::processEvents();
  }
  void failWith(ScriptedSearch& search, const char* message, size_t index = SIZE_MAX) {
    if (index == SIZE_MAX) index = search.asked.size() - 1;
    search.asked.at(index).reply.fail(std::make_exception_ptr(std::runtime_error(message)));
    testing::processEvents();
  }
  // The smallest offset that loads a page: 1000 - 120 = 880.
  void scrollToEnd(ScriptedSearch& search) { search.scrolled(880, 1000); }

  // Outlives the searches, which are locals of the test bodies and point into it.
  testing::PagedSearchServices env;
};

TEST_F(PagedTaskSearchTest, ABlankIdentifierShowsTheMissingStateAndAsksNothing) {
  // The identifier is trimmed before the check, so spaces count as missing; retry and toggleFilter
  // then return before touching the selection or the poller.
  for (const QString& id : {QString(), u"   "_s}) {
    auto search = open(kProvisionRules, id);
    EXPECT_TRUE(search->asked.empty());
    EXPECT_EQ(search->view(), u"missing"_s);
    search->retry();
    search->toggleFilter(u"A__x"_s);
    EXPECT_TRUE(search->asked.empty());
  }
}

// The first page is asked again after each pending/running answer, at the panel's own delay, until it succeeds.
TEST_F(PagedTaskSearchTest, APendingTaskIsAskedAgainAtThePollDelayUntilItSucceeds) {
  for (const auto& rules : {kCaseRules, kProvisionRules}) {
    SCOPED_TRACE(rules.failureLog.toStdString());
    auto search = open(rules);
    // The clock runs on from the first round into the second, so times are compared relative to
    // this round's start.
    const auto start = env.clock.steadyTime();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(search->asked.size(), size_t(i + 1));
      answer(*search, running());
      EXPECT_EQ(search->view(), u"firstLoading"_s);
      EXPECT_TRUE(search->loading());
      env.clock.advance(rules.pollDelay - 1ms);
      EXPECT_EQ(search->asked.size(), size_t(i + 1)) << "asked before the delay";
      env.clock.advance(1ms);
    }
    ASSERT_EQ(search->asked.size(), 4u);
    answer(*search, succeeded(namedItems(0, 10), 25));
    for (int i = 0; i < 4; ++i) {
      // Requests at 0, 1, 2 and 3 delays: 0, 4, 8 and 12 seconds under the provision rules.
      EXPECT_EQ(search->asked[i].at - start, i * rules.pollDelay);
      EXPECT_EQ(search->asked[i].page, 1);
    }
    EXPECT_EQ(search->view(), u"results"_s);
    EXPECT_EQ(search->listArea(), u"list"_s);
    EXPECT_EQ(search->items()->rowCount(), 10);
    EXPECT_EQ(search->totalText(), u"共 25 条"_s);
    EXPECT_FALSE(search->isPolling());
    env.clock.advance(1min);
    EXPECT_EQ(search->asked.size(), 4u);
  }
}

// Whatever starts a new search ends the repetition of the old one: at most one request is pending at a time.
TEST_F(PagedTaskSearchTest, PollingEndsOnANewSearchAFilterChangeARetryOrClosing) {
  struct Case {
    const char* name;
    std::function<void(ScriptedSearch&)> act;
    size_t requestsAfter;  // requests in all once the clock has run on (the new search's first is never answered)
  };
  const std::vector<Case> cases = {
      {"new identifier", [](ScriptedSearch& s) { s.setId(u"task-2"_s); }, 3},
      {"filter change", [](ScriptedSearch& s) { s.toggleFilter(u"法院__最高"_s); }, 3},
      {"retry", [](ScriptedSearch& s) { s.retry(); }, 3},
      {"closing", [](ScriptedSearch& s) { s.close(); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto search = open(kCaseRules);
    answer(*search, succeeded(namedItems(0, 10), 30, false, oneCategory(u"法院"_s, {u"最高"_s})));
    scrollToEnd(*search);  // page 2 keeps the task running, so the filter can still be changed
    ASSERT_EQ(search->asked.size(), 2u);
    answer(*search, running());
    ASSERT_TRUE(search->isPolling());
    c.act(*search);
    testing::processEvents();
    EXPECT_FALSE(search->isPolling());
    // Ten seconds is well past the case rules' delay of one, so an old repetition would have added
    // a request. The count is the two asked before plus one new page 1, or just the two after
    // closing.
    env.clock.advance(10s);
    EXPECT_EQ(search->asked.size(), c.requestsAfter);
    for (size_t i = 2; i < search->asked.size(); ++i) EXPECT_EQ(search->asked[i].page, 1);
  }
}

TEST_F(PagedTaskSearchTest, TheEndFlagRuleLoadsUntilTheEndOrTheTotalIsReached) {
  {
    SCOPED_TRACE("total 0 with no end flag keeps loading until a page reports the end");
    auto search = open(kCaseRules);
    // With total 0, the rows are not compared with the total, so only the flag given with page 4
    // stops the loading.
    answer(*search, succeeded(namedItems(0, 10), 0));
    EXPECT_EQ(search->footer(), u"gap"_s);
    for (int page = 2; page <= 4; ++page) {
      scrollToEnd(*search);
      ASSERT_EQ(search->asked.size(), size_t(page));
      EXPECT_EQ(search->asked.back().page, page);
      EXPECT_EQ(search->footer(), u"spinner"_s);
      answer(*search, succeeded(namedItems(page * 10, 10), 0, page == 4));
    }
    scrollToEnd(*search);
    EXPECT_EQ(search->asked.size(), 4u);
    EXPECT_EQ(search->footer(), u"done"_s);
    EXPECT_EQ(search->footerText(), u"已加载全部 40 条数据"_s);
    EXPECT_EQ(search->totalText(), QString());
  }
  {
    SCOPED_TRACE("overlapping pages: 30 items of a total of 25");
    auto search = open(kCaseRules);
    // No answer sets the flag, so the total decides: 20 rows are below 25 and page 3 is asked for,
    // 30 are not and page 4 is not.
    answer(*search, succeeded(namedItems(0, 10), 25));
    for (int page = 2; page <= 3; ++page) {
      scrollToEnd(*search);
      answer(*search, succeeded(namedItems(page * 10, 10), 25));
    }
    EXPECT_EQ(search->items()->rowCount(), 30);
    scrollToEnd(*search);
    EXPECT_EQ(search->asked.size(), 3u);
  }
}

TEST_F(PagedTaskSearchTest, ThePageCountRuleStopsAtTheCeilingOfTotalByTen) {
  auto search = open(kProvisionRules);
  answer(*search, succeeded(namedItems(0, 10), 25));
  // Attached after the first page, because taking that one over clears the model.
  QSignalSpy reset(search->items(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(search->items(), &QAbstractItemModel::rowsRemoved);
  for (int page = 2; page <= 3; ++page) {
    EXPECT_EQ(search->footer(), u"gap"_s);
    scrollToEnd(*search);
    ASSERT_EQ(search->asked.size(), size_t(page));
    EXPECT_EQ(search->asked.back().page, page);
    answer(*search, succeeded(namedItems(page * 10, page == 3 ? 5 : 10), 25));
  }
  scrollToEnd(*search);
  EXPECT_EQ(search->asked.size(), 3u);
  EXPECT_EQ(search->footer(), u"done"_s);
  EXPECT_EQ(search->footerText(), u"已加载全部 25 条数据"_s);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(removed.count(), 0) << "later pages only append";
  // The pages hold items 0 to 9, 20 to 29 and 30 to 34, so row 24 is the fifth of page 3.
  EXPECT_EQ(search->items()->at(24).value(u"name"_s), u"item 34"_s);

  auto none = open(kProvisionRules, u"task-empty"_s);
  // A total of 0 means 0 pages, so scrolling asks for nothing, yet the footer stays a gap because
  // there are no rows.
  answer(*none, succeeded({}, 0));
  scrollToEnd(*none);
  EXPECT_EQ(none->asked.size(), 1u);
  EXPECT_EQ(none->listArea(), u"empty"_s);
  EXPECT_EQ(none->footer(), u"gap"_s);
}

TEST_F(PagedTaskSearchTest, OnlyAScrollNearTheEndAsksForTheNextPage) {
  auto search = open(kCaseRules);
  answer(*search, succeeded(namedItems(0, 10), 25));
  search->scrolled(879, 1000);
  EXPECT_EQ(search->asked.size(), 1u);
  search->scrolled(880, 1000);
  ASSERT_EQ(search->asked.size(), 2u);
  search->scrolled(1000, 1000);  // while loading more: nothing
  EXPECT_EQ(search->asked.size(), 2u);
}

TEST_F(PagedTaskSearchTest, AFilterTapWhileTheFirstPageLoadsIsIgnored) {
  auto search = open(kProvisionRules);
  QSignalSpy selection(search.get(), &PagedTaskSearch::selectionChanged);
  search->toggleFilter(u"效力__有效"_s);
  // A running answer leaves the loading flag set, so the second tap, made while waiting for the
  // repetition, is ignored like the first.
  answer(*search, running());
  search->toggleFilter(u"效力__有效"_s);
  EXPECT_EQ(selection.count(), 0);
  EXPECT_TRUE(search->selectedKeys().isEmpty());
  EXPECT_EQ(search->asked.size(), 1u);
}

TEST_F(PagedTaskSearchTest, AFilterTapWhileALaterPageLoadsDropsThatPageAndStartsOver) {
  for (const auto& rules : {kCaseRules, kProvisionRules}) {
    SCOPED_TRACE(rules.failureLog.toStdString());
    auto search = open(rules);
    answer(*search, succeeded(namedItems(0, 10), 25, false, oneCategory(u"A"_s, {u"x"_s, u"y"_s})));
    scrollToEnd(*search);
    ASSERT_EQ(search->asked.size(), 2u);
    // Allowed because only loadingMore is set; the tap voids page 2's ticket and asks for page 1
    // within the call.
    search->toggleFilter(u"A__x"_s);
    search->toggleFilter(u"A__y"_s);  // ignored: page 1 is loading
    ASSERT_EQ(search->asked.size(), 3u);
    EXPECT_EQ(search->asked[2].page, 1);
    EXPECT_EQ(search->asked[2].selection, QStringList{u"A__x"_s});
    EXPECT_EQ(search->listArea(), u"loading"_s);
    EXPECT_EQ(search->items()->rowCount(), 10) << "the old rows stay until the new first page";

    answer(*search, succeeded(namedItems(100, 10), 25), 1);  // the dropped page 2
    EXPECT_EQ(search->items()->rowCount(), 10);
    EXPECT_TRUE(search->loading());
    EXPECT_FALSE(search->isPolling());

    // Page 1 replaces the ten rows with three and also clears the loading-more flag left by the
    // dropped page 2.
    answer(*search, succeeded(namedItems(200, 3), 3, true, oneCategory(u"B"_s, {u"z"_s})), 2);
    EXPECT_EQ(search->items()->rowCount(), 3);
    EXPECT_EQ(search->items()->at(0).value(u"name"_s), u"item 200"_s);
    EXPECT_FALSE(search->loadingMore());
    // The categories follow the page; the selection stays, also for a category no longer offered.
    EXPECT_EQ(search->filterCategories(), oneCategory(u"B"_s, {u"z"_s}));
    EXPECT_EQ(search->selectedKeys(), QStringList{u"A__x"_s});
    search->toggleFilter(u"B__z"_s);
    ASSERT_EQ(search->asked.size(), 4u);
    EXPECT_EQ(search->asked[3].selection, (QStringList{u"A__x"_s, u"B__z"_s}));
    // Ends the load first, since a tap during a first page would be ignored.
    answer(*search, succeeded({}, 0));
    search->toggleFilter(u"A__x"_s);
    EXPECT_EQ(search->asked.back().selection, QStringList{u"B__z"_s}) << "a second tap removes the key";
  }
}

// Request failures are logged (and tracked for the first page); task states other than success only end the load.
TEST_F(PagedTaskSearchTest, FailuresOfTheFirstAndOfLaterPages) {
  for (const auto& rules : {kCaseRules, kProvisionRules}) {
    SCOPED_TRACE(rules.failureLog.toStdString());
    env.tracker.exceptions.clear();
    env.log.clear();
    {
      auto search = open(rules);
      failWith(*search, "登录已过期");
      EXPECT_EQ(search->view(), u"failed"_s);
      EXPECT_FALSE(search->loading());
      EXPECT_TRUE(env.log.contains(rules.failureLog));
      EXPECT_TRUE(env.log.contains(u"登录已过期"_s));
      ASSERT_EQ(env.tracker.exceptions.size(), 1u);
      const auto& tracked = env.tracker.exceptions[0];
      EXPECT_EQ(tracked.level, u"错误"_s);
      EXPECT_EQ(tracked.message, u"登录已过期"_s);
      EXPECT_EQ(tracked.type, u"结果卡片详情加载失败"_s);
      EXPECT_EQ(tracked.pageName, u"vellomir_session_create"_s);
      EXPECT_TRUE(tracked.hasCause);

      search->retry();
      ASSERT_EQ(search->asked.size(), 2u);
      // The retry resets the failure at once, and with no rows loaded the view falls back to the
      // first loading.
      EXPECT_EQ(search->view(), u"firstLoading"_s);
      answer(*search, succeeded(namedItems(0, 10), 25));
      EXPECT_EQ(search->view(), u"results"_s);

      env.log.clear();
      scrollToEnd(*search);
      failWith(*search, "网络错误");
      EXPECT_FALSE(search->loadingMore());
      EXPECT_EQ(search->view(), u"results"_s);
      EXPECT_EQ(search->items()->rowCount(), 10);
      EXPECT_TRUE(env.log.contains(rules.failureLog));
      EXPECT_EQ(env.tracker.exceptions.size(), 1u) << "a later page is not tracked";
      // The failure left the current page at 1, so a scroll asks for page 2 once more.
      scrollToEnd(*search);
      ASSERT_EQ(search->asked.size(), 4u);
      EXPECT_EQ(search->asked[3].page, 2) << "the same page is asked again";

      env.log.clear();
      answer(*search, ended());
      EXPECT_FALSE(search->loadingMore());
      EXPECT_FALSE(search->failed());
      EXPECT_FALSE(env.log.contains(rules.failureLog));
    }
    {
      auto search = open(rules);
      answer(*search, ended());
      EXPECT_EQ(search->view(), u"failed"_s);
      EXPECT_FALSE(env.log.contains(rules.failureLog)) << "a failed task is not a failed request";
      EXPECT_EQ(env.tracker.exceptions.size(), 1u);
    }
  }
}

TEST_F(PagedTaskSearchTest, RepliesOfAClosedPanelOrAnEarlierSearchChangeNothing) {
  {
    auto search = open(kCaseRules);
    search->close();
    answer(*search, succeeded(namedItems(0, 10), 10));
    EXPECT_EQ(search->items()->rowCount(), 0);
    // A reply after closing returns before it resets any flag, so loading stays as it was at the
    // time of closing.
    EXPECT_TRUE(search->loading());
  }
  {
    auto search = open(kCaseRules, u"old"_s);
    // The new identifier voids request 0 and asks at once; request 1 is the only one whose reply
    // counts.
    search->setId(u"new"_s);
    ASSERT_EQ(search->asked.size(), 2u);
    answer(*search, running(), 0);
    EXPECT_FALSE(search->isPolling()) << "a stale pending answer starts no repetition";
    failWith(*search, "late", 0);
    EXPECT_FALSE(search->failed());
    EXPECT_TRUE(search->loading());
    answer(*search, succeeded(namedItems(0, 2), 2, true), 1);
    EXPECT_EQ(search->items()->rowCount(), 2);
  }
  {
    // A panel destroyed while its request is in flight.
    auto search = open(kProvisionRules);
    // Copied because the search's destruction takes `asked` with it.
    Completion<TaskSearchPage> reply = search->asked[0].reply;
    search.reset();
    reply.resolve(succeeded(namedItems(0, 10), 10));
    testing::processEvents();
  }
}

TEST_F(PagedTaskSearchTest, ANewIdentifierStartsAfreshAndTheSameOneChangesNothing) {
  auto search = open(kCaseRules, u"a"_s);
  answer(*search, succeeded(namedItems(0, 10), 30, false, oneCategory(u"A"_s, {u"x"_s})));
  search->toggleFilter(u"A__x"_s);
  answer(*search, succeeded(namedItems(0, 10), 30, false, oneCategory(u"A"_s, {u"x"_s})));
  search->setId(u"a"_s);
  EXPECT_EQ(search->asked.size(), 2u);
  // The old task's state goes before the request: no keys are sent, and the rows, categories and
  // total are empty while it is open.
  search->setId(u"b"_s);
  ASSERT_EQ(search->asked.size(), 3u);
  EXPECT_TRUE(search->asked[2].selection.isEmpty());
  EXPECT_EQ(search->items()->rowCount(), 0);
  EXPECT_TRUE(search->filterCategories().isEmpty());
  EXPECT_EQ(search->total(), 0);
  EXPECT_EQ(search->view(), u"firstLoading"_s);
}

}  // namespace
}  // namespace dorvane
