// The application's expert services put together against the stand-in: the list is fetched when they are made,
// the recent experts come from the open preferences, and the repository downloads through the API.
#include "account/experts/expert_services.h"

#include <gtest/gtest.h>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_test_world.h"
#include "backend/preferences.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

TEST(ExpertServicesTest, MadeForTheMainScreenTheyFetchTheListAndKnowTheRecentExperts) {
  testing::ExpertWorld w;
  w.seed({{"experts", {{{"expertId", "e1"}, {"roleFileUrl", "roles/e1.md"}}, {{"expertId", "e2"}}}},
          {"files", {{"roles/e1.md", {{"text", "# 一"}}}}}});
  Preferences& preferences = w.standin.backend().services->preferences();
  ASSERT_FALSE(testing::runTask(preferences.setString(QStringLiteral("expert_recent_summoned_v1"),
                                                      QStringLiteral(R"(["e2"])"))).failed());
  ExpertServices services(w.standin.request(), preferences, w.standin.clock(), &w.tracker);
  EXPECT_EQ(services.holders().recentIds(), QStringList{"e2"}) << "read at once, before any fetch ends";
  ASSERT_TRUE(testing::waitUntil([&] { return !services.holders().expertList().isLoading(); }));
  ASSERT_EQ(services.holders().experts().size(), 2);
  const Expert first = services.holders().experts()[0];
  EXPECT_EQ(testing::runTask(services.repository().readRoleMarkdown(first)).value(), QStringLiteral("# 一"));
}

}  // namespace
}  // namespace dorvane
