// The test API: overrides of answers, delays and statuses per path; the request log; settings; reset.

#include <chrono>
#include <future>

#include "standin_fixture.h"

namespace dorvane::standin::testing {
namespace {

// These tests talk to the fixture's server over HTTP: they set up behaviour through the test API,
// then call the backend paths as a client would and compare what comes back.
class TestApiTest : public StandinTest {
 protected:
  // Gives the HTTP status of the attempt, or 0 when no response arrived, so a check against 200
  // fails cleanly instead of dereferencing an empty result.
  int SetOverride(const nlohmann::json& description) {
    auto result = TestPost("overrides", description);
    return result ? result->status : 0;
  }
};

TEST_F(TestApiTest, AnOverrideBodyIsAnsweredInTheWireFormOfThePath) {
  // The code is text with blanks around it, so the comparisons below also show that an override's
  // envelope goes out unchanged.
  const nlohmann::json envelope = {{"code", " 50006 "}, {"msg", "账号已冻结"}};
  ASSERT_EQ(SetOverride({{"path", "/lawyer/digitalUser/checkLogin"}, {"body", envelope}}), 200);
  const Answer encrypted = Call("/digitalUser/checkLogin", {{"userPhone", "13800138000"}}, true);
  // The raw text must not parse as JSON; without this check the next comparison could also pass on
  // an answer that was sent plain.
  EXPECT_FALSE(ParseJson(encrypted.raw).has_value());
  EXPECT_EQ(encrypted.json, envelope);
  const Answer plain = Call("/digitalUser/checkLogin", {{"userPhone", "13800138000"}}, false);
  EXPECT_EQ(ParseJson(plain.raw).value(), envelope);

  // Overrides answer paths the stand-in does not serve itself, and lists as bodies.
  ASSERT_EQ(
      SetOverride({{"path", "/lawyer/lawCaseSearch/caseContentSearch"}, {"body", {{"code", 10000}, {"data", {1, 2}}}}}),
      200);
  EXPECT_EQ(Call("/lawCaseSearch/caseContentSearch", {{"q", "x"}}, true).json["data"], nlohmann::json({1, 2}));
  // The request was sent encrypted, yet the log holds its readable body, and a request answered by
  // an override is logged like the others.
  EXPECT_EQ(TestGet("requests")["requests"].back()["body"]["q"], "x");
}

TEST_F(TestApiTest, AnOverrideStatusAndRawBodyGoOutAsTheyStand) {
  ASSERT_EQ(SetOverride({{"path", "/lawyer/digitalUser/getUserInfo"}, {"status", 500}, {"rawBody", "boom"}}), 200);
  const Answer answer = Call("/digitalUser/getUserInfo", {}, true);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.raw, "boom");

  // A raw body is never encrypted: this is how a test sends an answer that does not decrypt.
  ASSERT_EQ(SetOverride({{"path", "/lawyer/points/flow"}, {"rawBody", "not base64"}}), 200);
  EXPECT_EQ(Call("/points/flow", {}, true).raw, "not base64");

