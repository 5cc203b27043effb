// The two full-window dialogs against the stand-in backend, through the backend client and the detail requests
// they use by default: a case with its similar cases and a move to one of them, a failed detail and its retry,
// a law with its named article located, and an expired login giving an empty law.
#include <backend_server.h>
#include <spdlog/sinks/null_sink.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/login_service.h"
#include "cards/case_search/case_detail_dialog_controller.h"
#include "cards/provisions/law_content_dialog_controller.h"
#include "testing/backend_harness.h"
#include "testing/card_test_services.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace standin = dorvane::standin;

class CardDialogsStandinTest : public ::testing::Test {
 protected:
  // The server and the client must hold the same two keys, so both option sets are filled from
  // `aesKey_` and `smsKey_`. The login comes before the card services, so the dialogs' requests
  // start with a stored token.
  void SetUp() override {
    standin::StandinOptions options;
    options.aes_key = aesKey_.toStdString();
    options.sms_key = smsKey_.toStdString();
    server_ = std::make_unique<standin::BackendServer>(
        options, std::make_shared<spdlog::logger>("standin", std::make_shared<spdlog::sinks::null_sink_mt>()),
        standinClock_);
    // Port 0 lets the system pick a free port. The real one is known only from the return value,
    // so the client's base URL can't be built before this call.
    const int port = server_->Start(0);
    backend_ = std::make_unique<testing::BackendHarness>(testing::BackendHarnessOptions{
        .apiBaseUrl = u"http://127.0.0.1:%1/lawyer/"_s.arg(port), .aesKey = aesKey_, .smsKey = smsKey_});
    backend_->start();
    logIn();
    // The services borrow the harness's clock and request client, so advancing `backend_->clock`
    // also moves the time the dialogs see.
    card_ = std::make_unique<testing::CardTestServices>(backend_->clock, &backend_->services->request());
    services_ = &card_->services;
  }
  void TearDown() override {
    // Teardown runs against the order of SetUp: `card_` points into `backend_`, and the client
    // goes before the server it talks to stops.
    card_.reset();
    backend_.reset();
    server_->Stop();
  }

  // Logs in by text message without a phone: the first request makes the server queue a code, the
  // code is read straight from the server's state, and the second request sends it back for a
  // token.
  void logIn() {
    LoginService& login = backend_->services->login();
    testing::runTask(login.fetchSendCodeVellomir(Json{{"userPhone", "13800138000"}}));
    const auto pending = server_->state().sms.Pending();
    ASSERT_FALSE(pending.empty());
    const Json answer = testing::runTask(login.fetchAccountLogin(Json{{"userPhone", "13800138000"},
                                                                      {"verificationCode", pending.back().code},
                                                                      {"registerChannel", "CLIENT_OFFICIAL"}}))
                            .value();
    // A field missing from the answer becomes an empty string here instead of throwing.
    backend_->storeLogin(QString::fromStdString(answer["data"].value("tokenType", "")),
                         QString::fromStdString(answer["data"].value("token", "")));
  }
  // Scripts the server's answers for one detail id. An empty result from Set means the description
  // was accepted; otherwise the result and the description are printed.
  void script(const nlohmann::json& description) {
    ASSERT_EQ(server_->state().details.Set(description), "") << description.dump();
  }

  QByteArray aesKey_ = testing::randomKey(16);
  QByteArray smsKey_ = testing::randomKey(27);
  std::shared_ptr<standin::ManualClock> standinClock_ = std::make_shared<standin::ManualClock>(
      QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());  // the harness's virtual clock
  std::unique_ptr<standin::BackendServer> server_;
  std::unique_ptr<testing::BackendHarness> backend_;
  std::unique_ptr<testing::CardTestServices> card_;
  CardServices* services_ = nullptr;
};

