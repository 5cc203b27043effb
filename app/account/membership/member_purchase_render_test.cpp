// The member page and its payment dialog drawn over a scripted backend, in each state they have; the dialog's QR
// code read back with a QR decoder.
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <zbar.h>

#include "account/membership/member_purchase_controller.h"
#include "account/membership/payment_dialog_controller.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "testing/backend_harness.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::RenderedScreen;
using testing::waitUntil;

constexpr char kMemberScreensFolder[] = "account";
constexpr char kRenderUserInfoPath[] = "/lawyer/digitalUser/getUserInfo";
constexpr char kRenderPackagesPath[] = "/lawyer/giftPackage/getMemberGiftPackageList";
constexpr char kRenderCreatePath[] = "/lawyer/payment/order/create";
constexpr char kRenderDetailPath[] = "/lawyer/payment/order/detail";

// Each package writes its benefits differently: the first mixes a comma, a line break and "、", the
// second holds a JSON list inside a string, and the third has seven entries, one more than a card
// shows.
constexpr char kRenderPackages[] = R"({"code":"10000","data":[
  {"giftId":"free","giftName":"免费版","giftPrice":"0","memberType":"FOREVER","memberLevel":"FREE",
   "giftDesc":"每日签到领积分,基础法律问答\n案例检索、法规检索"},
  {"giftId":"vip-month","giftName":"月度会员","giftPrice":"30.00","originalPrice":"39.00","oncePoints":3000,
   "tag":"热门","memberType":"MONTH","memberLevel":"PRO",
   "giftDesc":"[\"每月赠送 3000 积分\",\"AI 定时任务\",\"专家库全部角色\",\"优先客服支持\"]"},
  {"giftId":"vip-year","giftName":"年度会员","giftPrice":"298.00","originalPrice":"468.00","oncePoints":36000,
   "memberType":"YEAR","memberLevel":"PRO",
   "giftDesc":"每年赠送 36000 积分、AI 定时任务、专家库全部角色、优先客服支持、专属法律顾问、合同审查不限次数、第七项不显示"}]})";

// The level "FREE" and the end time "-" are raw values, which the page shows as "免费版" and "永久".
constexpr char kRenderFreeUser[] = R"({"code":"10000","data":{"userName":"用户8000","account":"13800138000",
  "member":false,"hasPurchasedPackage":false,"userMember":{"memberLevel":"FREE","endTime":"-"},
  "userPointsAccount":{"availablePoints":100}}})";
constexpr char kRenderMemberUser[] = R"({"code":"10000","data":{"userName":"张律师","account":"13800138000",
  "member":true,"hasPurchasedPackage":true,"userMember":{"memberLevel":"PRO","endTime":"2027-01-05 09:00:00"},
  "userPointsAccount":{"availablePoints":36100}}})";
// Holds "?", "=" and "&", so a decoded code also shows that the query part comes through
// unchanged.
constexpr char kRenderPayAddress[] = "https://pay.example.com/qr/SO1?payWay=ALIPAY&user=100001";

// The text of the QR code in `image`, as its bytes; empty when none is found.
QByteArray decodeQrSymbol(const QImage& image) {
  using namespace zbar;  // its C interface, in this namespace when read from C++
  // One byte a pixel, which matches the Y800 format given to the scanner below.
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  QByteArray pixels;
  pixels.reserve(gray.width() * gray.height());
  for (int y = 0; y < gray.height(); ++y) {
    // QImage pads each row to a multiple of four bytes, while the scanner expects rows without
    // gaps. With a width of 518 a row takes 520 bytes, and copying the buffer whole would shift
    // each following row by two more pixels.
    pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
  }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Turns off every symbology first, then the next line turns QR back on; in the reverse order
  // nothing would be left to scan for.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // Binary mode returns the bytes as encoded, without a guess at their character set, which the
  // UTF-8 comparison needs.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* frame = zbar_image_create();
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, gray.width(), gray.height());
  // No cleanup handler is given, so the scanner does not take the buffer over; `pixels` has to
  // live until the frame is destroyed.
  zbar_image_set_data(frame, pixels.constData(), pixels.size(), nullptr);
  QByteArray text;
  // The result is the number of symbols found, 0 for none and negative for an error; both of these
  // leave the text empty.
  if (zbar_scan_image(scanner, frame) > 0) {
    const zbar_symbol_t* symbol = zbar_image_first_symbol(frame);
    // Copied with its length, since the data belongs to the frame and is released with it below.
    text = QByteArray(zbar_symbol_get_data(symbol), static_cast<int>(zbar_symbol_get_data_length(symbol)));
  }
  zbar_image_destroy(frame);
  zbar_image_scanner_destroy(scanner);
  return text;
}