  // A 403 without a body, for the client's unauthorized handling, on a path that needs no login.
  ASSERT_EQ(SetOverride({{"path", "/lawyer/legalAgent/recommendedQuestions"}, {"status", 403}}), 200);
  EXPECT_EQ(Call("/legalAgent/recommendedQuestions", {{"count", 4}}, true).status, 403);
}

TEST_F(TestApiTest, AnOverrideWithTimesAppliesToThatManyRequests) {
  ASSERT_EQ(SetOverride({{"path", "/lawyer/legalAgent/recommendedQuestions"}, {"status", 503}, {"times", 2}}), 200);
  EXPECT_EQ(Call("/legalAgent/recommendedQuestions", {{"count", 1}}).status, 503);
  // Each answered request takes one off the count: 2 becomes 1 here. The second call uses up the
  // last one and removes the override, so the third call gets the path's own answer, 200.
  EXPECT_EQ(TestGet("overrides")["overrides"][0]["times"], 1);
  EXPECT_EQ(Call("/legalAgent/recommendedQuestions", {{"count", 1}}).status, 503);
  EXPECT_EQ(Call("/legalAgent/recommendedQuestions", {{"count", 1}}).status, 200);
  EXPECT_TRUE(TestGet("overrides")["overrides"].empty());
}

TEST_F(TestApiTest, OverridesAreRemovedOneByOneOrAllAtOnce) {
  ASSERT_EQ(SetOverride({{"path", "/lawyer/points/flow"}, {"status", 500}}), 200);
  ASSERT_EQ(SetOverride({{"path", "/lawyer/payment/order/list"}, {"status", 500}}), 200);
  // With a path, the delete takes out just that override and reports whether it did; the later
  // delete without a path clears what is left.
  auto removed = Client(false)->Delete("/standin/overrides?path=/lawyer/points/flow");
  EXPECT_EQ(ParseJson(removed->body).value()["removed"], true);
  EXPECT_EQ(TestGet("overrides")["overrides"].size(), 1u);
  Client(false)->Delete("/standin/overrides");
  EXPECT_TRUE(TestGet("overrides")["overrides"].empty());
}

TEST_F(TestApiTest, ABadOverrideIsRefusedWithItsReason) {
  // The error texts are compared word for word, so rewording a message in the test API means
  // changing it here. The last row has an unknown field and also lacks status, body, rawBody and
  // delayMs; its expected text therefore fixes that unknown fields are reported before a missing
  // answer.
  const struct {
    nlohmann::json description;
    std::string error;
  } cases[] = {
      {{{"status", 500}}, "path must be a request path beginning with \"/\""},
      {{{"path", "/lawyer/x"}}, "give status, body, rawBody or delayMs"},
      {{{"path", "/lawyer/x"}, {"status", 99}}, "status must be an HTTP status from 200 to 599"},
      {{{"path", "/lawyer/x"}, {"body", 1}, {"rawBody", "y"}}, "give body or rawBody, not both"},
      {{{"path", "/lawyer/x"}, {"delayMs", -1}}, "delayMs must be a whole number from 0 to 600000"},
      {{{"path", "/lawyer/x"}, {"status", 500}, {"times", 0}}, "times must be a whole number above 0"},
      {{{"path", "/lawyer/x"}, {"stauts", 500}}, "unknown field: stauts"},
  };
  for (const auto& c : cases) {
    auto result = TestPost("overrides", c.description);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(ParseJson(result->body).value()["error"], c.error);
  }
  // This body is cut off after the opening brace, so it fails at parsing, before the field checks
  // that the table covers.
  auto not_json = Client(false)->Post("/standin/overrides", "{", "application/json");
  EXPECT_EQ(not_json->status, 400);
}

TEST_F(TestApiTest, AStopEndsADelayAtOnce) {
  // The delay is the longest one accepted, ten minutes, so the test can finish quickly only if
  // stopping the server cuts the wait short.
  ASSERT_EQ(SetOverride({{"path", "/lawyer/legalAgent/recommendedQuestions"}, {"delayMs", 600000}}), 200);
  // The call needs a thread of its own because it blocks during the delay. With a deferred launch
  // it would not start until get(), after the server had stopped.
  auto pending = std::async(std::launch::async, [this] { return Call("/legalAgent/recommendedQuestions"); });
  // The request is on record as soon as it arrived, before the delay.
  for (int i = 0; i < 5000 && TestGet("requests?path=/lawyer/legalAgent/recommendedQuestions")["requests"].empty();
       ++i) {
    // Stopping before the request arrived would test a refused connection, not an interrupted
    // delay. The loop gives up after 5000 polls, so a request that never shows up cannot hang the
    // test here.
    std::this_thread::yield();
  }
  // The clock starts just before Stop(), so the five-second limit covers both the stop itself and
  // the delivery of the 503 to the waiting call.
  const auto started = std::chrono::steady_clock::now();
  server_->Stop();
  EXPECT_EQ(pending.get().status, 503);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(TestApiTest, TheRequestLogFiltersByPathAndSequence) {
  Call("/legalAgent/recommendedQuestions", {{"count", 1}});
  Call("/giftPackage/getMemberGiftPackageList");
  Call("/legalAgent/recommendedQuestions", {{"count", 2}});
  const nlohmann::json all = TestGet("requests");
  // Three calls give three records. The test API's own requests are not logged; otherwise the GETs
  // made here would raise the counts checked further down.
  ASSERT_EQ(all["requests"].size(), 3u);
  EXPECT_EQ(all["lastSeq"], all["requests"][2]["seq"]);
  const int64_t first = all["requests"][0]["seq"];
  // The since bound is exclusive: passing the first record's number leaves the two after it.
  const nlohmann::json later = TestGet("requests?since=" + std::to_string(first));
  EXPECT_EQ(later["requests"].size(), 2u);
  const nlohmann::json questions = TestGet("requests?path=/lawyer/legalAgent/recommendedQuestions");
  ASSERT_EQ(questions["requests"].size(), 2u);
  EXPECT_EQ(questions["requests"][1]["body"]["count"], 2);
  EXPECT_EQ(questions["requests"][1]["status"], 200);
  // The log keeps the answer's code as text, apart from the numeric HTTP status checked above.
  EXPECT_EQ(questions["requests"][1]["code"], "10000");
  EXPECT_EQ(questions["requests"][1]["method"], "POST");

  Client(false)->Delete("/standin/requests");
  EXPECT_TRUE(TestGet("requests")["requests"].empty());
  EXPECT_EQ(TestGet("requests")["lastSeq"], all["lastSeq"]);  // numbering goes on
}

TEST_F(TestApiTest, ResetClearsOverridesAndRecordsButNotLogins) {
  const std::string token = LogIn("13800138000");
  ASSERT_EQ(SetOverride({{"path", "/lawyer/points/flow"}, {"status", 500}}), 200);
  ASSERT_EQ(TestPost("reset", nlohmann::json::object())->status, 200);
  EXPECT_TRUE(TestGet("overrides")["overrides"].empty());
  EXPECT_TRUE(TestGet("requests")["requests"].empty());
  // One call checks two things: the token from before the reset still works, and the override is
  // really gone, since it would have answered 500 on this path.
  EXPECT_EQ(Call("/points/flow", {}, false, token).status, 200);
}

TEST_F(TestApiTest, SeededOrdersAndPointsArePagedInTheirOrderAndFilteredByChangeType) {
  nlohmann::json orders = nlohmann::json::array();
  for (int i = 1; i <= 12; ++i) orders.push_back({{"orderId", "SO" + std::to_string(i)}, {"orderValue", i}});
  // Seeded entries need not be objects. This string counts as the 13th entry and must come back
  // untouched at the end of the second page.
  orders.push_back("not a record");
  ASSERT_EQ(TestPost("accounts/orders", {{"phone", kPhone}, {"orders", orders}})->status, 200);
  const nlohmann::json flow = nlohmann::json::array({{{"changeType", "CONSUME"}, {"changePoints", -3}},
                                                     {{"changeType", "EARN"}, {"changePoints", 5}},
                                                     {{"changeType", "CONSUME"}, {"changePoints", -1}}});
  ASSERT_EQ(TestPost("accounts/points", {{"phone", kPhone}, {"flow", flow}})->status, 200);
  const std::string token = LogIn(kPhone);

  const nlohmann::json first = Call("/payment/order/list", {{"pageNum", 1}, {"pageSize", 10}}, false, token).json;
  EXPECT_EQ(first["data"]["totalCount"], 13);
  ASSERT_EQ(first["data"]["orderList"].size(), 10u);
  EXPECT_EQ(first["data"]["orderList"][0]["orderId"], "SO1");
  const nlohmann::json second = Call("/payment/order/list", {{"pageNum", 2}, {"pageSize", 10}}, false, token).json;
  // Page 2 with a page size of 10 starts at index 10, so it holds SO11, SO12 and the string.
  EXPECT_EQ(second["data"]["orderList"], nlohmann::json::array({orders[10], orders[11], orders[12]}));

  const nlohmann::json consumed =
      Call("/points/flow", {{"changeType", "CONSUME"}, {"pageNum", 1}, {"pageSize", 10}}, false, token).json;
  // The filter runs before counting: of three entries, the first and third are CONSUME, so
  // totalCount is 2, not 3.
  EXPECT_EQ(consumed["data"], nlohmann::json({{"flowList", {flow[0], flow[2]}}, {"totalCount", 2}}));
  // An empty changeType means no filter, and with pageSize left out the three entries still fit on
  // the first page.
  EXPECT_EQ(Call("/points/flow", {{"changeType", ""}, {"pageNum", 1}}, false, token).json["data"]["flowList"], flow);

  // Seeding is refused when the phone is missing, and below when the records are not an array.
  EXPECT_EQ(TestPost("accounts/orders", {{"orders", orders}})->status, 400);
  EXPECT_EQ(TestPost("accounts/points", {{"phone", kPhone}, {"flow", "x"}})->status, 400);
}

TEST_F(TestApiTest, SettingsChangeAsAWholeOrNotAtAll) {
  const nlohmann::json before = TestGet("config");
  EXPECT_EQ(before["latestVersion"], "0.0.0");
  EXPECT_EQ(before["updateFileName"], "dorvane-update-0.0.0.txt");
  // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
  EXPECT_EQ(before["updateSha256"].get<std::string>().size(), 64u);
  // The third entry pairs a bad lifetime with a valid version. If settings were applied field by
  // field, that version could stick, and the comparison with the earlier settings after the loop
  // would fail.
  for (const nlohmann::json& bad : {nlohmann::json{{"latestVersion", 1}}, nlohmann::json{{"updateSize", -1}},
                                    nlohmann::json{{"qrCodeTtlSeconds", 0}, {"latestVersion", "5.0.0"}},
                                    nlohmann::json{{"updateChunked", "yes"}}, nlohmann::json{{"port", 1}}}) {
    auto result = TestPost("config", bad);
    EXPECT_EQ(result->status, 400) << bad;
  }
  EXPECT_EQ(TestGet("config"), before);
  auto changed = TestPost("config", {{"latestVersion", "5.0.0"}, {"qrCodeTtlSeconds", 30}});
  ASSERT_EQ(changed->status, 200);
  EXPECT_EQ(ParseJson(changed->body).value()["qrCodeTtlSeconds"], 30);
  // The file name follows from the version and was not sent, so a version change must show up in
  // it at once.
  EXPECT_EQ(ParseJson(changed->body).value()["updateFileName"], "dorvane-update-5.0.0.txt");
}

}  // namespace
}  // namespace dorvane::standin::testing

