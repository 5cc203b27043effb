// The update check's answer and the update file, with and without a length.

#include "digest.h"
#include "standin_fixture.h"
#include "update_package.h"

namespace dorvane::standin::testing {
namespace {

// Helpers for the two steps of a client's update: Latest asks for the offer, Download fetches the
// address found in it. Both take `production`, which picks the host, and the two calls must use
// the same value.
class UpdateTest : public StandinTest {
 protected:
  nlohmann::json Latest(bool production = true) {
    return Call("/vellomir/version/latestVersion", {{"platform", "linux"}, {"arch", "x64"}}, production).json;
  }

  httplib::Result Download(const std::string& url, bool production = true) {
    const std::string prefix = "http://" + host(production);
    // The address has to start with the host that was asked, because the next line cuts off that
    // many characters without looking at them.
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    return Client(production)->Get(url.substr(prefix.size()));
  }
};

TEST_F(UpdateTest, OffersTheReleaseWithItsDigestAndServesItWithALength) {
  ASSERT_EQ(state().settings.Apply({{"latestVersion", "9.1.0"}, {"updateSize", 100000}}), "");
  const nlohmann::json answer = Latest();
  ASSERT_EQ(answer["code"], "10000");
  const nlohmann::json& data = answer["data"];
  EXPECT_EQ(data["version"], "9.1.0");
  EXPECT_EQ(data["platform"], "linux");
  EXPECT_EQ(data["arch"], "x64");
  EXPECT_TRUE(data["sysid"].is_number_integer());
  EXPECT_TRUE(data["orderSort"].is_number_integer());
  EXPECT_EQ(data["downloadUrl"], "http://" + host(true) + "/downloads/dorvane-update-9.1.0.txt");

  auto file = Download(data["downloadUrl"]);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  // HTTP uses either a length or chunked coding for a body, so this pair of headers shows which
  // way the file was sent.
  EXPECT_EQ(file->get_header_value("Content-Length"), "100000");
  EXPECT_FALSE(file->has_header("Transfer-Encoding"));
  EXPECT_EQ(file->body.size(), 100000u);
  // Hashing the received bytes ties the download to the digest announced earlier by the update
  // check.
  EXPECT_EQ(Sha256Hex(file->body), data["sha256"]);
}

TEST_F(UpdateTest, ServesTheFileChunkedWithoutALengthWhenAsked) {
  ASSERT_EQ(state().settings.Apply({{"latestVersion", "9.2.0"}, {"updateSize", 50000}, {"updateChunked", true}}), "");
  const nlohmann::json data = Latest(false)["data"];
  EXPECT_EQ(data["downloadUrl"], "http://" + host(false) + "/downloads/chunked/dorvane-update-9.2.0.txt");
  auto file = Download(data["downloadUrl"], false);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_FALSE(file->has_header("Content-Length"));
  EXPECT_EQ(file->get_header_value("Transfer-Encoding"), "chunked");
  // At 16384 bytes a write, 50000 bytes take three full writes and a last one of 848, so offsets
  // past the first chunk are covered too.
  EXPECT_EQ(file->body.size(), 50000u);
  EXPECT_EQ(Sha256Hex(file->body), data["sha256"]);
}

TEST_F(UpdateTest, OnlyTheCurrentFileIsServed) {
  const std::string old_url = Latest()["data"]["downloadUrl"];
  // The version changes after the address was handed out, so the name in the old address no longer
  // equals the current file name.
  ASSERT_EQ(state().settings.Apply({{"latestVersion", "2.0.0"}}), "");
  EXPECT_EQ(Download(old_url)->status, 404);
  // Which refusal comes back is left open; only a 200 would mean that something was served.
  EXPECT_NE(Client(true)->Get("/downloads/../../etc/passwd")->status, 200);
}

TEST_F(UpdateTest, FileNamesKeepOnlySafeCharacters) {
  // Dots, digits, letters and hyphens stay and "+" becomes "_". Slashes are replaced as well, so
  // the second name stays a single path component, and a version of just ".." falls back to a
  // fixed word.
  EXPECT_EQ(UpdateFileName("1.2.3-beta+7"), "dorvane-update-1.2.3-beta_7.txt");
  EXPECT_EQ(UpdateFileName("../x/y"), "dorvane-update-.._x_y.txt");
  EXPECT_EQ(UpdateFileName(".."), "dorvane-update-unversioned.txt");
  EXPECT_EQ(BuildUpdatePackage("1", 10).content.size(), 10u);
  EXPECT_EQ(BuildUpdatePackage("1", 0).content, "");
}

TEST_F(UpdateTest, TheVersionReportNeedsALogin) {
  const nlohmann::json body = {{"platform", "linux"}, {"version", "0.1.0"}, {"clientChannel", "CLIENT_OFFICIAL"}};
  // Both calls send the same body and differ only in the login token, so the 403 comes from the
  // missing login.
  EXPECT_EQ(Call("/vellomir/clientVersion/report", body, true).status, 403);
  EXPECT_EQ(Call("/vellomir/clientVersion/report", body, true, LogIn("13800138000")).json["code"], "10000");
}

TEST_F(UpdateTest, TheMinimumClientVersionReachesTheUserInformation) {
  const std::string token = LogIn("13800138000");
  // The same token is used before and after the change, which shows that the setting takes effect
  // without a new login.
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, token).json["data"]["vellomirMinClientVersion"], "");
  ASSERT_EQ(TestPost("config", {{"minClientVersion", "99.0.0"}})->status, 200);
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, true, token).json["data"]["vellomirMinClientVersion"], "99.0.0");
}

}  // namespace
}  // namespace dorvane::standin::testing
