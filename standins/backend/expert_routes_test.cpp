// The experts: the list and the summon, the storage proxy with its header, login and encryption rules, the role
// files by address, and the test API that seeds them.

#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

constexpr const char* kProxyPath = "/lawyer/fileStorage/s3/download";

// Proxy posts through Client directly, so that a test can vary the token, the sealing, the client
// type and the content type one at a time.
class ExpertRoutesTest : public StandinTest {
 protected:
  // A proxy call as the client makes it: its own headers, {"key", "timeStamp"}, sealed for a production host.
  httplib::Result Proxy(const std::string& key, const std::string& token, bool production = false,
                        bool seal = true, const std::string& client_type = "desktop",
                        const std::string& content_type = "application/json") {
    std::string text = DumpJson({{"key", key}, {"timeStamp", kStartMs}});
    // `seal` matters only together with `production`; a call to the plain host sends the bare body
    // whatever its value.
    if (production && seal) text = DumpJson({{"requestData", BodyCipher(keys_.aes).Encrypt(text)}});
    httplib::Headers headers{{"X-Client-Type", client_type}};
    // An empty token leaves the header out altogether, which is how the tests make a call without
    // a login.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return Client(production)->Post(kProxyPath, headers, text, content_type);
  }
};

TEST_F(ExpertRoutesTest, TheListAndTheSummonNeedALoginAndCountUses) {
  EXPECT_EQ(Call("/vellomir/expert/list").status, 403);
  // The second record has a numeric id and no "usedCount", to exercise the looser side of Summon.
  ASSERT_EQ(TestPost("experts", {{"experts",
                                  {{{"expertId", "e1"}, {"usedCount", 2}, {"roleFileUrl", "{base}/experts/files/a.md"}},
                                   {{"expertId", 7}}}}})
                ->status,
            200);
  const std::string token = LogIn(kPhone);
  const nlohmann::json experts = Call("/vellomir/expert/list", {}, false, token).json["data"];
  ASSERT_EQ(experts.size(), 2u);
  EXPECT_EQ(experts[0]["roleFileUrl"], "http://" + host(false) + "/experts/files/a.md");

  EXPECT_EQ(Call("/vellomir/expert/summon", {{"expertId", "e1"}}, false, token).json["code"], "10000");
  // The number in the body and the number in the record are compared as the text "7".
  EXPECT_EQ(Call("/vellomir/expert/summon", {{"expertId", 7}}, false, token).json["code"], "10000");
  EXPECT_EQ(Call("/vellomir/expert/summon", {{"expertId", "nobody"}}, false, token).json["msg"], "专家不存在");
  // Without an id the route refuses the call before it asks the catalogue.
  EXPECT_EQ(Call("/vellomir/expert/summon", {}, false, token).json["code"], "40000");
  // The seeded 2 plus one summon.
  EXPECT_EQ(Call("/vellomir/expert/list", {}, false, token).json["data"][0]["usedCount"], 3);
  // Id 7 is counted although its record shows no count, and the two refused summons leave no
  // entry.
  EXPECT_EQ(TestGet("experts")["summons"], nlohmann::json({{"7", 1}, {"e1", 1}}));
}

TEST_F(ExpertRoutesTest, TheProxyAnswersTheFileItselfToACallerWithItsHeaders) {
  // Only "files" is given, so the sample experts stay in place.
  ASSERT_EQ(TestPost("experts", {{"files", {{"roles/a.md", {{"text", "# 角色"}}}}}})->status, 200);
  // The key exists and the headers are right, so the missing login alone explains the 403.
  EXPECT_EQ(Proxy("roles/a.md", "")->status, 403) << "a login is needed";
  const std::string token = LogIn(kPhone);
  auto answer = Proxy("roles/a.md", token);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "# 角色");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Proxy("roles/none.md", token)->status, 404);
  // From here on each call spoils one thing and keeps the login valid, so each status points to
  // one check: the client type, the content type, then the key.
  EXPECT_EQ(Proxy("roles/a.md", token, false, true, "web")->status, 400);
  EXPECT_EQ(Proxy("roles/a.md", token, false, true, "desktop", "text/plain")->status, 415);
  EXPECT_EQ(Proxy("", token)->status, 400);
}

// The proxy path is not among kEncryptedPaths; its route asks for a sealed body by its own flag,
// and this test holds that flag in place.
TEST_F(ExpertRoutesTest, AProductionHostMustSealTheProxyBody) {
  ASSERT_EQ(TestPost("experts", {{"files", {{"k", {{"text", "生产"}}}}}})->status, 200);
  const std::string token = LogIn(kPhone);
  auto sealed = Proxy("k", token, /*production=*/true);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->body, "生产") << "the answer is the text, not sealed";
  // Read before the next proxy call, so that the last record is the one of the sealed call.
  const nlohmann::json record = TestGet("requests?path=" + std::string(kProxyPath))["requests"].back();
  EXPECT_TRUE(record["encrypted"].get<bool>());
  EXPECT_EQ(record["body"]["key"], "k") << "the log keeps the body as decrypted";

  auto plain = Proxy("k", token, /*production=*/true, /*seal=*/false);
  ASSERT_TRUE(plain);
  // Checks only that the file is withheld, not which error is answered.
  EXPECT_NE(plain->body, "生产");
  EXPECT_EQ(Proxy("k", token, /*production=*/false)->body, "生产") << "a plain host sends plain bodies";
}

TEST_F(ExpertRoutesTest, RoleFilesByAddressNeedNoLoginAndTheSamplesComeBack) {
  // The empty list removes the sample experts, which makes their return further down visible.
  ASSERT_EQ(TestPost("experts", {{"experts", nlohmann::json::array()}, {"files", {{"x/r.md", {{"base64", "AP8="}}}}}})
                ->status,
            200);
  auto file = Client(false)->Get("/experts/files/x/r.md");
  ASSERT_TRUE(file);
  // A zero byte and 0xFF, which is not valid UTF-8, show that files are served as raw bytes. The
  // length 2 is needed because a plain literal would end at the zero.
  EXPECT_EQ(file->body, std::string("\0\xff", 2));
  EXPECT_EQ(Client(false)->Get("/experts/files/x/none.md")->status, 404);
  // Neither a file described by an unknown key nor a list of the wrong type is accepted.
  EXPECT_EQ(TestPost("experts", {{"files", {{"bad", {{"zip", {}}}}}}})->status, 400);
  EXPECT_EQ(TestPost("experts", {{"experts", "no list"}})->status, 400);

  // The delete puts the samples back; the rest of the test checks that they are usable as they
  // stand.
  ASSERT_EQ(Client(false)->Delete("/standin/experts")->status, 200);
  const nlohmann::json samples = TestGet("experts");
  EXPECT_FALSE(samples["experts"].empty());
  const std::string token = LogIn(kPhone);
  const nlohmann::json listed = Call("/vellomir/expert/list", {}, false, token).json["data"];
  // Follows each sample's role address the way its form demands: one on this host is fetched
  // without a login, any other is taken as a storage key and goes through the proxy with the
  // token.
  for (const nlohmann::json& expert : listed) {
    const std::string address = expert.value("roleFileUrl", "");
    // A sample without a role file, such as "ip-advisor", has nothing to fetch.
    if (address.empty()) continue;
    const std::string prefix = "http://" + host(false);
    if (address.rfind(prefix, 0) == 0) {
      EXPECT_EQ(Client(false)->Get(address.substr(prefix.size()))->status, 200) << address;
    } else {
      EXPECT_EQ(Proxy(address, token)->status, 200) << address;
    }
  }
}

}  // namespace
}  // namespace dorvane::standin::testing
