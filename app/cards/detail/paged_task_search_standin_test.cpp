// The two paged panels against the stand-in backend, over encrypted bodies as in production.
#include <gtest/gtest.h>

#include "cards/case_search/case_search_panel_controller.h"
#include "cards/detail/paged_search_test_fixture.h"
#include "cards/detail/result_card_detail_api.h"
#include "cards/provisions/legal_provision_panel_controller.h"
#include "testing/detail_standin.h"
#include "testing/task_runner.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace dorvane {
namespace {

Json standinItems(const char* idKey, const char* prefix, int count) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) items.push_back({{idKey, prefix + std::to_string(i)}});
  return items;
}

// What differs between the two panels; the test body is the same for both, with `open` hiding the
// different identifier setters behind the base class.
struct PanelCase {
  const char* kind;
  const char* path;
  std::chrono::milliseconds delay;
  std::function<std::unique_ptr<PagedTaskSearch>(CardServices&)> open;
  const char* idKey;
};

// Running twice, then done: three requests one poll delay apart, bodies equal but for their time stamps, then the
// task's pages up to its end.
TEST(PagedTaskSearchStandinTest, PollsARunningTaskThenPagesToTheEnd) {
  const std::vector<PanelCase> cases = {
      {"caseSearch", ResultCardDetailApi::kCaseSearchPath, 1s,
       [](CardServices& services) {
         auto panel = std::make_unique<CaseSearchPanelController>();
         panel->setFetchId(u"t-1"_s);
         panel->setServices(&services);
         // With the identifier and services set first, the request goes out only here, when the
         // panel becomes ready.
         panel->componentComplete();
         return std::unique_ptr<PagedTaskSearch>(std::move(panel));
       },
       "case_id"},
      {"provisionSearch", ResultCardDetailApi::kProvisionSearchPath, 4s,
       [](CardServices& services) {
         auto panel = std::make_unique<LegalProvisionPanelController>();
         panel->setTaskId(u"t-1"_s);
         panel->setServices(&services);
         panel->componentComplete();
         return std::unique_ptr<PagedTaskSearch>(std::move(panel));
       },
       "factId"},
  };
  for (const PanelCase& c : cases) {
    SCOPED_TRACE(c.kind);
    testing::DetailStandin standin(testing::DetailStandin::Wire::encrypted);
    // Three statuses for three requests of page 1, then 15 items, which fill one page of 10 and a
    // second of 5.
    Json script = {{"kind", c.kind},
                   {"id", "t-1"},
                   {"statuses", {"RUNNING", "PENDING", "SUCCEEDED"}},
                   {"items", standinItems(c.idKey, "x", 15)},
                   {"total", 15}};
    // No page reports the end here, so the case search has to stop by its total of 15; the
    // provision panel stops at (15 + 9) / 10 = 2 pages.
    if (std::string(c.kind) == "caseSearch") script["isEnd"] = false;
    standin.script(script);
    // Declared before the panel, so the panel, which keeps a pointer to these services, is
    // destroyed first.
    testing::PagedSearchServices env(&standin.request(), &standin.clock());
    auto panel = c.open(env.services);
    const QString path = QString::fromLatin1(c.path);
    for (size_t asked = 1; asked <= 2; ++asked) {
      // The clock may move only once the repetition is pending; advanced earlier, the delay would
      // start from the later time and the repetition would not be due.
      ASSERT_TRUE(testing::waitUntil([&] { return panel->isPolling(); }));
      EXPECT_EQ(standin.requests(path).size(), asked);
      standin.clock().advance(c.delay);
    }
    ASSERT_TRUE(testing::waitUntil([&] { return panel->view() == u"results"_s && !panel->loading(); }));
    EXPECT_EQ(panel->items()->rowCount(), 10);
    const Json sent = standin.requests(path);
    ASSERT_EQ(sent.size(), 3u);
    // Gaps must match to the millisecond: 1000 for the case search, 4000 for the provisions.
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i]["receivedAtMs"].get<int64_t>() - sent[i - 1]["receivedAtMs"].get<int64_t>(),
                c.delay.count());
    }
    const Json bodies = standin.requestBodies(path);
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(bodies[1], bodies[2]);

    panel->scrolled(1000, 1000);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->items()->rowCount() == 15 && !panel->loadingMore(); }));
    // With 15 of 15 rows after page 2 neither end rule expects more, so the count must stay at
    // three requests for page 1 plus one for page 2.
    panel->scrolled(1000, 1000);
    testing::processEvents();
    EXPECT_EQ(standin.requests(path).size(), 4u) << "15 of 15 loaded";
    EXPECT_EQ(panel->footerText(), u"已加载全部 15 条数据"_s);
  }
}

}  // namespace
}  // namespace dorvane
