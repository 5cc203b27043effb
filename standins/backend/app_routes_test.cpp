// The app store's list and the onboarding guide's video: who may fetch them and what they hold.

#include "guide_video_data.h"
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

TEST_F(StandinTest, TheAppListNeedsALoginAndNamesADownloadForEachApp) {
  EXPECT_EQ(Call("/vellomir/apps/list").status, 403);
  const std::string token = LogIn(kPhone);
  const Answer list = Call("/vellomir/apps/list", nlohmann::json::object(), false, token);
  ASSERT_EQ(list.json["code"], "10000") << list.raw;
  ASSERT_EQ(list.json["data"].size(), 3u);
  for (const nlohmann::json& app : list.json["data"]) {
    EXPECT_FALSE(app.value("appId", "").empty()) << app.dump();
    EXPECT_FALSE(app.value("toolName", "").empty()) << app.dump();
    EXPECT_EQ(app.value("downUrl", "").rfind("http://" + host(false) + "/apps/files/", 0), 0u) << app.dump();
  }
}

TEST_F(StandinTest, TheGuideVideoIsAnMp4ServedToAnyone) {
  auto result = Client(false)->Get(std::string(kGuideVideoPath));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "video/mp4");
  ASSERT_EQ(result->body.size(), kGuideVideoSize);
  EXPECT_EQ(result->body.substr(4, 4), "ftyp");  // an ISO media file
  // Players fetch it in ranges.
  auto part = Client(false)->Get(std::string(kGuideVideoPath), {{"Range", "bytes=4-7"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "ftyp");
}

}  // namespace
}  // namespace dorvane::standin::testing
