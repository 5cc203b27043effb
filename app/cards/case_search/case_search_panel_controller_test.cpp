/*
 * Drives the panel controller without any QML against a scripted backend and a virtual clock. A
 * test scripts the answers for the search path, opens a panel, waits until the view or the request
 * count shows the wanted state, and then checks the request bodies, the card maps or the signals.
 * The backend belongs to the fixture, so it outlives the panel that a test holds as a local.
 */
#include "cards/case_search/case_search_panel_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "cards/detail/paged_search_test_fixture.h"
#include "testing/task_runner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::json;

namespace dorvane {
namespace {

const std::string kCasesPath = "/lawCaseSearch/caseContentSearch";

// With the defaults this is an empty page that has not reached the end. The arguments are json
// values, so a test can pass numbers, flags or objects directly.
json casePage(const std::string& status, json items = json::array(), json total = 0, json isEnd = false,
              json filter = json::object()) {
  return {{"status", status}, {"data", std::move(items)}, {"filter", std::move(filter)}, {"is_end", std::move(isEnd)},
          {"total_num", std::move(total)}};
}

// Ids and names count up from first: someCases(0, 10) gives c0 to c9, exactly one full page.
json someCases(int first, int count) {
  json items = json::array();
  for (int i = first; i < first + count; ++i) {
    items.push_back({{"case_id", "c" + std::to_string(i)}, {"case_name", "案例 " + std::to_string(i)}});
  }
  return items;
}

class CaseSearchPanelControllerTest : public ::testing::Test {
 protected:
  // The id and the services are set before componentComplete(), the order in which a QML engine
  // finishes an object, so the first load finds both in place.
  std::unique_ptr<CaseSearchPanelController> open(const QString& fetchId) {
    auto panel = std::make_unique<CaseSearchPanelController>();
    panel->setFetchId(fetchId);
    panel->setServices(&wire.env->services);
    panel->componentComplete();
    return panel;
  }
  // Waits for at least count requests and then demands exactly count, so a surplus request that
  // has already arrived fails the check.
  bool requestsArrive(size_t count) {
    return testing::waitUntil([&] { return wire.count(kCasesPath) >= count; }) &&
           wire.count(kCasesPath) == count;
  }

  testing::PagedSearchBackend wire;
};

// Bodies of repeated requests differ only in their time stamp; the repetition waits one second on the clock.
TEST_F(CaseSearchPanelControllerTest, APendingTaskIsAskedEverySecondWithTheSameBody) {
  // call starts at 0: calls 0 to 2 get an unfinished status and call 3 the result. " running "
  // shows that case and surrounding blanks in a status do not matter.
  wire.answer(kCasesPath, [](const json&, int call) {
    const char* statuses[] = {"PENDING", " running ", "RUNNING"};
    return testing::PagedSearchBackend::ok(call < 3 ? casePage(statuses[call])
                                                    : casePage("SUCCEEDED", someCases(0, 10), 25));
  });
  auto panel = open(u"fetch-1"_s);
  for (size_t asked = 1; asked <= 3; ++asked) {
    ASSERT_TRUE(requestsArrive(asked));
    // The clock may move only once the panel is waiting for its next poll; advanced earlier, the
    // time would pass before the delay had begun. After 999 ms the count must be unchanged, and
    // the last millisecond releases the next request.
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isPolling(); }));
    EXPECT_EQ(panel->view(), u"firstLoading"_s);
    wire.backend.clock.advance(999ms);
    EXPECT_EQ(wire.count(kCasesPath), asked);
    wire.backend.clock.advance(1ms);
  }
  ASSERT_TRUE(requestsArrive(4));
  ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"results"_s; }));
  EXPECT_EQ(panel->items()->rowCount(), 10);

  const auto bodies = wire.bodies(kCasesPath);
  auto first = bodies[0];
  ASSERT_TRUE(first.contains("timeStamp"));
  first.erase("timeStamp");
  // Comparing the dumped text checks the order of the keys as well as their values: fetch_id comes
  // first and conditions last.
  EXPECT_EQ(first.dump(), R"({"fetch_id":"fetch-1","page_num":1,"page_size":10,"conditions":[]})");
  for (auto body : bodies) {
    body.erase("timeStamp");
    EXPECT_EQ(body, first);
  }
}

TEST_F(CaseSearchPanelControllerTest, TheSelectionTravelsAsConditionsInTheOrderChosen) {
  const json filter = {{"A", {{"x", 3}, {"z", 1}}}, {"B", {{"y", 2}}}, {"C", {{"v__w", 1}}}};
  wire.answer(kCasesPath, [&](const json&, int) {
    return testing::PagedSearchBackend::ok(casePage("SUCCEEDED", someCases(0, 10), 30, false, filter));
  });
  auto panel = open(u"fetch-1"_s);
  // A key is split at its first "__", so "C__v__w" means value "v__w" in category C. "A__z" joins
  // the entry A already has, which keeps its place before B. "__q" has no category and "plain" no
  // separator, so neither appears in the conditions.
  const QStringList keys = {u"A__x"_s, u"B__y"_s, u"A__z"_s, u"C__v__w"_s, u"__q"_s, u"plain"_s};
  for (qsizetype i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->loading(); }));
    panel->toggleFilter(keys[i]);
    // The opening load was request 1, so the toggle at i = 0 brings the count to 2 and the sixth
    // to 7. The two keys that add no condition cause a request as well.
    ASSERT_TRUE(requestsArrive(size_t(i) + 2));
  }
  ASSERT_TRUE(testing::waitUntil([&] { return !panel->loading(); }));
  EXPECT_EQ(wire.bodies(kCasesPath).back()["conditions"].dump(),
            R"([{"A":["x","z"]},{"B":["y"]},{"C":["v__w"]}])");
  // The filter section's form of the categories.
  const QVariantList categories = panel->filterCategories();
  // An option carries its label, its count and the key that toggleFilter takes: category A with
  // value z, counted once, becomes "A__z".
  ASSERT_EQ(categories.size(), 3);
  const QVariantMap a = categories[0].toMap();
  EXPECT_EQ(a.value(u"name"_s), u"A"_s);
  const QVariantList options = a.value(u"options"_s).toList();
  ASSERT_EQ(options.size(), 2);
  EXPECT_EQ(options[1].toMap().value(u"label"_s), u"z"_s);
  EXPECT_EQ(options[1].toMap().value(u"count"_s).toInt(), 1);
  EXPECT_EQ(options[1].toMap().value(u"key"_s), u"A__z"_s);
}

