// Feedback on the stand-in: a submission is kept and listed for its user (seeded records first, newest of the
// user's own next, ten a page with the total), a blank one is refused, and the upload path keeps each file for the
// test API to hand back byte for byte.
#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

class FeedbackRoutesTest : public StandinTest {};

// Two seeded records and eleven submissions make 13, so pages of ten hold 10 and 3. The blank text
// must not count towards the total.
TEST_F(FeedbackRoutesTest, SubmissionsAreListedForTheirUserAfterTheSeededRecords) {
  const std::string token = LogIn(kPhone);
  ASSERT_FALSE(token.empty());
  // The second record is a bare string, to show that seeded values are handed back as they were
  // given.
  ASSERT_EQ(TestPost("feedback", {{"records", {{{"content", "seeded"}}, "not a record"}}})->status, 200);
  for (int i = 1; i <= 11; ++i) {
    const Answer sent = Call("/vellomir/feedback/submit",
                             {{"content", "反馈 " + std::to_string(i)},
                              {"contact", "138"},
                              {"materials", {"k1", "k2"}},
                              {"platform", "linux"}},
                             true, token);
    ASSERT_EQ(sent.json["code"], code::kSuccess) << sent.raw;
  }
  const Answer blank = Call("/vellomir/feedback/submit", {{"content", "  "}}, true, token);
  EXPECT_EQ(blank.json["code"], code::kBadRequest);

  const Answer first = Call("/vellomir/feedback/list", {{"pageNum", 1}, {"pageSize", 10}}, true, token);
  ASSERT_EQ(first.json["code"], code::kSuccess) << first.raw;
  const nlohmann::json& data = first.json["data"];
  EXPECT_EQ(data["totalCount"], 13);
  ASSERT_EQ(data["list"].size(), 10u);
  EXPECT_EQ(data["list"][0]["content"], "seeded");
  EXPECT_EQ(data["list"][1], "not a record");
  // Index 2 follows the two seeded records; the rest of page one runs down to submission 4.
  EXPECT_EQ(data["list"][2]["content"], "反馈 11") << "newest first";
  EXPECT_EQ(data["list"][2]["materials"], "k1;k2");
  // Nothing in this test moves the clock, so the submission still carries the start time.
  EXPECT_EQ(data["list"][2]["createTime"], FormatIsoUtc(kStartMs));
  // Submissions 3, 2 and 1 are left for page two.
  const Answer third = Call("/vellomir/feedback/list", {{"pageNum", 2}, {"pageSize", 10}}, true, token);
  EXPECT_EQ(third.json["data"]["list"].size(), 3u);
  // Without a login the refusal is the HTTP status itself, while the blank text above was refused
  // by the code in the envelope.
  EXPECT_EQ(Call("/vellomir/feedback/list", {{"pageNum", 1}}, false, "").status, 403) << "a login is needed";
}

// Uploads a file through the API, then checks its listed details, its content by key, and that a
// reset drops it.
TEST_F(FeedbackRoutesTest, UploadedFilesCanBeReadBack) {
  const std::string token = LogIn(kPhone);
  static constexpr char kZipBytes[] = "PK\x03\x04\x00\xff binary";
  // The length is passed because the constructor from a plain char pointer would stop at the NUL,
  // after 4 bytes. sizeof counts 14 with the closing NUL, so 13 bytes are sent.
  const std::string bytes(kZipBytes, sizeof kZipBytes - 1);  // with its NUL byte inside
  httplib::MultipartFormDataItems items = {{"file", bytes, "bundle.zip", "application/zip"},
                                           {"businessType", "feedback", "", ""},
                                           {"folderName", "vellomir/feedback/logs", "", ""}};
  auto result = Client(false)->Post("/lawyer/vellomir/v1/file/upload", {{"Authorization", "Bearer " + token}}, items);
  ASSERT_TRUE(result);
  const std::string key = ParseJson(result->body).value()["data"];
  const nlohmann::json listed = TestGet("uploads")["uploads"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["key"], key);
  EXPECT_EQ(listed[0]["filename"], "bundle.zip");
  EXPECT_EQ(listed[0]["folderName"], "vellomir/feedback/logs");
  EXPECT_EQ(listed[0]["businessType"], "feedback");
  EXPECT_EQ(listed[0]["size"], bytes.size());
  // The key goes into a query string, where an unencoded & or + would change what the server
  // reads.
  auto content = Client(false)->Get("/standin/uploads?key=" + httplib::detail::encode_query_param(key));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->body, bytes);
  EXPECT_EQ(Client(false)->Get("/standin/uploads?key=nope")->status, 404);
  ASSERT_EQ(TestPost("reset", nlohmann::json::object())->status, 200);
  EXPECT_TRUE(TestGet("uploads")["uploads"].empty());
}

}  // namespace
}  // namespace dorvane::standin::testing
