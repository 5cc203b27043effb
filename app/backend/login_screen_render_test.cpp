// The login screen drawn offscreen in each of its states; every state is saved as a PNG under screens/backend.
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <qrencode.h>

#include "backend/login_controller.h"
#include "testing/fake_backend.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::RenderedScreen;
using testing::successEnvelope;

const QString kFolder = QStringLiteral("backend");

// A QR code for `text` as a PNG file, drawn the way a backend serves one (black modules, a quiet zone).
QString writeQrPng(const QString& directory, const QByteArray& text) {
  // Version 0 lets the library pick the smallest symbol that fits the text, and the last argument
  // keeps letter case. The returned code belongs to this function until QRcode_free.
  QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  const int modules = code->width;
  constexpr int kScale = 8;
  constexpr int kQuiet = 4;
  // The quiet zone is counted on both sides before scaling: a code of 25 modules gives (25 + 8) *
  // 8 = 264 pixels a side.
  QImage image((modules + 2 * kQuiet) * kScale, (modules + 2 * kQuiet) * kScale, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Modules are stored row by row, one byte each, and only the lowest bit tells black from
      // white; the other bits must be masked off.
      if (code->data[y * modules + x] & 1) {
        painter.fillRect((x + kQuiet) * kScale, (y + kQuiet) * kScale, kScale, kScale, Qt::black);
      }
    }
  }
  // Painting has to end before the image is saved, because the painter is still attached to it
  // until then.
  painter.end();
  QRcode_free(code);
  const QString path = directory + QStringLiteral("/qr.png");
  image.save(path);
  return path;
}

// Runs a real LoginController on fake services and a virtual clock, so a test picks the backend's
// answers, loads the screen with show() and then moves time on with status() or the clock. Answers
// and holds for the first QR request must be in place before show(), since loading the screen
// sends that request.
class LoginScreenRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // A file URL lets the screen load a real picture without any network.
    const QString qr = QUrl::fromLocalFile(writeQrPng(tmp.path(), "dorvane-login:q1")).toString();
    backend.answerData(QStringLiteral("fetchWechatQRCode"), {{"webQrCode", "q1"}, {"webQrCodeUrl", qr.toStdString()}});
    // The handler reads statusAnswer at the time of each call, so a value assigned later by
    // status() reaches the next poll without registering the handler again.
    backend.on(QStringLiteral("fetchWechatLoginStatus"), [this](const nlohmann::ordered_json&) { return statusAnswer; });
  }

  // Returns after the pending events have run and a frame is drawn, so a test can check items and
  // save a picture straight away. The screen uses the fixture's controller by pointer; kept as a
  // local of the test body, it is gone before the controller is.
  std::unique_ptr<RenderedScreen> show(int width, bool allowQmlWarnings = false) {
    auto screen = RenderedScreen::load(QStringLiteral("LoginScreen"),
                                       {.size = {width, 820},
                                        .properties = {{QStringLiteral("controller"), QVariant::fromValue(&controller)}},
                                        .allowQmlWarnings = allowQmlWarnings});
    testing::processEvents();
    screen->waitForFrame();
    return screen;
  }
  // The answer is replaced before the clock moves, because the two-second step makes the
  // controller's poll come due and that poll must find the new value. "userPhone" is left out
  // altogether when no phone is given, which separates a plain scan from a confirmed one.
  void status(const char* value, const char* phone = nullptr) {
    nlohmann::ordered_json data = {{"webQrCodeStatus", value}};
    if (phone) data["userPhone"] = phone;
    statusAnswer = successEnvelope(data);
    clock.advance(2s);
    testing::processEvents();
  }
  // Visibility here includes the ancestors: an item inside a hidden layer counts as hidden, and so
  // does a null item.
  bool visible(RenderedScreen& screen, const char* name) {
    QQuickItem* item = screen.item(QString::fromUtf8(name));
    return item && item->isVisible();
  }

  // Keeps the QR picture on disk for the whole test; the directory is deleted with the fixture.
  QTemporaryDir tmp;
  testing::FakeBackend backend;
  testing::FakeEventTracker tracker;
  testing::FakePreferences preferences;
  testing::VirtualClock clock;
  // Every status poll gets this answer until status() replaces it.
  nlohmann::ordered_json statusAnswer = successEnvelope({{"webQrCodeStatus", "1"}});
  // Declared last because it is built from the fakes above: members are constructed in this order
  // and destroyed in reverse. The callback taking a URL reports success without opening anything,
  // and the other finishes at once.
  LoginController controller{{backend, tracker, preferences, clock, [](QUrl) -> QCoro::Task<bool> { co_return true; }},
                             []() -> QCoro::Task<void> { co_return; }};
};