// Cuts one item out of a grab of the whole window. A missing item gives a null image.
QImage memberScreenPart(RenderedScreen& screen, const QString& objectName) {
  QQuickItem* item = screen.item(objectName);
  if (!item) return {};
  const QImage whole = screen.grab();
  const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const qreal ratio = whole.devicePixelRatio();
  // Item coordinates are logical while the grab is in device pixels. At a ratio of 2, an item at
  // (100, 50) of 200 by 200 is cut at (200, 100) with 400 by 400. toAlignedRect() rounds outwards,
  // so a fractional edge loses no pixels.
  return whole.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

// Joins a real controller, its screen and a scripted server. The constructor scripts a free user
// and three packages; a test may replace a reply before show(), because the page does not ask for
// anything until then.
class MemberPageRenderTest : public ::testing::Test {
 protected:
  MemberPageRenderTest() {
    server.setReply(kRenderPackagesPath, {.body = kRenderPackages});
    server.setReply(kRenderUserInfoPath, {.body = kRenderFreeUser});
    backend.start();
    backend.storeLogin(u"Bearer"_s, u"t"_s);
  }
  // Makes the controller, loads the screen over it and, unless told otherwise, waits for the first
  // load to end. A test whose replies are held by a gate passes false, since the load cannot end
  // before the gate opens.
  std::unique_ptr<RenderedScreen> show(bool waitForLoad = true) {
    BackendServices& services = *backend.services;
    owned = std::make_unique<MemberPurchaseController>(
        MemberPageServices{services.payment(), services.user(), services.preferences(), tracker, backend.clock, messages,
                           opener, services.request().env()},
        nullptr);
    page = owned.get();
    auto screen = RenderedScreen::load(u"MemberPurchaseScreen"_s,
                                       {.size = {1280, 860},
                                        .properties = {{u"controller"_s, QVariant::fromValue(page.data())}}});
    EXPECT_TRUE(screen->isReady());
    if (waitForLoad) {
      EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
      // The load's end changes the properties; the frame after it has the new texts and cards laid
      // out.
      screen->waitForFrame();
    }
    return screen;
  }
  // Opens the payment dialog of the monthly package.
  PaymentDialogController* openDialog(RenderedScreen& screen) {
    // Set up before the click, because a spy records just what is emitted after its creation.
    QSignalSpy requested(page.data(), &MemberPurchaseController::paymentDialogRequested);
    screen.click(u"memberPackageCard1"_s);
    EXPECT_EQ(requested.count(), 1);
    // EXPECT_EQ lets the function go on, so an empty spy has to be caught before its first entry
    // is read.
    if (requested.isEmpty()) return nullptr;
    screen.waitForFrame();
    return requested[0][0].value<PaymentDialogController*>();
  }

  // The order of these members matters: `backend` takes its address from `server`, and `messages`
  // takes its clock from `backend`. Destruction runs backwards, so the controller in `owned` goes
  // before the services it refers to.
  testing::ScriptedBackend server;
  testing::BackendHarness backend{{.apiBaseUrl = server.baseUrl("localhost")}};
  MessageBarService messages{backend.clock};
  FakeUrlOpener opener;
  testing::FakeEventTracker tracker;
  std::unique_ptr<MemberPurchaseController> owned;
  QPointer<MemberPurchaseController> page;
};

TEST_F(MemberPageRenderTest, FreeUser) {
  auto screen = show();
  EXPECT_EQ(screen->text(u"memberUserName"_s), u"昵称: 用户8000");
  EXPECT_EQ(screen->text(u"memberAccount"_s), u"手机号: 13800138000");
  EXPECT_EQ(screen->text(u"memberPlanCardValue"_s), u"免费版");
  EXPECT_EQ(screen->text(u"memberExpireCardValue"_s), u"永久");
  EXPECT_EQ(screen->text(u"memberPointsCardValue"_s), u"100");
  EXPECT_EQ(screen->text(u"memberHeading"_s), u"解锁 Dorvane 专业版权益");
  const QList<QObject*> labels = screen->findAll(u"packageActionLabel"_s);
  ASSERT_EQ(labels.size(), 3);
  // A free user already has the free plan, so its card names the current plan instead of offering
  // it.
  EXPECT_EQ(labels[0]->property("text").toString(), u"当前计划");
  EXPECT_EQ(labels[1]->property("text").toString(), u"立即订阅");
  // One count a card: four from the mixed separators, four from the JSON list and six of the seven
  // entries, 14 together.
  EXPECT_EQ(screen->findAll(u"packageBenefit"_s).size(), 4 + 4 + 6);
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"member_page_free"_s);
}

