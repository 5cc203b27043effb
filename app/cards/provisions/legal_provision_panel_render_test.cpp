/*
 * Draws the provision panel from QML against a scripted backend and checks what a user would see
 * and tap. A test sets the answer, shows the panel, waits for the controller's view to reach a
 * state, and then inspects items by object name and saves a picture. The first-page states, the
 * loaded list with its badges, taps and filters, and the loading of a further page are covered.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "cards/detail/paged_search_test_fixture.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace dorvane {
namespace {

const std::string kRenderedProvisionsPath = "/legalSearch/queryLegalSearchResult";

// Four complete provisions with different states and numbers from 577 on, followed by one with
// content alone, which has neither a law identifier nor a state.
json renderedProvisions() {
  json items = json::array();
  const char* states[] = {"现行有效", "已废止", "已修改", "尚未生效"};
  const char* names[] = {"中华人民共和国民法典", "中华人民共和国合同法", "中华人民共和国公司法",
                         "中华人民共和国外商投资法实施条例（征求意见稿）"};
  for (int i = 0; i < 4; ++i) {
    items.push_back({{"factId", "law-" + std::to_string(i)},
                     {"factName", names[i]},
                     {"factOrder", "第" + std::to_string(577 + i) + "条"},
                     {"content", "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施或者赔偿损失等违约责任。"},
                     {"state", states[i]},
                     {"factLevel", "法律"},
                     {"publishDepartment", "全国人民代表大会"},
                     {"publishDate", "2020-05-28"},
                     {"implementDate", "2021-01-01"}});
  }
  items.push_back({{"factId", ""}, {"factName", ""}, {"factOrder", ""}, {"content", "没有法规标识的条文。"}});
  return items;
}

json renderedProvisionFilter() {
  // The JSON library turns a list of pairs that start with a string into an object, so each group
  // maps its values to counts. One count is 0, to have such a value among the filters.
  return {{"效力级别", {{"法律", 20}, {"司法解释", 6}}}, {"时效性", {{"现行有效", 18}, {"已废止", 0}}}};
}

class LegalProvisionPanelRenderTest : public ::testing::Test {
 protected:
  // The reply is captured by value because the handler outlives this call; it is given for any
  // page asked for until another answer is set.
  void answerWith(testing::ScriptedBackend::Reply reply) {
    wire.answer(kRenderedProvisionsPath, [reply](const json&, int) { return reply; });
  }
  static testing::ScriptedBackend::Reply page(const std::string& status, json items, int total) {
    return testing::PagedSearchBackend::ok(
        {{"status", status}, {"data", std::move(items)}, {"filter", renderedProvisionFilter()}, {"totalNum", total}});
  }
  std::unique_ptr<testing::RenderedScreen> show(const QString& taskId = u"task-1"_s) {
    return testing::showPagedPanel(u"LegalProvisionDetailPanel"_s, "taskId", taskId, wire.env->services);
  }
  // A part that does not exist counts as not visible.
  bool visible(testing::RenderedScreen& screen, const char* name) {
    QQuickItem* item = screen.item(QString::fromUtf8(name));
    return item && item->isVisible();
  }

  testing::PagedSearchBackend wire;
};

TEST_F(LegalProvisionPanelRenderTest, FirstPageStates) {
  // `view` is the state the controller must reach, and `part` is the object name of the item that
  // must then be showing `message`.
  struct Case {
    const char* name;
    QString taskId;
    testing::ScriptedBackend::Reply reply;
    QString view;
    const char* part;
    QString message;
  };
  // A blank task identifier leads to the missing view although an answer is ready, a pending task
  // stays on the searching view, a cancelled one counts as failed, and a finished one without data
  // shows the empty view within the results.
  const std::vector<Case> cases = {
      {"provisions_missing", u"  "_s, page("SUCCEEDED", json::array(), 0), u"missing"_s, "missingView",
       u"缺少法条检索任务标识"_s},
      {"provisions_loading", u"task-1"_s, page("PENDING", json::array(), 0), u"firstLoading"_s, "searchingView",
       u"法条检索中..."_s},
      {"provisions_failed", u"task-1"_s, page("CANCELED", json::array(), 0), u"failed"_s, "failedView",
       u"法条检索结果加载失败"_s},
      {"provisions_empty", u"task-1"_s, page("SUCCEEDED", json::array(), 0), u"results"_s, "emptyView",
       u"暂无法条数据"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be in place before the panel is shown, since showing it starts the first
    // request.
    answerWith(c.reply);
    auto screen = show(c.taskId);
    ASSERT_TRUE(screen->isReady());
    ASSERT_TRUE(testing::waitForPanelView(*screen, u"provisionSearchController"_s, c.view));
    EXPECT_TRUE(visible(*screen, c.part));
    EXPECT_EQ(screen->property(QString::fromUtf8(c.part), "message").toString(), c.message);
    screen->save(u"cards"_s, QString::fromUtf8(c.name));
  }
}

TEST_F(LegalProvisionPanelRenderTest, LoadedListWithStateBadgesFiltersAndTheEnd) {
  // The total equals the five provisions sent, so the first page is also the last and the footer
  // can report the end.
  answerWith(page("SUCCEEDED", renderedProvisions(), 5));
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitForPanelView(*screen, u"provisionSearchController"_s, u"results"_s));
  EXPECT_EQ(screen->text("resultsTotal"), u"共 5 条"_s);
  const QList<QObject*> badges = screen->findAll(u"provisionStateText"_s);
  ASSERT_GE(badges.size(), 4);
  // The badges are expected in the order of the provisions, so index 1 belongs to the repealed
  // law.
  EXPECT_EQ(badges[1]->property("text").toString(), u"已废止"_s);
  EXPECT_EQ(badges[1]->property("color").value<QColor>().name(), u"#e5484d"_s);
  screen->save(u"cards"_s, u"provisions_loaded_badges"_s);

  // Scrolled to the end: the footer counts what was loaded.
  QQuickItem* list = screen->item(u"resultsList"_s);
  ASSERT_TRUE(list);
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "footerText"));
  EXPECT_EQ(screen->text("footerText"), u"已加载全部 5 条数据"_s);
  screen->save(u"cards"_s, u"provisions_all_loaded"_s);

  // The card opens the law at its top, the article text at the article.
  QObject* controller = screen->find(u"provisionSearchController"_s);
  // The signal is named as text because the controller is known here just as a QObject.
  QSignalSpy opened(controller, SIGNAL(provisionOpened(QString, QString, QString)));
  // Back to the top, so that the first card is in view to be tapped.
  QMetaObject::invokeMethod(list, "positionViewAtBeginning");
  screen->waitForFrame();
  const QList<QObject*> titles = screen->findAll(u"provisionName"_s);
  const QList<QObject*> articles = screen->findAll(u"provisionArticleText"_s);
  ASSERT_FALSE(titles.isEmpty());
  ASSERT_FALSE(articles.isEmpty());
  // The delegates share one object name and click() looks its target up by name, so the items to
  // be tapped get names of their own.
  titles[0]->setObjectName(u"tappedTitle"_s);
  articles[0]->setObjectName(u"tappedArticle"_s);
  screen->click(u"tappedTitle"_s);
  screen->click(u"tappedArticle"_s);
  ASSERT_EQ(opened.count(), 2);
  // The third argument is the article: empty for the tap on the title, and 第577条, the first
  // provision's order, for the tap on its text.
  EXPECT_EQ(opened[0][2].toString(), QString());
  EXPECT_EQ(opened[1][2].toString(), u"第577条"_s);

  // The filter section opened, one value picked: page 1 again with the pick.
  const QString controllerName = u"provisionSearchController"_s;
  const std::string& path = kRenderedProvisionsPath;
  screen->click(u"resultCardFilterHeader"_s);
  screen->waitForFrame();
  const QList<QObject*> chips = screen->findAll(u"resultCardFilterChip"_s);
  ASSERT_GE(chips.size(), 2);
  chips[1]->setObjectName(u"pickedChip"_s);
  screen->click(u"pickedChip"_s);
  ASSERT_TRUE(testing::waitForPanelView(*screen, controllerName, u"results"_s));
  EXPECT_EQ(controller->property("selectedKeys").toStringList().size(), 1);
  // One request for the first page and one more for the picked filter.
  EXPECT_EQ(wire.count(path), 2u);
  screen->save(u"cards"_s, u"provisions_filters_open"_s);
}

// Only a scroll near the end asks for the next page: a long first page does when scrolled down (the footer spins
// while page 2 is held back), a first page too short to scroll never does.
TEST_F(LegalProvisionPanelRenderTest, ScrollingToTheEndLoadsTheNextPage) {
  // Holds back the answer to page 2 until the test opens it, so that the loading footer can be
  // seen and pictured without a race.
  auto held = std::make_shared<testing::Gate>();
  wire.answer(kRenderedProvisionsPath, [held](const json& body, int) {
    const int pageNum = body.value("pageNum", 0);
    json items = json::array();
    // `i % 4` repeats the four complete provisions and leaves out the fifth, which has content
    // alone.
    for (int i = 0; i < 10; ++i) items.push_back(renderedProvisions()[i % 4]);
    testing::ScriptedBackend::Reply reply = page("SUCCEEDED", items, 25);
    if (pageNum == 2) reply.gate = held;
    return reply;
  });
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitForPanelView(*screen, u"provisionSearchController"_s, u"results"_s));
  // Showing a first page long enough to scroll must not ask for page 2 by itself.
  EXPECT_EQ(wire.count(kRenderedProvisionsPath), 1u);
  QQuickItem* list = screen->item(u"resultsList"_s);
  ASSERT_TRUE(list);
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  ASSERT_TRUE(testing::waitUntil([&] { return wire.count(kRenderedProvisionsPath) == 2; }));
  screen->waitForFrame();
  // Moves to the end a second time, now that loading has begun, to bring the footer with its
  // spinner into view.
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "footerSpinner"));
  screen->save(u"cards"_s, u"provisions_loading_more"_s);
  wire.server.open(held);
  QObject* controller = screen->find(u"provisionSearchController"_s);
  // After page 2 the list holds 20 of 25 provisions, so the footer goes back to its resting state
  // between pages and does not report the end.
  ASSERT_TRUE(testing::waitUntil([&] { return controller->property("footer").toString() == u"gap"_s; }));

  // One provision out of a stated 25 means more pages remain, yet the list is too short to scroll,
  // so no second request may follow.
  answerWith(page("SUCCEEDED", json::array({renderedProvisions()[0]}), 25));
  auto shortList = show(u"task-short"_s);
  ASSERT_TRUE(testing::waitForPanelView(*shortList, u"provisionSearchController"_s, u"results"_s));
  shortList->waitForFrame();
  // Counted at the server, over both panels together.
  EXPECT_EQ(wire.server.receivedCount(testing::PagedSearchBackend::served(kRenderedProvisionsPath)), 3u)
      << "two pages of the first panel and one of the short one";
}

}  // namespace
}  // namespace dorvane
