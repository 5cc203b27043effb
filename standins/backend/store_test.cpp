// The skill and plugin store: its answers from the samples and the seeds, the files it serves, the test API that
// seeds it and the redirects a test can put in place.

#include <cstdint>

#include "digest.h"
#include "standin_fixture.h"
#include "zip_builder.h"

namespace dorvane::standin::testing {
namespace {

class StoreTest : public StandinTest {
 protected:
  std::string base() const { return "http://" + host(false); }
};

// Starts at the highest byte and shifts down to the lowest: the bytes 50 4b 05 06 give 0x06054b50.
// The cast keeps bytes above 0x7f from being sign-extended. `size` may be at most 4.
uint32_t ReadLittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST_F(StoreTest, StoreCallsNeedALoginAndNameTheFilesTheyServe) {
  EXPECT_EQ(Call("/vellomir/skills/list").status, 403);
  const std::string token = LogIn(kPhone);
  const Answer detail = Call("/vellomir/skills/detail", {{"skillId", "contract-review"}}, false, token);
  ASSERT_EQ(detail.json["code"], "10000") << detail.raw;
  const nlohmann::json& skill = detail.json["data"];
  EXPECT_EQ(skill["downloadUrl"], base() + "/store/files/contract-review.zip");
  // The internal file name must have been replaced by the address.
  EXPECT_FALSE(skill.contains("package"));

  auto file = Client(false)->Get("/store/files/contract-review.zip");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/zip");
  // Compared with the downloaded body, so the record and the served file have to agree.
  EXPECT_EQ(skill["archiveSize"], file->body.size());
  EXPECT_EQ(skill["archiveSha256"], Sha256Hex(file->body));
  EXPECT_EQ(Client(false)->Get("/store/files/nothing.zip")->status, 404);

  EXPECT_EQ(Call("/vellomir/skills/detail", {{"skillId", "nobody"}}, false, token).json["msg"], "技能不存在");
  const Answer plugins = Call("/vellomir/plugins/list", {{"platform", "linux"}}, false, token);
  // The retired sample counts too, since the list does not leave out deleted plugins.
  EXPECT_EQ(plugins.json["data"].size(), 3u);
  const Answer skillOfPlugin =
      Call("/vellomir/plugins/skill/detail", {{"pluginKey", "contract-kit"}, {"skillKey", "review"}}, false, token);
  EXPECT_EQ(skillOfPlugin.json["data"]["contentUrl"], base() + "/store/files/contract-kit-review.md");
}

TEST_F(StoreTest, TheTestApiSeedsAndResetsTheStore) {
  // The size of 3 is deliberately not the archive's real size, which shows that a given value is
  // kept. There is no "plugins" key, so the sample plugins must survive.
  const nlohmann::json seed = {
      {"skills", {{{"skillId", "s1"}, {"package", "s1.zip"}, {"archiveSize", 3}, {"iconLargeUrl", "{base}/i.png"}}}},
      {"files", {{"s1.zip", {{"zip", {{"s1/SKILL.md", "# s1"}}}}}, {"raw.bin", {{"base64", "AAEC"}}}}}};
  ASSERT_EQ(TestPost("store", seed)->status, 200);
  const std::string token = LogIn(kPhone);
  const nlohmann::json skills = Call("/vellomir/skills/list", {}, false, token).json["data"];
  ASSERT_EQ(skills.size(), 1u);
  EXPECT_EQ(skills[0]["archiveSize"], 3);  // given sizes stand
  EXPECT_EQ(skills[0]["iconLargeUrl"], base() + "/i.png");
  // The length is given because the text starts with a zero byte; without it the expected string
  // would be empty.
  EXPECT_EQ(Client(false)->Get("/store/files/raw.bin")->body, std::string("\0\1\2", 3));
  // What was not seeded stays.
  EXPECT_EQ(TestGet("store")["plugins"].size(), 3u);

  // Each case fails a different check in Seed: a list of the wrong type, an unknown field, a file
  // name with a slash, and a zip entry that is not a text.
  for (const nlohmann::json& bad : {nlohmann::json{{"skills", "x"}}, nlohmann::json{{"other", 1}},
                                    nlohmann::json{{"files", {{"../x", {{"text", ""}}}}}},
                                    nlohmann::json{{"files", {{"x", {{"zip", {{"a", 1}}}}}}}}}) {
    EXPECT_EQ(TestPost("store", bad)->status, 400) << bad.dump();
  }
  ASSERT_EQ(Client(false)->Delete("/standin/store")->status, 200);
  EXPECT_EQ(TestGet("store")["skills"].size(), 3u);
}

TEST_F(StoreTest, AnOverrideCanRedirect) {
  // The store has no file "a", so the 302 shows that the override answers in place of the file
  // route's 404.
  ASSERT_EQ(TestPost("overrides", {{"path", "/store/files/a"}, {"status", 302}, {"location", "/store/files/b"}})->status,
            200);
  auto answer = Client(false)->Get("/store/files/a");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->get_header_value("Location"), "/store/files/b");
  // A redirect with an empty location must be refused.
  EXPECT_EQ(TestPost("overrides", {{"path", "/x"}, {"status", 302}, {"location", ""}})->status, 400);
}

TEST(StoredZipTest, EntriesAndTheirDirectory) {
  const std::string zip = BuildStoredZip({{"a/SKILL.md", "hello"}, {"b.txt", ""}});
  ASSERT_GE(zip.size(), 22u);
  // The end record is 22 bytes long when the archive has no comment, so it is found by counting
  // back from the end. The entry count is at offset 10 in it and the directory's position at
  // offset 16.
  const size_t end = zip.size() - 22;
  EXPECT_EQ(ReadLittleEndian(zip, end, 4), 0x06054b50u);
  EXPECT_EQ(ReadLittleEndian(zip, end + 10, 2), 2u);
  const uint32_t directory = ReadLittleEndian(zip, end + 16, 4);
  EXPECT_EQ(ReadLittleEndian(zip, directory, 4), 0x02014b50u);
  // The first entry's local header: stored, "hello" with its CRC-32.
  EXPECT_EQ(ReadLittleEndian(zip, 0, 4), 0x04034b50u);
  // Offset 14 of the local header holds the checksum.
  EXPECT_EQ(ReadLittleEndian(zip, 14, 4), 0x3610a686u);
  // The fixed part of the local header is 30 bytes, so the 10-character name fills 30 to 39. With
  // no extra field, the data starts at 40.
  EXPECT_EQ(zip.substr(30, 10), "a/SKILL.md");
  EXPECT_EQ(zip.substr(40, 5), "hello");
}

}  // namespace
}  // namespace dorvane::standin::testing