TEST_F(MemberPageRenderTest, Member) {
  // Replaces the constructor's reply before the page is made, so the first load already finds a
  // member.
  server.setReply(kRenderUserInfoPath, {.body = kRenderMemberUser});
  auto screen = show();
  EXPECT_EQ(screen->text(u"memberPlanCardValue"_s), u"PRO");
  EXPECT_EQ(screen->text(u"memberExpireCardValue"_s), u"2027-01-05 09:00:00");
  EXPECT_EQ(screen->text(u"memberHeading"_s), u"升级或续费订阅计划");
  const QList<QObject*> labels = screen->findAll(u"packageActionLabel"_s);
  ASSERT_EQ(labels.size(), 3);
  // For a member the free card can no longer be chosen, so its label differs from the one a free
  // user sees.
  EXPECT_EQ(labels[0]->property("text").toString(), u"不可购买");
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"member_page_member"_s);
}

TEST_F(MemberPageRenderTest, LoadingThenBackendDown) {
  // One gate holds both answers, so the loading state lasts until the test opens it.
  auto gate = std::make_shared<testing::Gate>();
  server.setReply(kRenderUserInfoPath, {.status = 500, .body = "{}", .gate = gate});
  server.setReply(kRenderPackagesPath, {.status = 500, .body = "{}", .gate = gate});
  auto screen = show(false);
  EXPECT_TRUE(screen->property(u"memberLoading"_s, "visible").toBool());
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"member_page_loading"_s);

  server.open(gate);
  ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
  screen->waitForFrame();
  EXPECT_FALSE(screen->property(u"memberLoading"_s, "visible").toBool());
  // Both calls failed and nothing was cached, so the lines fall back to their placeholder texts.
  EXPECT_EQ(screen->text(u"memberUserName"_s), u"昵称: 未设置");
  EXPECT_EQ(screen->text(u"memberAccount"_s), u"手机号: -");
  EXPECT_TRUE(screen->findAll(u"packageActionLabel"_s).isEmpty());
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"member_page_error"_s);
}

TEST_F(MemberPageRenderTest, PaymentDialogStates) {
  auto screen = show();
  // Holds the order's creation, which keeps the dialog in its creating state long enough to be
  // checked and saved.
  auto gate = std::make_shared<testing::Gate>();
  server.setReply(kRenderCreatePath,
                  {.body = QStringLiteral(R"({"code":"10000","data":{"orderId":"SO1","qrCode":"%1","orderState":"PENDING_PAY"}})")
                               .arg(QLatin1String(kRenderPayAddress))
                               .toStdString(),
                   .gate = gate});
  server.setReply(kRenderDetailPath, {.body = R"({"code":"10000","data":{"orderState":"PENDING_PAY"}})"});
  PaymentDialogController* dialog = openDialog(*screen);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(screen->text(u"paymentTitle"_s), u"扫码支付 30.00 元");
  EXPECT_EQ(screen->text(u"paymentCreateLabel"_s), u"同意并支付");
  // Measured while the agreement shows, to be compared once the QR code has taken its place.
  const double choosingHeight = screen->property(u"paymentDialog"_s, "height").toDouble();
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"payment_dialog_choosing"_s);

  screen->click(u"paymentCreateButton"_s);
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"paymentCreateLabel"_s), u"创建中...");
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"payment_dialog_creating"_s);

  server.open(gate);
  ASSERT_TRUE(waitUntil([&] { return !dialog->creating(); }));
  // The order is polled by the harness clock, so moving it by one second brings the first query
  // without a real wait.
  backend.clock.advance(1s);
  // Waits for the query's arrival and its end; after the arrival alone, the answer could still be
  // on its way when the status is read.
  ASSERT_TRUE(waitUntil([&] { return server.receivedCount(kRenderDetailPath) == 1 && !dialog->orderFlow().isQuerying(); }));
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"paymentQrBox"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"paymentStatus"_s), u"请扫码完成支付");
  EXPECT_EQ(screen->property(u"paymentDialog"_s, "height").toDouble(), choosingHeight)
      << "the dialog keeps its height when the code replaces the agreement";
  // Reads the code from the drawn pixels, so wrong scaling, clipping or contrast would fail here
  // as well as wrong content.
  EXPECT_EQ(decodeQrSymbol(memberScreenPart(*screen, u"paymentQrBox"_s)), QByteArray(kRenderPayAddress));
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"payment_dialog_qr"_s);

  // Paid: the status and notice show while the page fetches the user again (held here).
  auto refresh = std::make_shared<testing::Gate>();
  // Set after the page's first load, so this gate holds just the fetch that follows the payment.
  server.setReply(kRenderUserInfoPath, {.body = kRenderMemberUser, .gate = refresh});
  server.setReply(kRenderDetailPath, {.body = R"({"code":"10000","data":{"orderState":"PAY_SUCCESS"}})"});
  backend.clock.advance(1s);
  // The second query brings the paid state. The dialog stays open because its success action is
  // still waiting for the user information.
  ASSERT_TRUE(waitUntil([&] { return dialog->statusText() == u"支付成功"; }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"paymentStatus"_s), u"支付成功");
  EXPECT_EQ(messages.text(), u"支付成功");
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"payment_dialog_paid"_s);

  // Turns null when the dialog is destroyed, which makes the deletion visible without touching a
  // dangling pointer.
  QPointer<PaymentDialogController> watched(dialog);
  // The gate lets the refresh go on; the dialog closes after it, and by then the page has the
  // member's plan.
  server.open(refresh);
  ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"memberPlanCardValue"_s), u"PRO");
  EXPECT_TRUE(screen->findAll(u"paymentDialog"_s).isEmpty());
}

