// The member page's controller against the stand-in backend: the two loads and what they store, the cached
// values when the backend fails, the refresh after a payment, and the tracked events.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "account/membership/member_purchase_controller.h"
#include "account/membership/payment_dialog_controller.h"
#include "backend/preferences.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/detail_standin.h"
#include "testing/fake_event_tracker.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::runTask;
using testing::waitUntil;

const QString kMemberUserInfoPath = u"/digitalUser/getUserInfo"_s;
const QString kMemberPackagesPath = u"/giftPackage/getMemberGiftPackageList"_s;

// Puts the controller over a backend that keeps accounts and orders, so a paid order changes what
// later user fetches return. Dialog ports just count their calls.
class MemberPageTest : public ::testing::Test {
 protected:
  Preferences& preferences() { return standin.backend().services->preferences(); }
  // The result holds references to the fixture's members and lambdas that capture the fixture; the
  // pages are locals of the tests and so go first.
  MemberPageServices services() {
    BackendServices& backend = *standin.backend().services;
    return {backend.payment(), backend.user(), backend.preferences(), tracker, standin.clock(), messages, opener,
            standin.request().env(),
            [this] { ++orderDialogs; }, [this] { ++pointsDialogs; }};
  }
  // Returns after both loads have ended, so a test can read the results at once.
  std::unique_ptr<MemberPurchaseController> openPage(std::function<QCoro::Task<void>()> activated = nullptr) {
    auto page = std::make_unique<MemberPurchaseController>(services(), std::move(activated));
    page->start();
    EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
    return page;
  }
  // A member's summary as an earlier run stored it.
  void storeMemberSummary() {
    // The stored text is a whole envelope, the same shape a successful load writes, with the
    // summary keys below agreeing with it.
    const Json envelope = Json{{"code", "10000"},
                               {"data",
                                {{"userName", "老用户"},
                                 {"account", "13900000000"},
                                 {"member", true},
                                 {"hasPurchasedPackage", true},
                                 {"userMember", {{"memberLevel", "PRO"}, {"endTime", "2027-03-01 00:00:00"}}},
                                 {"userPointsAccount", {{"availablePoints", 512}}}}}};
    // Each write is run to its end before the next, so the values are in place when a page reads
    // them.
    runTask(preferences().setString(u"user_info"_s, dumpJsonText(envelope)));
    runTask(preferences().setBool(u"user_member"_s, true));
    runTask(preferences().setString(u"user_member_level"_s, u"PRO"_s));
    runTask(preferences().setInt(u"user_points"_s, 512));
    runTask(preferences().setString(u"user_end_time"_s, u"2027-03-01 00:00:00"_s));
  }
  // A running total, so tests compare it with an earlier reading instead of a fixed number.
  int userInfoCalls() { return static_cast<int>(standin.requests(kMemberUserInfoPath).size()); }

  testing::DetailStandin standin;
  testing::FakeEventTracker tracker;
  MessageBarService messages{standin.clock()};
  FakeUrlOpener opener;
  int orderDialogs = 0;
  int pointsDialogs = 0;
};

