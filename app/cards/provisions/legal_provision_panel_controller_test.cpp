/*
 * Drives the panel's controller against a scripted backend, without QML. Tests set the answers for
 * the provisions path, open a panel, and then wait for requests or view states, moving a virtual
 * clock where polling is concerned. Between them they cover the polling interval, the paging, the
 * texts of a provision card, the opening of a law, a blank task and a failed request with its
 * retry.
 */
#include "cards/provisions/legal_provision_panel_controller.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>

#include "cards/detail/paged_search_test_fixture.h"
#include "testing/task_runner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::json;

namespace dorvane {
namespace {

const std::string kProvisionsPath = "/legalSearch/queryLegalSearchResult";

// `total` is json and not a number so that a test can send it as text too.
json provisionPage(const std::string& status, json items = json::array(), json total = 0,
                   json filter = json::object()) {
  return {{"status", status}, {"data", std::move(items)}, {"filter", std::move(filter)}, {"totalNum", std::move(total)}};
}

// Numbers the provisions from `first`, so successive pages can carry different identifiers:
// someProvisions(10, 10) gives f10 to f19.
json someProvisions(int first, int count) {
  json items = json::array();
  for (int i = first; i < first + count; ++i) {
    items.push_back({{"factId", "f" + std::to_string(i)}, {"factName", "民法典"}, {"factOrder", "第" + std::to_string(i) + "条"},
                     {"content", "内容"}});
  }
  return items;
}

class LegalProvisionPanelControllerTest : public ::testing::Test {
 protected:
  // Takes over the part of the QML engine: the properties are set first, then componentComplete()
  // is called by hand.
  std::unique_ptr<LegalProvisionPanelController> open(const QString& taskId) {
    auto panel = std::make_unique<LegalProvisionPanelController>();
    panel->setTaskId(taskId);
    panel->setServices(&wire.env->services);
    panel->componentComplete();
    return panel;
  }
  // Waits for at least `count` requests and then requires exactly that many, so a surplus request
  // that has already arrived fails the check.
  bool requestsArrive(size_t count) {
    return testing::waitUntil([&] { return wire.count(kProvisionsPath) >= count; }) &&
           wire.count(kProvisionsPath) == count;
  }

  // A member of the fixture, so it outlives the panels, which are locals of the tests.
  testing::PagedSearchBackend wire;
};

TEST_F(LegalProvisionPanelControllerTest, RunningThreeTimesThenSucceededIsFourRequestsFourSecondsApart) {
  wire.answer(kProvisionsPath, [](const json&, int call) {
    // `call` counts from 0: calls 0, 1 and 2 say the task is running, and call 3 brings the
    // result.
    return testing::PagedSearchBackend::ok(call < 3 ? provisionPage("RUNNING")
                                                    : provisionPage("SUCCEEDED", someProvisions(0, 10), "25"));
  });
  auto panel = open(u"task-1"_s);
  for (size_t asked = 1; asked <= 3; ++asked) {
    ASSERT_TRUE(requestsArrive(asked));
    // The clock may move only once the panel is waiting for its next poll. Advanced earlier, the
    // time would pass before the wait began and the next request would come late.
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isPolling(); }));
    EXPECT_EQ(panel->view(), u"firstLoading"_s);
    // One millisecond short of the delay nothing may be sent; the last millisecond, advanced after
    // the check, releases the request.
    wire.backend.clock.advance(3999ms);
    EXPECT_EQ(wire.count(kProvisionsPath), asked);
    wire.backend.clock.advance(1ms);
  }
  ASSERT_TRUE(requestsArrive(4));
  ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"results"_s; }));
  EXPECT_EQ(panel->total(), 25) << "a total sent as text";

  auto first = wire.bodies(kProvisionsPath)[0];
  // The time stamp is dropped because it may differ between requests. Comparing the dumped text
  // checks the order of the keys as well as their values, and the loop then shows that a poll
  // repeats the first request unchanged.
  first.erase("timeStamp");
  EXPECT_EQ(first.dump(), R"({"taskId":"task-1","pageNum":1,"pageSize":10,"conditions":[]})");
  for (auto body : wire.bodies(kProvisionsPath)) {
    body.erase("timeStamp");
    EXPECT_EQ(body, first);
  }
}

TEST_F(LegalProvisionPanelControllerTest, ATotalOf25IsThreePages) {
  wire.answer(kProvisionsPath, [](const json& body, int) {
    const int page = body.value("pageNum", 0);
    return testing::PagedSearchBackend::ok(
        provisionPage("SUCCEEDED", someProvisions((page - 1) * 10, page == 3 ? 5 : 10), 25));
  });
  auto panel = open(u"task-1"_s);
  for (int page = 1; page <= 3; ++page) {
    ASSERT_TRUE(requestsArrive(size_t(page)));
    // The page must have settled before the scroll is reported, so that the scroll is judged
    // against the new page. The last turn scrolls after page 3, where there is nothing left to ask
    // for.
    ASSERT_TRUE(testing::waitUntil([&] { return panel->currentPage() == page && !panel->loading() &&
                                                !panel->loadingMore(); }));
    panel->scrolled(900, 1000);
  }
  // Gives a fourth request the chance to go out before the count is taken.
  testing::processEvents();
  EXPECT_EQ(wire.count(kProvisionsPath), 3u);
  std::vector<int> pages;
  for (const auto& body : wire.bodies(kProvisionsPath)) pages.push_back(body["pageNum"]);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(panel->footerText(), u"已加载全部 25 条数据"_s);
  EXPECT_EQ(panel->footer(), u"done"_s);
}

