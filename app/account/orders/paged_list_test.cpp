/*
 * Checks the paging state machine behind the lists with no controller, network or event loop. A
 * test begins a load, gets a ticket and hands it back with a success or a failure, then reads the
 * flags, the footer and the next page to ask for. The ticket ties an answer to its load, so the
 * tests can deliver answers late or out of order and expect only the current one to count.
 */
#include "account/orders/paged_list.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

using Load = PagedList::Load;

TEST(PagedListTest, TheLoadMoreRuleIsWithin120Pixels) {
  struct Case {
    double distance;
    bool loads;
  };
  // The limit itself still loads, so 120 is true and 120.5 is not. A negative distance, as when
  // the view is past the list's end, counts as near enough.
  const Case cases[] = {{0, true}, {119.5, true}, {120, true}, {120.5, false}, {600, false}, {-30, true}};
  for (const Case& c : cases) EXPECT_EQ(shouldLoadMore(c.distance), c.loads) << c.distance;
}

TEST(PagedListTest, PagesFollowOneAnotherUntilTheTotalIsLoaded) {
  PagedList paging;
  EXPECT_TRUE(paging.state().loading);
  EXPECT_FALSE(paging.pageToLoad(0)) << "nothing before the first page";

  const PagedList::Ticket first = paging.begin(Load::reset);
  paging.succeed(first, 1, 10, 25);
  EXPECT_EQ(paging.state(), (PagedListState{.page = 1, .totalCount = 25, .loading = false, .hasMore = true}));
  EXPECT_EQ(paging.footer(10), PagedListFooter::more);
  EXPECT_FALSE(paging.pageToLoad(121));
  // Page 1 is loaded and 10 of 25 records are there, so the next page is 2.
  ASSERT_EQ(paging.pageToLoad(120), 2);

  const PagedList::Ticket second = paging.begin(Load::more);
  EXPECT_EQ(paging.footer(10), PagedListFooter::loadingMore);
  EXPECT_FALSE(paging.pageToLoad(0)) << "one further page at a time";
  paging.succeed(second, 2, 20, 25);
  ASSERT_EQ(paging.pageToLoad(10), 3);
  paging.succeed(paging.begin(Load::more), 3, 25, 25);
  EXPECT_FALSE(paging.state().hasMore);
  EXPECT_FALSE(paging.pageToLoad(0));
  EXPECT_EQ(paging.footer(25), PagedListFooter::allLoaded);
}

TEST(PagedListTest, FlagsAndFootersOfTotals) {
  struct Case {
    const char* name;
    int loaded;
    std::optional<std::int64_t> total;
    bool hasMore;
    PagedListFooter footer;
  };
  // The flag compares the loaded count with the total: 0 of 5 leaves more to load, while 12 of 10
  // does not. An unknown total ends the list with the rows it has.
  const Case cases[] = {
      {"a full page and its total", 10, 10, false, PagedListFooter::allLoaded},
      {"unknown total: nothing more", 10, std::nullopt, false, PagedListFooter::allLoaded},
      {"nothing at all", 0, 0, false, PagedListFooter::none},
      {"a total above what came", 0, 5, true, PagedListFooter::more},
      {"more came than the total", 12, 10, false, PagedListFooter::allLoaded},
  };
  for (const Case& c : cases) {
    PagedList paging;
    paging.succeed(paging.begin(Load::reset), 1, c.loaded, c.total);
    EXPECT_EQ(paging.state().hasMore, c.hasMore) << c.name;
    EXPECT_EQ(paging.footer(c.loaded), c.footer) << c.name;
  }
}

TEST(PagedListTest, AFailedFirstPageShowsItsErrorAndAFailedFurtherPageIsRetried) {
  PagedList paging;
  paging.fail(paging.begin(Load::reset), QStringLiteral("网络异常"));
  EXPECT_EQ(paging.state().error, QStringLiteral("网络异常"));
  EXPECT_FALSE(paging.state().loading);

  paging.succeed(paging.begin(Load::reset), 1, 10, 30);
  EXPECT_EQ(paging.state().error, std::nullopt) << "a reload clears the error";
  paging.fail(paging.begin(Load::more), QStringLiteral("超时"));
  // A failed further page leaves no error in the state and does not advance the page, so the
  // listed rows stay and the next scroll asks for page 2 again.
  EXPECT_EQ(paging.state(), (PagedListState{.page = 1, .totalCount = 30, .loading = false, .hasMore = true}));
  EXPECT_EQ(paging.pageToLoad(0), 2) << "the same page again";
}

TEST(PagedListTest, AResetDropsTheAnswersOfEarlierLoads) {
  PagedList paging;
  paging.succeed(paging.begin(Load::reset), 1, 10, 30);
  const PagedList::Ticket more = paging.begin(Load::more);
  const PagedList::Ticket reset = paging.begin(Load::reset);
  EXPECT_FALSE(paging.state().loadingMore) << "the dropped page no longer blocks the scroll rule";
  EXPECT_FALSE(paging.isCurrent(more));
  // Neither a success nor a failure with an outdated ticket may touch the state, which must still
  // show the reset in progress.
  paging.succeed(more, 2, 20, 30);
  paging.fail(more, QStringLiteral("迟到的失败"));
  EXPECT_TRUE(paging.state().loading);
  EXPECT_EQ(paging.state().page, 1);
  EXPECT_EQ(paging.state().error, std::nullopt);

  const PagedList::Ticket newer = paging.begin(Load::reset);
  paging.succeed(reset, 1, 3, 3);
  EXPECT_TRUE(paging.state().loading) << "an earlier reset is dropped too";
  paging.succeed(newer, 1, 4, 40);
  EXPECT_EQ(paging.state(), (PagedListState{.page = 1, .totalCount = 40, .loading = false, .hasMore = true}));
}

}  // namespace
}  // namespace dorvane