TEST_F(MemberPageRenderTest, PaymentDialogFailed) {
  auto screen = show();
  server.setReply(kRenderCreatePath, {.body = R"({"code":"10000","data":{"orderId":"SO2","qrCode":"https://pay.example.com/qr/SO2","orderState":"PENDING_PAY"}})"});
  server.setReply(kRenderDetailPath, {.body = R"({"code":"10000","data":{"orderState":"PAY_FAIL"}})"});
  PaymentDialogController* dialog = openDialog(*screen);
  ASSERT_NE(dialog, nullptr);
  // The way of paying is picked before the order is created, as the order is made for it.
  screen->click(u"payWayWechat"_s);
  EXPECT_EQ(dialog->payWay(), u"WECHAT");
  screen->click(u"paymentCreateButton"_s);
  ASSERT_TRUE(waitUntil([&] { return !dialog->creating(); }));
  backend.clock.advance(1s);
  // One poll is enough: the first answer already reports the failure.
  ASSERT_TRUE(waitUntil([&] { return dialog->statusIsFailure(); }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"paymentStatus"_s), u"支付失败，请重试");
  // Checks the colour as well as the text, so a failure cannot be drawn like an ordinary status.
  EXPECT_EQ(screen->property(u"paymentStatus"_s, "color").value<QColor>(), QColor(0xF5, 0x3F, 0x3F));
  screen->save(QString::fromLatin1(kMemberScreensFolder), u"payment_dialog_failed"_s);
}

// Escape closes the page, but not while the payment dialog is open over it: the page would take the dialog and its
// order's polling with it, and a payment made meanwhile would never be seen.
TEST_F(MemberPageRenderTest, EscapeLeavesThePageOnlyWhenNoPaymentDialogIsOpen) {
  auto screen = show();
  QSignalSpy pageClosed(page.data(), &MemberPurchaseController::closed);
  PaymentDialogController* dialog = openDialog(*screen);
  ASSERT_NE(dialog, nullptr);
  QTest::keyClick(screen->window(), Qt::Key_Escape);
  screen->waitForFrame();
  // The key went to the dialog's window as a whole, yet neither the page nor the dialog closed.
  EXPECT_EQ(pageClosed.count(), 0);
  EXPECT_TRUE(dialog->shown());
  EXPECT_FALSE(screen->findAll(u"paymentDialog"_s).isEmpty());

  QPointer<PaymentDialogController> watched(dialog);
  screen->click(u"paymentClose"_s);
  // The deletion comes later than the click, so the second Escape has to wait until the dialog is
  // really gone.
  ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
  screen->waitForFrame();
  QTest::keyClick(screen->window(), Qt::Key_Escape);
  EXPECT_EQ(pageClosed.count(), 1) << "the page has the keys again";
}

// The QR code gives back exactly the bytes it was made from, whole pixels a module.
TEST(QrCodeDecodeTest, DecodesToTheExactBytes) {
  QByteArray thousand;
  // Runs from '!' (33) to 'z' (122) and starts over after 90 characters: i = 89 gives 'z', i = 90
  // gives '!' again. The bytes are plain ASCII, so they survive the way through QString.
  for (int i = 0; i < 1000; ++i) thousand.append(char('!' + i % 90));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"an ASCII address", QByteArray(kRenderPayAddress)},
      {"UTF-8 text", QByteArray("订单 SO1：请使用支付宝扫码支付 ¥30.00")},
      {"1,000 bytes", thousand},
  };
  // A new screen for each case, so no code from the case before can be decoded by mistake.
  for (const auto& c : cases) {
    auto screen = RenderedScreen::loadQml("import QtQuick\nimport Dorvane\nRectangle { color: \"white\"\n"
                                          "  QrCodeItem { objectName: \"code\"; anchors.fill: parent } }",
                                          {.size = {520, 520}});
    ASSERT_TRUE(screen->isReady());
    // The item receives a QString, so it has to turn the text back into the same UTF-8 bytes for
    // the comparison to hold.
    screen->item(u"code"_s)->setProperty("text", QString::fromUtf8(c.bytes));
    screen->waitForFrame();
    EXPECT_EQ(decodeQrSymbol(screen->grab()), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace dorvane