TEST_F(MemberPageTest, LoadsTheUserAndThePackagesAndStoresTheSummary) {
  auto page = openPage();
  EXPECT_EQ(page->userNameLine(), u"昵称: 用户8000");
  EXPECT_EQ(page->accountLine(), u"手机号: 13800138000");
  EXPECT_EQ(page->planText(), u"免费版");
  EXPECT_EQ(page->expireText(), u"永久");
  EXPECT_EQ(page->availablePoints(), 100);
  EXPECT_EQ(page->heading(), u"解锁 Dorvane 专业版权益");
  const QVariantList cards = page->packageCards();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_EQ(cards[0].toMap()["actionLabel"], u"当前计划"_s);
  EXPECT_EQ(cards[1].toMap()["actionLabel"], u"立即订阅"_s);
  EXPECT_EQ(cards[2].toMap()["badge"], u"限时特惠"_s);

  // The stored values are the raw ones: the level stays "FREE" and the end time "-", while the
  // page shows "免费版" and "永久".
  EXPECT_EQ(preferences().getBool(u"user_member"_s), false);
  EXPECT_EQ(preferences().getString(u"user_member_level"_s), u"FREE"_s);
  EXPECT_EQ(preferences().getInt(u"user_points"_s), 100);
  EXPECT_EQ(preferences().getString(u"user_end_time"_s), u"-"_s);
  // The envelope is stored with its code, not just the data map.
  const Json stored = parseJsonText(preferences().getString(u"user_info"_s).value_or(QString()).toUtf8());
  EXPECT_EQ(stored["code"], "10000");
  EXPECT_EQ(stored["data"]["account"], "13800138000");

  // Two loads ran, but the page start is the one event; loading itself tracks nothing.
  ASSERT_EQ(tracker.events.size(), 1u);
  EXPECT_EQ(tracker.events[0].id, u"$$_page_start");
  EXPECT_EQ(tracker.events[0].pageName, u"vellomir_vip");
}

// A failed load keeps what the preferences hold; an envelope the client hands back is a failure too, so nothing is
// stored from it (a member is never saved as "免费版").
TEST_F(MemberPageTest, FailedLoadsKeepTheCachedValues) {
  // Three ways to fail: an HTTP error, an HTTP 200 with a failure code, and a success code whose
  // data is a text. The second carries "member": false, which would overwrite the stored true if
  // the code were ignored.
  const struct {
    const char* name;
    Json userInfo;
    int status;
  } cases[] = {
      {"server error", Json::object(), 500},
      {"passed-through envelope", {{"code", "50007"}, {"msg", "稍后再试"}, {"data", {{"member", false}}}}, 200},
      {"no data map", {{"code", "10000"}, {"data", "none"}}, 200},
  };
  for (const auto& c : cases) {
    // Stored again for each case, so that a case which did damage the values cannot affect the
    // next.
    storeMemberSummary();
    const QString before = preferences().getString(u"user_info"_s).value_or(QString());
    standin.overrideAnswer(kMemberUserInfoPath, c.userInfo, c.status);
    // The list holds a package, but the code says failure, so no card may appear.
    standin.overrideAnswer(kMemberPackagesPath, Json{{"code", "403"}, {"data", Json::array({{{"giftId", "x"}}})}});
    auto page = openPage();
    EXPECT_EQ(page->userNameLine(), u"昵称: 老用户") << c.name;
    EXPECT_EQ(page->planText(), u"PRO") << c.name;
    EXPECT_EQ(page->expireText(), u"2027-03-01 00:00:00") << c.name;
    EXPECT_EQ(page->availablePoints(), 512) << c.name;
    EXPECT_EQ(page->heading(), u"升级或续费订阅计划") << c.name;
    EXPECT_TRUE(page->packageCards().isEmpty()) << c.name;
    // Compares the whole stored text, which shows that the failed load wrote nothing under this
    // key.
    EXPECT_EQ(preferences().getString(u"user_info"_s), before) << c.name;
    EXPECT_EQ(preferences().getBool(u"user_member"_s), true) << c.name;
  }
}