// 1299 is the narrowest width expected to show the brand; the next test takes 1298, the other side
// of the same limit.
TEST_F(LoginScreenRenderTest, WideWindowShowsTheBrandBesideTheCard) {
  auto screen = show(1299);
  ASSERT_TRUE(screen->isReady());
  EXPECT_TRUE(visible(*screen, "brandCopy"));
  EXPECT_EQ(screen->text("brandName"), u"Dorvane");
  EXPECT_EQ(screen->text("brandHeadline"), u"Dorvane 让法律更简单");
  EXPECT_EQ(screen->text("brandTagline"), u"让Dorvane帮你快速翻遍法规，精准有据");
  // The headline stays on one line, scaled down to its width.
  QQuickItem* headline = screen->item(QStringLiteral("brandHeadline"));
  EXPECT_LE(headline->property("contentWidth").toReal(), headline->width() + 0.5);
  // A height limit that grows with the font catches a wrapped headline: at 40 pixels it is 1.6 *
  // 40 + 24 = 88.
  EXPECT_LT(headline->property("contentHeight").toReal(), 1.6 * headline->property("font").value<QFont>().pixelSize() + 24);
  EXPECT_EQ(screen->text("qrTitle"), u"微信扫码登录");
  EXPECT_EQ(screen->text("phoneTitle"), u"手机号快捷登录");
  EXPECT_EQ(screen->property("phoneInput", "placeholderText").toString(), u"请输入您的手机号");
  EXPECT_EQ(screen->property("codeInput", "placeholderText").toString(), u"请输入验证码");
  EXPECT_EQ(screen->text("sendCodeButton"), u"发送验证码");
  EXPECT_EQ(screen->text("agreementLink"), u"《Dorvane用户协议》");
  EXPECT_TRUE(visible(*screen, "qrImage"));
  EXPECT_FALSE(visible(*screen, "qrSpinner"));
  // Everything inside the window.
  const QRectF card = screen->item(QStringLiteral("loginCard"))->mapRectToScene(
      QRectF(0, 0, screen->item(QStringLiteral("loginCard"))->width(), screen->item(QStringLiteral("loginCard"))->height()));
  const QRectF brand = screen->item(QStringLiteral("brandCopy"))->mapRectToScene(
      QRectF(0, 0, screen->item(QStringLiteral("brandCopy"))->width(), screen->item(QStringLiteral("brandCopy"))->height()));
  EXPECT_GE(brand.left(), 0);
  EXPECT_LE(card.right(), 1299);
  // Both rectangles are in scene coordinates, so they can be compared even if the items have
  // different parents. Touching edges pass, overlapping ones do not.
  EXPECT_LE(brand.right(), card.left());
  // An empty result from save() counts as a failure to write the picture.
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_1299")).isEmpty());
}

TEST_F(LoginScreenRenderTest, NarrowWindowShowsTheCardAloneCentred) {
  auto screen = show(1298);
  ASSERT_TRUE(screen->isReady());
  EXPECT_FALSE(visible(*screen, "brandCopy"));
  QQuickItem* card = screen->item(QStringLiteral("loginCard"));
  const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  // The expected centre is 649, with one pixel allowed for rounding.
  EXPECT_NEAR(rect.center().x(), 1298 / 2.0, 1.0);
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_1298")).isEmpty());
}

TEST_F(LoginScreenRenderTest, QrLoadingShowsTheSpinner) {
  // Held before show(), so the request sent during loading stays unanswered and the loading state
  // lasts long enough to be drawn.
  backend.hold(QStringLiteral("fetchWechatQRCode"));
  auto screen = show(1298);
  EXPECT_TRUE(visible(*screen, "qrSpinner"));
  EXPECT_FALSE(visible(*screen, "qrImage"));
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_loading")).isEmpty());
  // Lets the waiting request finish while the screen and the controller still exist.
  backend.release(QStringLiteral("fetchWechatQRCode"));
  testing::processEvents();
}

TEST_F(LoginScreenRenderTest, QrRequestFailedOffersARetry) {
  // Replaces the answer from SetUp. The lambda needs its explicit return type, since a body that
  // only throws would be deduced to return void.
  backend.on(QStringLiteral("fetchWechatQRCode"),
             [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeTransportError("connection refused"); });
  auto screen = show(1298, /*allowQmlWarnings=*/true);  // the picture that cannot be opened is reported
  EXPECT_TRUE(visible(*screen, "qrRetry"));
  EXPECT_EQ(screen->text("qrRetryLink"), u"点击重试");
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_failed")).isEmpty());
  // The second request succeeds but names a missing file, which separates a failed picture from a
  // failed request.
  backend.answerData(QStringLiteral("fetchWechatQRCode"), {{"webQrCode", "q2"}, {"webQrCodeUrl", "file:///nonexistent/qr.png"}});
  screen->click(QStringLiteral("qrRetryLink"));
  testing::processEvents();
  // One request from loading the screen and one from the retry click.
  EXPECT_EQ(backend.count(QStringLiteral("fetchWechatQRCode")), 2);
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "qrImageFailed"));  // an address whose picture cannot be loaded
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_image_failed")).isEmpty());
}