TEST_F(LegalProvisionPanelControllerTest, AProvisionCardShowsItsTextsAndOpensOnlyWithALawIdentifier) {
  wire.answer(kProvisionsPath, [](const json&, int) {
    json items = json::array();
    items.push_back({{"factId", "law-1"},
                     {"factName", "中华人民共和国民法典"},
                     {"factOrder", "第五百七十七条"},
                     {"content", "当事人一方不履行合同义务……"},
                     {"state", "已废止"},
                     {"factLevel", "法律"},
                     {"publishDepartment", "全国人民代表大会"},
                     {"publishDate", "2020-05-28"},
                     {"implementDate", ""}});
    // An identifier of a single space counts as none. With the name and the order empty as well,
    // the title falls back and the article text is the content alone, without the colon.
    items.push_back({{"factId", " "}, {"factName", ""}, {"factOrder", ""}, {"content", "只有内容"}});
    items.push_back({{"factId", "law-3"}, {"factOrder", ""}, {"content", ""}});
    return testing::PagedSearchBackend::ok(provisionPage("SUCCEEDED", items, 3));
  });
  auto panel = open(u"task-1"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return panel->items()->rowCount() == 3; }));
  const QVariantMap full = panel->items()->at(0);
  EXPECT_EQ(full.value(u"title"_s), u"中华人民共和国民法典"_s);
  EXPECT_EQ(full.value(u"state"_s), u"已废止"_s);
  EXPECT_EQ(full.value(u"badgeColor"_s).value<QColor>().name(), u"#e5484d"_s);
  EXPECT_EQ(full.value(u"badgeBackground"_s).value<QColor>().name(), u"#fcebec"_s);
  // The empty implementation date leaves no part or separator behind in the line.
  EXPECT_EQ(full.value(u"metaLine"_s), u"法律  |  全国人民代表大会  |  2020-05-28 发布"_s);
  EXPECT_EQ(full.value(u"articleText"_s), u"第五百七十七条: 当事人一方不履行合同义务……"_s);
  EXPECT_EQ(panel->items()->at(1).value(u"title"_s), u"未命名法规"_s);
  EXPECT_EQ(panel->items()->at(1).value(u"articleText"_s), u"只有内容"_s);
  EXPECT_EQ(panel->items()->at(2).value(u"articleText"_s), QString());

  QSignalSpy opened(panel.get(), &LegalProvisionPanelController::provisionOpened);
  // Neither kind of tap may open a provision without an identifier, so the spy must still be empty
  // before row 0 is tried.
  panel->openProvision(1, false);
  panel->openProvision(1, true);
  EXPECT_EQ(opened.count(), 0) << "no law identifier";
  panel->openProvision(0, false);
  panel->openProvision(0, true);
  ASSERT_EQ(opened.count(), 2);
  EXPECT_EQ(opened[0], (QVariantList{u"law-1"_s, u"中华人民共和国民法典"_s, QString()}));
  EXPECT_EQ(opened[1], (QVariantList{u"law-1"_s, u"中华人民共和国民法典"_s, u"第五百七十七条"_s}));
}

TEST_F(LegalProvisionPanelControllerTest, AWhitespaceTaskIdSendsNothing) {
  // A task identifier of white space counts as missing: the panel shows that state and asks the
  // backend nothing.
  auto panel = open(u" \t "_s);
  testing::processEvents();
  EXPECT_EQ(panel->view(), u"missing"_s);
  EXPECT_EQ(wire.count(kProvisionsPath), 0u);
}

TEST_F(LegalProvisionPanelControllerTest, AFailedRequestIsLoggedAndTrackedAndRetried) {
  wire.answer(kProvisionsPath, [](const json&, int call) {
    // The first call is answered with a body that reports failure, and later ones succeed. The log
    // is expected to carry the panel's own failure text, while the tracker gets the message from
    // the backend.
    if (call == 0) return testing::ScriptedBackend::Reply{.body = R"({"code":"10000","success":false,"msg":"任务不存在"})"};
    return testing::PagedSearchBackend::ok(provisionPage("SUCCEEDED", someProvisions(0, 2), 2));
  });
  auto panel = open(u"task-1"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"failed"_s; }));
  EXPECT_TRUE(wire.env->log.contains(u"法条检索结果加载失败"_s));
  ASSERT_EQ(wire.env->tracker.exceptions.size(), 1u);
  EXPECT_EQ(wire.env->tracker.exceptions[0].message, u"任务不存在"_s);
  EXPECT_EQ(wire.env->tracker.exceptions[0].pageName, u"vellomir_session_create"_s);
  panel->retry();
  ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"results"_s; }));
  EXPECT_EQ(panel->items()->rowCount(), 2);
}

}  // namespace
}  // namespace dorvane