TEST_F(MemberPageTest, PaymentRefreshActivatesOnlyAMember) {
  int activated = 0;
  // The callback is a coroutine that counts its runs; `activated` is declared before the page and
  // so outlives it.
  auto page = openPage([&]() -> QCoro::Task<void> {
    ++activated;
    co_return;
  });
  // Still free after the payment: the page reloads, the opener is not told.
  const int before = userInfoCalls();
  auto first = runTask(page->refreshMemberInfoAfterPayment());
  ASSERT_FALSE(first.failed()) << first.errorText();
  EXPECT_EQ(activated, 0);
  // Two calls for one refresh: the fetch that stores the information, then the page's own reload.
  EXPECT_EQ(userInfoCalls(), before + 2);

  // Made for the account the page is logged in with, so that the payment below changes this user.
  const Json order = standin.state().accounts.CreateOrder(
      standin.state().accounts.Login("13800138000").user_id, {{"productId", "vip-year"}}, "t");
  // Once the order is paid the next user fetch reports a member, which is what the second refresh
  // picks up.
  standin.state().accounts.SetOrderState(order["orderId"], "PAY_SUCCESS", 0);
  auto second = runTask(page->refreshMemberInfoAfterPayment());
  ASSERT_FALSE(second.failed()) << second.errorText();
  // The count goes from 0 to 1: the free user's refresh ran no callback, the member's ran it once.
  EXPECT_EQ(activated, 1);
  EXPECT_TRUE(page->member());
  EXPECT_EQ(page->planText(), u"PRO");
  EXPECT_EQ(page->heading(), u"升级或续费订阅计划");
  EXPECT_EQ(preferences().getBool(u"user_member"_s), true);

  // A failed fetch ends the refresh with its failure, before anything else.
  standin.overrideAnswer(kMemberUserInfoPath, Json::object(), 500, 1);
  const int calls = userInfoCalls();
  // The override's last argument limits it to one answer, so a reload would succeed and be counted
  // if the refresh did not stop here.
  auto failed = runTask(page->refreshMemberInfoAfterPayment());
  EXPECT_TRUE(failed.failed());
  EXPECT_EQ(activated, 1);
  // One call more instead of two, which shows that the reload was not reached.
  EXPECT_EQ(userInfoCalls(), calls + 1);
}

TEST_F(MemberPageTest, ActionsTrackAndOpen) {
  auto page = openPage();
  // Removes the page start event, so the counts below begin with the first tap.
  tracker.events.clear();
  QSignalSpy dialogs(page.get(), &MemberPurchaseController::paymentDialogRequested);
  page->openPaymentDialog(0);  // the free plan: inert
  EXPECT_EQ(dialogs.count(), 0);
  // A free card is turned away before the tracking, so not even a click is recorded.
  EXPECT_TRUE(tracker.events.empty());

  page->openPaymentDialog(2);
  ASSERT_EQ(dialogs.count(), 1);
  auto* dialog = dialogs[0][0].value<PaymentDialogController*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), u"扫码支付 298.00 元");
  ASSERT_EQ(tracker.events.size(), 1u);
  EXPECT_EQ(tracker.events[0].id, u"vellomir_vip_subscribe_click");
  EXPECT_EQ(tracker.events[0].pageName, u"vellomir_vip");
  // Comparing the dumps covers names and values together, and an extra property would fail too.
  EXPECT_EQ(tracker.events[0].properties.dump(),
            Json({{"vellomir_plan_id", "年度"},
                  {"vellomir_subscribe_product_id", "vip-year"},
                  {"vellomir_subscribe_product_name", "年度会员"}})
                .dump());
  // Watches for the destruction from before the close, so an early one could not be missed.
  QSignalSpy gone(dialog, &QObject::destroyed);
  dialog->close();
  // The deletion needs the event loop, which wait() runs for up to a second.
  EXPECT_TRUE(gone.wait(1000));

  page->openOrderDialog();
  page->openPointsDialog();
  EXPECT_EQ(orderDialogs, 1);
  EXPECT_EQ(pointsDialogs, 1);
  // The subscription click from above plus the order and points events, three in all.
  ASSERT_EQ(tracker.events.size(), 3u);
  EXPECT_EQ(tracker.events[1].id, u"vellomir_vip_order_view");
  EXPECT_EQ(tracker.events[1].pageName, u"vellomir_vip");
  EXPECT_EQ(tracker.events[2].id, u"vellomir_points_view");
  // The points event is sent with track() rather than trackOnPage(), so it carries no page name.
  EXPECT_EQ(tracker.events[2].pageName, u"");

  page->openPaymentAgreement();
  ASSERT_EQ(opener.openedUrls.size(), 1);
  // Checks just the end of the address, as the host depends on the environment configuration.
  EXPECT_TRUE(opener.openedUrls[0].toString().endsWith(u"/vellomir/agreement/payment.html"));
}

}  // namespace
}  // namespace dorvane
