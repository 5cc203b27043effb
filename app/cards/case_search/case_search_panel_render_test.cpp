/*
 * Renders the case search panel from its QML with scripted backend answers and saves pictures of
 * its states. A test sets the answer first, then shows the panel and waits for the controller to
 * report the expected view before it looks at items, because the answer arrives asynchronously.
 * Clicks go through the rendered screen, and their effect is read from the controller's signal,
 * its properties and the number of requests.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "cards/detail/paged_search_test_fixture.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace dorvane {
namespace {

const std::string kRenderedCasesPath = "/lawCaseSearch/caseContentSearch";

// From complete to nearly empty: the first case has all the fields, the second lacks the program
// and the hit paragraph, and the third has a court but a blank id and name, so it gets the
// placeholder title and must not open.
json renderedCases() {
  json items = json::array();
  items.push_back({{"case_id", "c-1"},
                   {"case_name", "张三诉李四买卖合同纠纷案"},
                   {"court_name", "北京市高级人民法院"},
                   {"judge_date", "2023-05-01"},
                   {"program", "二审"},
                   {"key_words", {"买卖合同", "违约责任", "定金"}},
                   {"hit_paragraph", "本院认为，双方签订的**买卖合同**系真实意思表示，合法有效。"}});
  items.push_back({{"case_id", "c-2"},
                   {"case_name", "某建设工程施工合同纠纷案"},
                   {"court_name", "上海市第一中级人民法院"},
                   {"judge_date", "2022-11-18"},
                   {"key_words", {"工程款"}}});
  items.push_back({{"case_id", ""}, {"case_name", ""}, {"court_name", "杭州互联网法院"}});
  return items;
}

// Two categories, one of them holding a value with count 0, so the filter section also has to cope
// with an option that matches nothing.
json renderedCaseFilter() {
  return {{"审理程序", {{"一审", 12}, {"二审", 8}, {"再审", 0}}}, {"法院层级", {{"高级法院", 5}, {"中级法院", 15}}}};
}

class CaseSearchPanelRenderTest : public ::testing::Test {
 protected:
  // The same reply is given however often the path is requested, so a panel that polls or reloads
  // sees an unchanged answer.
  void answerWith(testing::ScriptedBackend::Reply reply) {
    wire.answer(kRenderedCasesPath, [reply](const json&, int) { return reply; });
  }
  static testing::ScriptedBackend::Reply page(const std::string& status, json items, int total, bool isEnd) {
    return testing::PagedSearchBackend::ok({{"status", status},
                                            {"data", std::move(items)},
                                            {"filter", renderedCaseFilter()},
                                            {"is_end", isEnd},
                                            {"total_num", total}});
  }
  std::unique_ptr<testing::RenderedScreen> show(const QString& fetchId = u"fetch-1"_s) {
    return testing::showPagedPanel(u"CaseSearchDetailPanel"_s, "fetchId", fetchId, wire.env->services);
  }
  // An item that cannot be found counts as not visible.
  bool visible(testing::RenderedScreen& screen, const char* name) {
    QQuickItem* item = screen.item(QString::fromUtf8(name));
    return item && item->isVisible();
  }

  testing::PagedSearchBackend wire;
};

TEST_F(CaseSearchPanelRenderTest, FirstPageStates) {
  // name labels the case in a failure message and also names the saved picture. part is the object
  // name of the element that must be visible and carry message.
  struct Case {
    const char* name;
    QString fetchId;
    testing::ScriptedBackend::Reply reply;
    QString view;
    const char* part;
    QString message;
  };
  // The first case is given a good answer on purpose: its "missing" view has to come from the
  // empty id alone. The loading case keeps reporting RUNNING, so it never leaves the first view.
  // The empty case ends in "results" like a filled list and differs by the part it shows.
  const std::vector<Case> cases = {
      {"case_search_missing", u""_s, page("SUCCEEDED", json::array(), 0, true), u"missing"_s, "missingView",
       u"缺少类案检索任务标识"_s},
      {"case_search_loading", u"fetch-1"_s, page("RUNNING", json::array(), 0, false), u"firstLoading"_s,
       "searchingView", u"类案检索中..."_s},
      {"case_search_failed", u"fetch-1"_s, {.status = 403, .body = "{}"}, u"failed"_s, "failedView",
       u"类案检索结果加载失败"_s},
      {"case_search_empty", u"fetch-1"_s, page("SUCCEEDED", json::array(), 0, true), u"results"_s, "emptyView",
       u"暂无案例数据"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.reply);
    auto screen = show(c.fetchId);
    ASSERT_TRUE(screen->isReady());
    // The controller's view is awaited first; checked straight after loading, the part might still
    // belong to an earlier state.
    ASSERT_TRUE(testing::waitForPanelView(*screen, u"caseSearchController"_s, c.view));
    EXPECT_TRUE(visible(*screen, c.part));
    EXPECT_EQ(screen->property(QString::fromUtf8(c.part), "message").toString(), c.message);
    screen->save(u"cards"_s, QString::fromUtf8(c.name));
  }
}

TEST_F(CaseSearchPanelRenderTest, LoadedListWithFiltersAndTheEndOfTheList) {
  answerWith(page("SUCCEEDED", renderedCases(), 3, true));
  auto screen = show();
  ASSERT_TRUE(screen->isReady());
  ASSERT_TRUE(testing::waitForPanelView(*screen, u"caseSearchController"_s, u"results"_s));
  EXPECT_EQ(screen->text("resultsTotal"), u"共 3 条"_s);
  const QList<QObject*> names = screen->findAll(u"caseName"_s);
  ASSERT_EQ(names.size(), 3);
  EXPECT_EQ(names[2]->property("text").toString(), u"未命名案例"_s);
  EXPECT_TRUE(visible(*screen, "footerText"));
  EXPECT_EQ(screen->text("footerText"), u"已加载全部 3 条数据"_s);
  screen->save(u"cards"_s, u"case_search_loaded"_s);

  // A tap on a case with an identifier opens it; the one without does not react.
  QObject* controller = screen->find(u"caseSearchController"_s);
  // The controller is known here just as a QObject, so the signal is given by its text signature.
  // If caseOpened changes, the compiler will not notice.
  QSignalSpy opened(controller, SIGNAL(caseOpened(QString, QString)));
  const QList<QObject*> cards = screen->findAll(u"caseCard"_s);
  ASSERT_EQ(cards.size(), 3);
  // The cards share one object name and click() finds its target by name, so the wanted card gets
  // a name of its own. Index 2 is the case with the blank id.
  cards[2]->setObjectName(u"tappedCard"_s);
  screen->click(u"tappedCard"_s);
  EXPECT_EQ(opened.count(), 0);
  cards[0]->setObjectName(u"tappedCard0"_s);
  screen->click(u"tappedCard0"_s);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString(), u"c-1"_s);

  // The filter section opened, one value picked: page 1 again with the pick.
  const QString controllerName = u"caseSearchController"_s;
  const std::string& path = kRenderedCasesPath;
  screen->click(u"resultCardFilterHeader"_s);
  // The chips are looked up after a new frame, once the opened section has been laid out.
  screen->waitForFrame();
  const QList<QObject*> chips = screen->findAll(u"resultCardFilterChip"_s);
  ASSERT_GE(chips.size(), 2);
  chips[1]->setObjectName(u"pickedChip"_s);
  screen->click(u"pickedChip"_s);
  ASSERT_TRUE(testing::waitForPanelView(*screen, controllerName, u"results"_s));
  EXPECT_EQ(controller->property("selectedKeys").toStringList().size(), 1);
  // One request for the opening load and one for the pick; opening the filter section sends none.
  EXPECT_EQ(wire.count(path), 2u);
  screen->save(u"cards"_s, u"case_search_filters_open"_s);
}

}  // namespace
}  // namespace dorvane