TEST_F(CardDialogsStandinTest, ACaseWithItsSimilarCasesThenOneOfThem) {
  CaseDetailDialogController dialog;
  dialog.setCaseId(u"case-sample"_s);
  dialog.setCaseName(u"示例案件"_s);
  dialog.setServices(services_);
  // No QML engine creates this controller, so the test completes it by hand, after the properties
  // are set, as the engine would.
  dialog.componentComplete();
  // The case and its similar cases have separate loading flags, so the wait needs both to be down
  // before either result is read.
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading() && !dialog.similarLoading(); }));
  ASSERT_FALSE(dialog.failed());
  EXPECT_EQ(dialog.sections().size(), 3);
  const QVariantList similar = dialog.similarCases();
  ASSERT_EQ(similar.size(), 3);
  const QString next = similar[0].toMap()["caseId"].toString();
  EXPECT_NE(next, u"case-sample"_s);

  dialog.openSimilar(next, similar[0].toMap()["caseName"].toString());
  // Loading must already be true when openSimilar returns; otherwise the wait below could pass at
  // once on the state of the first case.
  EXPECT_TRUE(dialog.loading());
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading() && !dialog.similarLoading(); }));
  EXPECT_EQ(dialog.currentCaseId(), next);
  EXPECT_FALSE(dialog.failed());
}

// The script holds a single failing answer for this id, so the first load fails and the second
// gets a normal detail.
TEST_F(CardDialogsStandinTest, AFailedCaseDetailThenARetry) {
  script(nlohmann::json::parse(R"({"kind": "caseDetail", "id": "c-broken", "answers": [{"httpStatus": 500}]})"));
  CaseDetailDialogController dialog;
  dialog.setCaseId(u"c-broken"_s);
  dialog.setServices(services_);
  dialog.componentComplete();
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading(); }));
  EXPECT_TRUE(dialog.failed());
  // A failed detail must not leave the similar cases waiting.
  EXPECT_FALSE(dialog.similarLoading());
  dialog.load();
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading() && !dialog.similarLoading(); }));
  EXPECT_FALSE(dialog.failed());
  EXPECT_TRUE(dialog.hasDetail());
}

TEST_F(CardDialogsStandinTest, ALawWithItsNamedArticleLocated) {
  LawContentDialogController dialog;
  dialog.setFactId(u"law-sample"_s);
  dialog.setFactOrder(u"36"_s);
  dialog.setServices(services_);
  dialog.componentComplete();
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading(); }));
  ASSERT_FALSE(dialog.error());
  EXPECT_EQ(dialog.articleCount(), 36);
  // The article is located on the virtual clock after loading, so the test moves that clock
  // instead of sleeping. Article 36 is at index 35, as indexes start at 0.
  backend_->clock.advance(600ms);
  EXPECT_EQ(dialog.locatedIndex(), 35);  // 第三十六条
  dialog.setQuery(u"依法成立"_s);
  // The counter is read right after the query is set, with no wait between, so the search has to
  // be finished when setQuery returns.
  EXPECT_EQ(dialog.counterText(), u"1/35"_s);
}

// A 403 is not shown as an error here: the law counts as loaded with no articles. The title still
// comes from the given name, while `lawName` is a general text.
TEST_F(CardDialogsStandinTest, AnExpiredLoginGivesAnEmptyLaw) {
  script(nlohmann::json::parse(R"({"kind": "legalContent", "id": "law-x", "answers": [{"httpStatus": 403}]})"));
  LawContentDialogController dialog;
  dialog.setFactId(u"law-x"_s);
  dialog.setFactName(u"某法"_s);
  dialog.setServices(services_);
  dialog.componentComplete();
  ASSERT_TRUE(testing::waitUntil([&] { return !dialog.loading(); }));
  EXPECT_FALSE(dialog.error());
  EXPECT_TRUE(dialog.hasContent());
  EXPECT_EQ(dialog.articleCount(), 0);
  EXPECT_EQ(dialog.title(), u"某法"_s);
  EXPECT_EQ(dialog.lawName(), u"法规全文"_s);
}

}  // namespace
}  // namespace dorvane