namespace dorvane::standin {
namespace {

TEST(RequestLogTest, DropsTheOldestRecordsPastItsCountOrByteBudget) {
  RequestLog log;
  // The second argument is the size charged to a record, so no large data is needed. Three halves
  // exceed the budget by one half; dropping number 1 leaves two that fit exactly, starting at
  // number 2.
  for (int i = 0; i < 3; ++i) log.Add({{"path", "/big"}}, RequestLog::kByteBudget / 2);
  nlohmann::json kept = log.Query(0, "")["requests"];
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["seq"], 2);

  log.Add({{"path", "/huge"}}, RequestLog::kByteBudget * 2);  // the newest stays, however large
  kept = log.Query(0, "")["requests"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["path"], "/huge");

  // Four records were added before, so these are numbered from 5 and the last is 4 + kCapacity + 5
  // = kCapacity + 9. At 10 bytes each, the count limit decides here, not the byte budget.
  for (size_t i = 0; i < RequestLog::kCapacity + 5; ++i) log.Add({{"path", "/small"}}, 10);
  kept = log.Query(0, "")["requests"];
  EXPECT_EQ(kept.size(), RequestLog::kCapacity);
  EXPECT_EQ(kept.back()["seq"], static_cast<int64_t>(RequestLog::kCapacity + 9));
}

}  // namespace
}  // namespace dorvane::standin

