// The loads of a paged list with pages handed out by the test: which inputs start one, which answers are dropped,
// and when what a page brought along is kept.
#include "account/orders/paged_list_controller.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "account/orders/orders_test_support.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::waitUntil;

// A list whose pages wait for the test to give them.
class HeldList : public PagedListController {
 public:
  using PagedListController::Page;

  HeldList() : PagedListController(nullptr) {}

  // What a tab change does.
  void reloadNow() { reload(); }

  testing::HeldAnswers<Page> answers;
  std::vector<int> pagesAsked;

 private:
  QCoro::Task<Page> fetchPage(int page, PagedList::Load) override {
    pagesAsked.push_back(page);
    return answers.next();
  }
};

HeldList::Page rowsOf(int count, std::optional<std::int64_t> total) {
  HeldList::Page page;
  for (int i = 0; i < count; ++i) page.rows.append(QVariantMap{{QStringLiteral("n"), i}});
  page.total = total;
  return page;
}

TEST(PagedListControllerTest, InputsStartALoadOnlyWhenItIsWanted) {
  QPointer<HeldList> list = new HeldList;
  list->start();
  list->retry();
  list->onScrolled(0);
  EXPECT_EQ(list->pagesAsked, std::vector<int>({1})) << "the first page is already on its way";
  list->answers.give(rowsOf(10, 25));
  EXPECT_EQ(list->body(), QStringLiteral("listed"));

  list->onScrolled(0);
  list->onScrolled(0);
  EXPECT_EQ(list->pagesAsked, std::vector<int>({1, 2})) << "one further page at a time";
  EXPECT_TRUE(list->footerLoading());

  // "重试" while a further page loads starts over; the further page's answer is then dropped.
  list->retry();
  EXPECT_EQ(list->pagesAsked, std::vector<int>({1, 2, 1}));
  EXPECT_FALSE(list->footerLoading());
  list->answers.give(rowsOf(10, 25));
  EXPECT_EQ(list->body(), QStringLiteral("loading"));
  list->answers.give(rowsOf(4, 4));
  EXPECT_EQ(list->loadedCount(), 4);
  EXPECT_EQ(list->footerText(), QStringLiteral("已加载全部 4 条"));

  QSignalSpy closed(list.data(), &PagedListController::closed);
  list->close();
  list->close();
  list->retry();
  list->onScrolled(0);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(list->pagesAsked, std::vector<int>({1, 2, 1})) << "a closed list asks for nothing";
  EXPECT_TRUE(waitUntil([&] { return list.isNull(); }));
}

TEST(PagedListControllerTest, WhatAPageBringsAlongIsKeptOnlyWhenThePageShows) {
  struct Case {
    const char* name;
    std::function<void(HeldList&)> meanwhile;  // between the first page's request and its answer
    bool kept;
  };
  const Case cases[] = {
      {"answered", [](HeldList&) {}, true},
      {"replaced by a reload", [](HeldList& list) { list.reloadNow(); }, false},
      {"closed", [](HeldList& list) { list.close(); }, false},
  };
  for (const Case& c : cases) {
    QPointer<HeldList> list = new HeldList;
    list->start();
    c.meanwhile(*list);
    std::optional<int> rowsWhenKept;
    HeldList::Page page = rowsOf(3, 3);
    page.keep = [&] { rowsWhenKept = list->loadedCount(); };
    list->answers.give(page);
    EXPECT_EQ(rowsWhenKept.has_value(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(rowsWhenKept, 0) << c.name << ": kept before the rows show";
    }

    if (list->answers.waiting() > 0) list->answers.give(rowsOf(1, 1));
    if (list->isClosed()) {
      EXPECT_TRUE(waitUntil([&] { return list.isNull(); })) << c.name;
    } else {
      EXPECT_EQ(list->loadedCount(), c.kept ? 3 : 1) << c.name;
      delete list;
    }
  }
}

}  // namespace
}  // namespace dorvane