TEST_F(CaseSearchPanelControllerTest, ACaseCardShowsItsTextsAndOpensOnlyWithAnIdentifier) {
  wire.answer(kCasesPath, [](const json&, int) {
    json items = json::array();
    // The key words mix usable and unusable entries: the padded one is trimmed, the empty string
    // and the null are dropped, and the number 7 becomes the text "7".
    items.push_back({{"case_id", "c-1"},
                     {"case_name", "张三诉李四买卖合同纠纷案"},
                     {"court_name", "北京市高级人民法院"},
                     {"judge_date", "2023-05-01"},
                     {"program", "二审"},
                     {"hit_paragraph", "本院认为，**合同**有效。"},
                     {"key_words", {" 买卖合同 ", "", nullptr, 7}}});
    // A blank id and an empty name: the card falls back to the placeholder title, has an empty
    // meta line and cannot be opened.
    items.push_back({{"case_id", "  "}, {"case_name", ""}});
    return testing::PagedSearchBackend::ok(casePage("SUCCEEDED", items, 2, true));
  });
  auto panel = open(u"fetch-1"_s);
  ASSERT_TRUE(testing::waitUntil([&] { return panel->items()->rowCount() == 2; }));
  const QVariantMap full = panel->items()->at(0);
  EXPECT_EQ(full.value(u"title"_s), u"张三诉李四买卖合同纠纷案"_s);
  EXPECT_EQ(full.value(u"program"_s), u"二审"_s);
  EXPECT_EQ(full.value(u"metaLine"_s), u"北京市高级人民法院  ·  c-1  ·  2023-05-01"_s);
  EXPECT_EQ(full.value(u"keyWords"_s).toStringList(), (QStringList{u"买卖合同"_s, u"7"_s}));
  EXPECT_EQ(full.value(u"hitParagraph"_s), u"本院认为，**合同**有效。"_s);
  const QVariantMap blank = panel->items()->at(1);
  EXPECT_EQ(blank.value(u"title"_s), u"未命名案例"_s);
  EXPECT_EQ(blank.value(u"metaLine"_s), QString());
  EXPECT_EQ(panel->footer(), u"done"_s);
  EXPECT_EQ(panel->footerText(), u"已加载全部 2 条数据"_s);

  QSignalSpy opened(panel.get(), &CaseSearchPanelController::caseOpened);
  // Row 1 has no usable identifier and row 7 lies beyond the two rows; neither may emit the
  // signal.
  panel->openCase(1);
  panel->openCase(7);
  EXPECT_EQ(opened.count(), 0);
  panel->openCase(0);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0], u"c-1"_s);
  EXPECT_EQ(opened[0][1], u"张三诉李四买卖合同纠纷案"_s);
}

// An expired login and a business failure fail the request (logged and tracked); a failed task only shows the
// failure view.
TEST_F(CaseSearchPanelControllerTest, FirstPageFailures) {
  // tracked separates a request that failed, which is logged and reported once, from an answer
  // that arrived but describes a failed or unreadable task. message is compared only for tracked
  // cases.
  struct Case {
    const char* name;
    testing::ScriptedBackend::Reply reply;
    bool tracked;
    QString message;
  };
  const std::vector<Case> cases = {
      {"login expired", {.status = 403, .body = "{}"}, true, u"登录已过期"_s},
      {"success false", {.body = R"({"code":"10000","success":false})"}, true, u"检索失败"_s},
      {"task failed", testing::PagedSearchBackend::ok(casePage("FAILED")), false, QString()},
      {"unknown status", testing::PagedSearchBackend::ok(casePage("DONE")), false, QString()},
      {"data not an object", testing::PagedSearchBackend::ok("text"), false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one backend and environment, so requests, reported exceptions and log are
    // emptied first. Otherwise an entry from "login expired" would count against the cases after
    // it.
    wire.server.clearReceived();
    wire.env->tracker.exceptions.clear();
    wire.env->log.clear();
    wire.answer(kCasesPath, [reply = c.reply](const json&, int) { return reply; });
    auto panel = open(u"fetch-1"_s);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"failed"_s; }));
    EXPECT_EQ(wire.env->log.contains(u"类案检索结果加载失败"_s), c.tracked);
    ASSERT_EQ(wire.env->tracker.exceptions.size(), c.tracked ? 1u : 0u);
    if (c.tracked) {
      EXPECT_EQ(wire.env->tracker.exceptions[0].message, c.message);
      EXPECT_EQ(wire.env->tracker.exceptions[0].type, u"结果卡片详情加载失败"_s);
    }
  }
}

TEST_F(CaseSearchPanelControllerTest, ABlankFetchIdSendsNothing) {
  auto panel = open(u" "_s);
  // Lets queued work run before the count is read, so a request waiting in the event loop gets its
  // turn.
  testing::processEvents();
  EXPECT_EQ(panel->view(), u"missing"_s);
  EXPECT_EQ(wire.count(kCasesPath), 0u);
}

}  // namespace
}  // namespace dorvane