namespace dorvane::standin::testing {
namespace {

// An order waits for payment until the test API settles it; a paid order makes its user a member of the package's
// level, until the package's days from now, with its points, and the user information says so from then on.
TEST_F(TestApiTest, PayingAnOrderMakesItsUserAMember) {
  const std::string token = LogIn(kPhone);
  const nlohmann::json before = Call("/digitalUser/getUserInfo", {}, false, token).json["data"];
  EXPECT_EQ(before["member"], false);
  EXPECT_EQ(before["hasPurchasedPackage"], false);
  EXPECT_EQ(before["userMember"]["memberLevel"], "FREE");

  const nlohmann::json created =
      Call("/payment/order/create", {{"productId", "vip-month"}, {"payWay", "WECHAT"}}, false, token).json["data"];
  EXPECT_EQ(created["orderState"], "PENDING_PAY");
  const std::string order = created["orderId"];
  // The payment code must contain the order's id, which ties it to this one order.
  EXPECT_NE(created["qrCode"].get<std::string>().find(order), std::string::npos);

  // A failed payment changes the order but not the user, and it is not final: the same order is
  // settled successfully below.
  ASSERT_EQ(TestPost("orders/state", {{"orderId", order}, {"state", "PAY_FAIL"}})->status, 200);
  EXPECT_EQ(Call("/payment/order/detail", {{"orderId", order}}, false, token).json["data"]["orderState"], "PAY_FAIL");
  EXPECT_EQ(Call("/digitalUser/getUserInfo", {}, false, token).json["data"]["member"], false);

  for (int i = 0; i < 2; ++i) {  // settling it twice adds the points once
    ASSERT_EQ(TestPost("orders/state", {{"orderId", order}, {"state", "PAY_SUCCESS"}})->status, 200);
  }
  const nlohmann::json after = Call("/digitalUser/getUserInfo", {}, false, token).json["data"];
  EXPECT_EQ(after["member"], true);
  EXPECT_EQ(after["hasPurchasedPackage"], true);
  EXPECT_EQ(after["userMember"]["memberLevel"], "PRO");
  // Thirty days are 2,592,000,000 ms, too many for a 32-bit int, hence the LL. Settling twice must
  // not stretch this to 60 days.
  EXPECT_EQ(after["userMember"]["endTime"], FormatLocalDateTime(kStartMs + 30LL * 86'400'000));
  EXPECT_EQ(after["userPointsAccount"]["availablePoints"], Accounts::kStartingPoints + 3000);

  // An unknown order gives 404, while a request without a state gives 400.
  EXPECT_EQ(TestPost("orders/state", {{"orderId", "SO999"}, {"state", "PAY_SUCCESS"}})->status, 404);
  EXPECT_EQ(TestPost("orders/state", {{"orderId", order}})->status, 400);
}

// The packages carry the record keys the member page reads.
TEST_F(TestApiTest, PackageListAnswersPackageRecords) {
  const nlohmann::json packages = Call("/giftPackage/getMemberGiftPackageList").json["data"];
  ASSERT_EQ(packages.size(), 3u);
  for (const nlohmann::json& package : packages) {
    for (const char* key : {"giftId", "giftName", "giftPrice", "memberType", "memberLevel", "giftDesc"}) {
      // Only the presence of each key is checked, not its type or value; the message names the
      // missing key and prints the package.
      EXPECT_TRUE(package.contains(key)) << key << " in " << package.dump();
    }
  }
}

}  // namespace
}  // namespace dorvane::standin::testing