// One screen goes through "2", "3" and "4" in turn, so each step also checks that what the
// previous status showed is replaced.
TEST_F(LoginScreenRenderTest, EachQrStatus) {
  auto screen = show(1298);
  status("2");
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "qrStatusLayer"));
  EXPECT_EQ(screen->text("qrStatusText"), u"扫码成功，请在手机上确认");
  EXPECT_FALSE(visible(*screen, "qrRefreshLink"));
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_scanned")).isEmpty());

  status("3");
  screen->waitForFrame();
  EXPECT_EQ(screen->text("qrStatusText"), u"已取消登录，请重新扫码");
  EXPECT_TRUE(visible(*screen, "qrRefreshLink"));
  EXPECT_EQ(screen->text("qrRefreshLink"), u"点击刷新");
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_cancelled")).isEmpty());

  status("4");
  screen->waitForFrame();
  EXPECT_TRUE(visible(*screen, "qrExpiredLayer"));
  EXPECT_FALSE(visible(*screen, "qrStatusLayer"));
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_expired")).isEmpty());
  // The status answer is still "4", but the clock is not moved after the click, so no later poll
  // marks the new code as expired before the checks.
  screen->click(QStringLiteral("qrExpiredLayer"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_FALSE(visible(*screen, "qrExpiredLayer"));
  EXPECT_EQ(backend.count(QStringLiteral("fetchWechatQRCode")), 2);
}

TEST_F(LoginScreenRenderTest, ConfirmedScanShowsTheLoginRunning) {
  // With allowLogin held, the status "2" that carries a phone stays at the running login instead
  // of moving on.
  backend.hold(QStringLiteral("allowLogin"));
  auto screen = show(1298);
  status("2", "13700000000");
  screen->waitForFrame();
  EXPECT_EQ(screen->text("qrStatusText"), u"登录中...");
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_qr_logging_in")).isEmpty());
  backend.release(QStringLiteral("allowLogin"));
  testing::processEvents();
}

TEST_F(LoginScreenRenderTest, CountdownAndTickedAgreement) {
  auto screen = show(1299);
  screen->find(QStringLiteral("phoneInput"))->setProperty("text", QStringLiteral("13912345678"));
  // The code is requested before the agreement is ticked, so the test expects sending to work
  // without it.
  screen->click(QStringLiteral("sendCodeButton"));
  testing::processEvents();
  EXPECT_EQ(backend.callsNamed(QStringLiteral("fetchSendCode")).at(0).arguments["userPhone"], "13912345678");
  // The countdown starts at 60 seconds, so 18 seconds later the button must read 42.
  clock.advance(18s);
  screen->click(QStringLiteral("agreementCheck"));
  screen->find(QStringLiteral("codeInput"))->setProperty("text", QStringLiteral("123456"));
  screen->waitForFrame();
  EXPECT_EQ(screen->text("sendCodeButton"), u"42秒后重试");
  EXPECT_TRUE(controller.agreementAccepted());
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_countdown")).isEmpty());
}

TEST_F(LoginScreenRenderTest, PhoneLoginShowsASpinnerInTheButton) {
  // Keeps the login request open so that the spinner and the disabled button can be observed. The
  // phone, the code and the agreement are all filled in before the click on the login button.
  backend.hold(QStringLiteral("fetchAccountLogin"));
  auto screen = show(1298);
  screen->find(QStringLiteral("phoneInput"))->setProperty("text", QStringLiteral("13912345678"));
  screen->find(QStringLiteral("codeInput"))->setProperty("text", QStringLiteral("123456"));
  screen->click(QStringLiteral("agreementCheck"));
  screen->click(QStringLiteral("loginButton"));
  testing::processEvents();
  screen->waitForFrame();
  EXPECT_TRUE(controller.phoneLoggingIn());
  EXPECT_TRUE(visible(*screen, "loginSpinner"));
  EXPECT_FALSE(screen->property("loginButton", "enabled").toBool());
  EXPECT_FALSE(screen->save(kFolder, QStringLiteral("login_phone_spinner")).isEmpty());
  backend.release(QStringLiteral("fetchAccountLogin"));
  testing::processEvents();
}

TEST_F(LoginScreenRenderTest, InputsTakeDigitsOnlyUpToTheirLength) {
  auto screen = show(1298);
  QObject* phone = screen->find(QStringLiteral("phoneInput"));
  EXPECT_EQ(phone->property("maximumLength").toInt(), 11);
  EXPECT_EQ(screen->property("codeInput", "maximumLength").toInt(), 6);
  QQuickItem* input = screen->item(QStringLiteral("phoneInput"));
  // Key events sent to the window go to the item with active focus, so the field must have it
  // first.
  input->forceActiveFocus();
  // Real key presses pass through the field's own filtering. The letter and the dash are dropped,
  // leaving 13 digits, and the limit of 11 cuts the final 9 and 0.
  for (char key : std::string("13a9-1234567890")) QTest::keyClick(screen->window(), key);
  EXPECT_EQ(phone->property("text").toString(), u"13912345678");
}

}  // namespace
}  // namespace dorvane
