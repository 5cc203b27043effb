/*
 * Drives LoginController through phone login, SMS sending and QR polling, using fakes for the
 * backend, tracker and preferences and a clock moved by hand. A test typically scripts the
 * backend's answers by call name, invokes a controller method, lets pending events run, and then
 * reads the getters, the collected messages and what the fakes recorded. Holding an answer back
 * and releasing it later exposes the state while a request is in flight. Timer behaviour shows up
 * when the clock is advanced, so polling and countdown need both an advance and, where a request
 * follows, another round of event processing.
 */
#include "backend/login_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "testing/fake_backend.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_preferences.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;
using testing::successEnvelope;

// Calls are scripted, held and counted by these names, so a mistyped one would count calls that do
// not exist.
const QString kStatus = QStringLiteral("fetchWechatLoginStatus");
const QString kQrCode = QStringLiteral("fetchWechatQRCode");

// Builds a successful poll answer. Without a phone the userPhone key is left out instead of being
// sent as null, and that difference matters: status "2" without a phone means scanned and still
// polled, while status "2" with one starts the login.
nlohmann::ordered_json status(const char* value, const char* phone = nullptr) {
  nlohmann::ordered_json data = {{"webQrCodeStatus", value}};
  if (phone) data["userPhone"] = phone;
  return successEnvelope(data);
}

// GoogleTest builds a new fixture object for each test, so call counts, messages and stored
// preferences do not carry over. Within one test they do accumulate, which is why the table tests
// clear lists or look at the last entry.
class LoginControllerTest : public ::testing::Test {
 protected:
  // The default answers let a login succeed. The controller already exists by now, since it is
  // made by a member initializer, and a test that replaces an answer does so before the action
  // that uses it.
  void SetUp() override {
    backend.answerData(kQrCode, {{"webQrCode", "q1"}, {"webQrCodeUrl", "http://localhost:1/qr/q1.png"}});
    backend.answerData(QStringLiteral("fetchAccountLogin"), {{"token", "tok-1"}, {"tokenType", "Bearer"}});
    backend.answerData(QStringLiteral("allowLogin"), {{"token", "tok-2"}, {"tokenType", "Bearer"}});
    backend.answerData(QStringLiteral("getUserInfo"), {{"userId", 7}});
    // The handler reads statusAnswer when it runs, so a test changes what later polls report by
    // assigning the member, without scripting the call again.
    backend.on(kStatus, [this](const nlohmann::ordered_json&) { return statusAnswer; });
  }

  // Makes a controller wired to the fixture's fakes and recorders. A second controller made in the
  // same test shares them with the first, so its calls add to the same counts.
  std::unique_ptr<LoginController> makeController() {
    auto controller = std::make_unique<LoginController>(
        LoginController::Services{backend, tracker, preferences, clock,
                                  [this](QUrl url) -> QCoro::Task<bool> {
                                    // The address is recorded before the result is decided, so a
                                    // failed opening is still listed in opened.
                                    opened.append(url.toString());
                                    const bool result = openSucceeds;
                                    co_return result;
                                  }},
        [this]() -> QCoro::Task<void> {
          // The counter goes up before the throw, so a callback that fails is counted as a call
          // too.
          ++loginSuccesses;
          if (loginSuccessThrows) throw std::runtime_error("root refused");
          co_return;
        });
    // The connection has no context object and ends with the controller that sends the signal. The
    // lambda's pointer to the fixture stays valid because login is destroyed while the fixture's
    // other members still exist.
    QObject::connect(controller.get(), &LoginController::message,
                     [this](const QString& text) { messages.append(text); });
    return controller;
  }
  // Lets queued work run so that coroutines started by an action can progress before the test
  // reads their effects.
  void settle() { testing::processEvents(); }

  FakeBackend backend;
  testing::FakeEventTracker tracker;
  testing::FakePreferences preferences;
  testing::VirtualClock clock;
  // Status "1" is the state before a scan: no text is laid over the code and polling goes on.
  nlohmann::ordered_json statusAnswer = status("1");
  QStringList messages;
  QStringList opened;
  bool openSucceeds = true;
  int loginSuccesses = 0;
  bool loginSuccessThrows = false;
  // Must stay the last member. Its initializer uses the fakes and the recorders declared above it,
  // and members are destroyed in reverse order, so the controller's destructor can still reach the
  // backend and clock.
  std::unique_ptr<LoginController> login = makeController();
};

// ---- phone login ---------------------------------------------------------------------------------------------

TEST_F(LoginControllerTest, PhoneLoginChecksItsInputsInOrder) {
  // The field ticked is the agreement state a row needs before it submits; message is the single
  // text expected.
  struct Case {
    const char* phone;
    const char* code;
    bool ticked;
    const char* message;
  };
  // The rows with ticked false fix the order of the checks: blank input is reported before a bad
  // number, and a bad number before the missing agreement. The format rows cover a second digit
  // outside 3 to 9, ten digits, twelve digits and a letter in the last place.
  const Case cases[] = {
      {"", "123456", true, "请输入手机号和验证码"},
      {"13800138000", "  ", true, "请输入手机号和验证码"},
      {"   ", "", false, "请输入手机号和验证码"},
      {"12012345678", "1", true, "请输入正确的手机号格式"},
      {"1380013800", "1", true, "请输入正确的手机号格式"},
      {"138001380001", "1", true, "请输入正确的手机号格式"},
      {"1380013800a", "1", false, "请输入正确的手机号格式"},
      {"13800138000", "1", false, "请先阅读并同意《Dorvane用户协议》"},
  };
  for (const Case& c : cases) {
    // One controller serves all rows and the agreement can only be flipped, so it is flipped just
    // when the row wants the other state.
    if (login->agreementAccepted() != c.ticked) login->toggleAgreement();
    messages.clear();
    login->loginWithPhone(QString::fromUtf8(c.phone), QString::fromUtf8(c.code));
    settle();
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << c.phone << " / " << c.code;
  }
  // Rejected input must stop before the submit event as well as before the request.
  EXPECT_EQ(backend.count(QStringLiteral("fetchAccountLogin")), 0);
  EXPECT_TRUE(tracker.events.empty());
}

TEST_F(LoginControllerTest, PhoneLoginStoresTheCredentialsThenCallsTheRoot) {
  login->toggleAgreement();
  // Keeps the request in flight so that the busy flag, the refusal of a second login and the
  // elapsed time can be seen.
  backend.hold(QStringLiteral("fetchAccountLogin"));
  // The spaces around both values must be gone from the request checked below.
  login->loginWithPhone(QStringLiteral(" 13800138000 "), QStringLiteral(" 1234 "));
  EXPECT_TRUE(login->phoneLoggingIn());
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1234"));  // refused while one runs
  // This wait is the whole measured duration: the result event must report 1500 ms.
  clock.advance(1500ms);
  backend.release(QStringLiteral("fetchAccountLogin"));
  settle();

  const auto calls = backend.callsNamed(QStringLiteral("fetchAccountLogin"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, (nlohmann::ordered_json{{"userPhone", "13800138000"}, {"verificationCode", "1234"}}));
  ASSERT_EQ(backend.authTokens().size(), 1u);
  EXPECT_EQ(backend.authTokens()[0], std::make_pair(QStringLiteral("Bearer"), QStringLiteral("tok-1")));
  // The comparison covers the full list in order: token first, then token_type. Any further write
  // recorded during a successful login, such as a login flag, would fail here.
  EXPECT_EQ(preferences.operations, (QStringList{QStringLiteral("set token=tok-1"), QStringLiteral("set token_type=Bearer")}));
  const auto persisted = backend.callsNamed(QStringLiteral("persistUserInfoResponse"));
  ASSERT_EQ(persisted.size(), 1u);
  // The user information is handed on as the complete answer envelope, with userId below data, not
  // as the bare data object.
  EXPECT_EQ(persisted[0].arguments["envelope"]["data"]["userId"], 7);
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_FALSE(login->phoneLoggingIn());
  EXPECT_TRUE(messages.isEmpty());

  // Exactly two events are expected, submit before result.
  ASSERT_EQ(tracker.events.size(), 2u);
  EXPECT_EQ(tracker.events[0].id, u"vellomir_auth_login_submit");
  EXPECT_EQ(tracker.events[0].properties, (nlohmann::ordered_json{{"vellomir_login_type", "短信"}}));
  EXPECT_EQ(tracker.events[1].id, u"vellomir_auth_login_result");
  EXPECT_EQ(tracker.events[1].properties,
            (nlohmann::ordered_json{{"vellomir_login_type", "短信"}, {"vellomir_is_success", true}, {"vellomir_duration_ms", 1500}}));
  EXPECT_TRUE(tracker.exceptions.empty());
}

TEST_F(LoginControllerTest, CredentialsTheKeyringCouldNotKeepStillLogInAndSaySo) {
  // Makes the fake report that the credentials could not be kept. That is a notice and not a
  // failure: the login completes, the token stays readable for this run and the result event still
  // says success.
  preferences.remembered = false;
  login->toggleAgreement();
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1234"));
  settle();
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_EQ(messages, QStringList{QString::fromUtf16(kLoginNotRememberedText)});
  EXPECT_EQ(preferences.getString(QStringLiteral("token")), QStringLiteral("tok-1"));
  ASSERT_EQ(tracker.events.size(), 2u);
  EXPECT_EQ(tracker.events[1].properties["vellomir_is_success"], true);
  EXPECT_TRUE(tracker.exceptions.empty());
}

// Covers how the type and token are derived. A token beside a tokenType is used as it stands.
// Otherwise accessToken is trimmed and split at its spaces: " MAC   xyz " gives MAC and xyz, while
// a bare "abc.def" gets the type Bearer. A scheme inside accessToken beats a separate tokenType,
// so "Token k9" gives Token. A token without a tokenType is passed over, so the last row yields
// "only" and not "t2".
TEST_F(LoginControllerTest, TokenFormsOfTheLoginAnswer) {
  struct Case {
    nlohmann::ordered_json data;
    const char* type;
    const char* token;
  };
  const Case cases[] = {
      {{{"token", "t1"}, {"tokenType", "Bearer"}}, "Bearer", "t1"},
      {{{"accessToken", "Bearer abc.def"}}, "Bearer", "abc.def"},
      {{{"accessToken", "  abc.def  "}}, "Bearer", "abc.def"},
      {{{"accessToken", " MAC   xyz "}}, "MAC", "xyz"},
      {{{"tokenType", "Bearer"}, {"accessToken", "Token k9"}}, "Token", "k9"},
      {{{"token", "t2"}, {"accessToken", "only"}}, "Bearer", "only"},
  };
  login->toggleAgreement();
  for (const Case& c : cases) {
    backend.answerData(QStringLiteral("fetchAccountLogin"), c.data);
    login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
    settle();
    // Stops the test before back() is called on an empty list, which would be undefined behaviour.
    ASSERT_FALSE(backend.authTokens().empty());
    EXPECT_EQ(backend.authTokens().back(),
              std::make_pair(QString::fromUtf8(c.type), QString::fromUtf8(c.token)))
        << c.data.dump();
    EXPECT_EQ(preferences.values.value(QStringLiteral("token")).toString(), QString::fromUtf8(c.token));
    EXPECT_EQ(preferences.values.value(QStringLiteral("token_type")).toString(), QString::fromUtf8(c.type));
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(LoginControllerTest, MissingTokenFailsAndRollsBack) {
  login->toggleAgreement();
  // Seeds a value left from an earlier login, so the rollback has something to remove.
  preferences.values.insert(QStringLiteral("user_info"), QStringLiteral("{}"));
  // None of these answers yields a full credential: a type without a token, a token without a
  // type, a blank accessToken and an empty object.
  for (const nlohmann::ordered_json& data : {nlohmann::ordered_json{{"tokenType", "Bearer"}}, nlohmann::ordered_json{{"token", "t"}},
                                     nlohmann::ordered_json{{"accessToken", "   "}}, nlohmann::ordered_json::object()}) {
    backend.answerData(QStringLiteral("fetchAccountLogin"), data);
    messages.clear();
    preferences.operations.clear();
    login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
    settle();
    EXPECT_EQ(messages, QStringList{QStringLiteral("登录失败: 登录凭证缺失，请重试")}) << data.dump();
    // The rollback runs in this order, and runs in full even when this attempt stored nothing. The
    // operations are cleared for each row, so every answer has to trigger it.
    EXPECT_EQ(preferences.operations,
              (QStringList{QStringLiteral("remove token"), QStringLiteral("remove token_type"),
                           QStringLiteral("remove user_info"), QStringLiteral("remove user_member"),
                           QStringLiteral("set is_logged_in=false")}));
    // An empty type and token take the credentials away from the backend calls too, not just from
    // the preferences.
    EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
  }
  EXPECT_FALSE(preferences.values.contains(QStringLiteral("user_info")));
  EXPECT_EQ(backend.count(QStringLiteral("getUserInfo")), 0);
  EXPECT_EQ(loginSuccesses, 0);
  const auto result = tracker.eventsNamed(QStringLiteral("vellomir_auth_login_result")).back();
  EXPECT_EQ(result.properties["vellomir_is_success"], false);
  // The user sees the specific text about missing credentials, while tracking receives a general
  // reason for the same failure.
  EXPECT_EQ(result.properties["vellomir_fail_reason"], "服务端错误");
  EXPECT_EQ(tracker.exceptions.back().type, u"登录失败");
  EXPECT_EQ(tracker.exceptions.back().message, u"服务端错误");
}

// The backend has accepted the login by the time the callback throws, so two outcomes meet here:
// the session is rolled back and the user sees a failure, yet the result event reports success.
TEST_F(LoginControllerTest, FailingRootCallbackStillCountsTheLoginButRollsItBack) {
  login->toggleAgreement();
  loginSuccessThrows = true;
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
  settle();
  EXPECT_EQ(messages, QStringList{QStringLiteral("登录失败: root refused")});
  EXPECT_EQ(backend.authTokens().back(), std::make_pair(QString(), QString()));
  EXPECT_FALSE(preferences.values.contains(QStringLiteral("token")));
  const auto result = tracker.eventsNamed(QStringLiteral("vellomir_auth_login_result")).back();
  // Success and a fail reason appear together on purpose of this case: the first describes the
  // backend's answer, the second the later callback. No exception is recorded.
  EXPECT_EQ(result.properties["vellomir_is_success"], true);
  EXPECT_EQ(result.properties["vellomir_fail_reason"], "服务端错误");
  EXPECT_TRUE(tracker.exceptions.empty());
}

// Here the backend answers with a failure code instead of raising an error. The message is then
// shown as it is, without the prefix put before raised errors, and the spaces around the code do
// not stop it from being recognised.
TEST_F(LoginControllerTest, VisibleFailureAnswerShowsTheBackendMessageOnly) {
  login->toggleAgreement();
  backend.on(QStringLiteral("fetchAccountLogin"), [](const nlohmann::ordered_json&) {
    return nlohmann::ordered_json{{"code", " 50006 "}, {"msg", "账号已冻结"}};
  });
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
  settle();
  EXPECT_EQ(messages, QStringList{QStringLiteral("账号已冻结")});
  // No rollback happens on this path, in contrast to an answer without usable credentials.
  EXPECT_TRUE(preferences.operations.isEmpty());
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_auth_login_result")).back().properties["vellomir_fail_reason"],
            "账号已冻结");
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_TRUE(tracker.exceptions[0].hasCause);  // a business failure: the tracker records only its log line
}

// Separates the text shown from the reason tracked. The shown text is the prefix plus the raw
// error, spaces included; the reason is trimmed or classified. A business error keeps its own
// trimmed text, or the general server reason when blank. Transport errors are told apart by their
// wording: "timed out" becomes the timeout reason, "Connection refused" and "Failed host lookup"
// the network reason, and "HTTP 500" the server reason.
TEST_F(LoginControllerTest, FailReasonsOfRaisedErrors) {
  struct Case {
    std::function<nlohmann::ordered_json()> raise;
    const char* shown;
    const char* reason;
  };
  const Case cases[] = {
      {[]() -> nlohmann::ordered_json { throw testing::FakeBusinessError(" 验证码错误 "); }, "登录失败:  验证码错误 ", "验证码错误"},
      {[]() -> nlohmann::ordered_json { throw testing::FakeTransportError("Socket operation timed out"); },
       "登录失败: Socket operation timed out", "超时"},
      {[]() -> nlohmann::ordered_json { throw testing::FakeTransportError("Connection refused"); }, "登录失败: Connection refused",
       "网络异常"},
      {[]() -> nlohmann::ordered_json { throw testing::FakeTransportError("Failed host lookup: x"); },
       "登录失败: Failed host lookup: x", "网络异常"},
      {[]() -> nlohmann::ordered_json { throw testing::FakeTransportError("HTTP 500"); }, "登录失败: HTTP 500", "服务端错误"},
      {[]() -> nlohmann::ordered_json { throw testing::FakeBusinessError("  "); }, "登录失败:   ", "服务端错误"},
  };
  login->toggleAgreement();
  for (const Case& c : cases) {
    // Capturing c by reference works because the call is made and settled within the same pass,
    // and the next pass replaces the handler.
    backend.on(QStringLiteral("fetchAccountLogin"), [&c](const nlohmann::ordered_json&) { return c.raise(); });
    messages.clear();
    login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
    settle();
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.shown)});
    EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_auth_login_result")).back().properties["vellomir_fail_reason"],
              c.reason);
  }
}

// ---- SMS code --------------------------------------------------------------------------------------------------

TEST_F(LoginControllerTest, SendingTheCodeChecksThePhoneButNotTheAgreement) {
  // Spaces alone count as an empty number, and the second call fails on its second digit, 2.
  login->sendCode(QStringLiteral("  "));
  login->sendCode(QStringLiteral("12812345678"));
  // There is no settle() before this check, so both messages must be emitted before sendCode
  // returns.
  EXPECT_EQ(messages, (QStringList{QStringLiteral("请输入手机号"), QStringLiteral("请输入正确的手机号格式")}));
  EXPECT_EQ(backend.count(QStringLiteral("fetchSendCode")), 0);
  messages.clear();
  // The agreement has not been ticked in this test, and the code is sent all the same, with the
  // number trimmed.
  login->sendCode(QStringLiteral(" 13912345678 "));
  settle();
  EXPECT_EQ(backend.callsNamed(QStringLiteral("fetchSendCode")).at(0).arguments,
            (nlohmann::ordered_json{{"userPhone", "13912345678"}}));
  EXPECT_EQ(messages, QStringList{QStringLiteral("验证码已发送")});
  EXPECT_EQ(tracker.events.back().id, u"vellomir_auth_send_code_result");
  EXPECT_EQ(tracker.events.back().properties, (nlohmann::ordered_json{{"vellomir_is_success", true}}));
}

TEST_F(LoginControllerTest, CountdownAfterASentCode) {
  // Holding the answer separates the two reasons for a disabled button: first the request in
  // flight, then the countdown, which starts at 60 only once the answer has arrived.
  backend.hold(QStringLiteral("fetchSendCode"));
  login->sendCode(QStringLiteral("13912345678"));
  EXPECT_EQ(login->sendCodeText(), u"发送中...");
  EXPECT_FALSE(login->sendCodeEnabled());
  backend.release(QStringLiteral("fetchSendCode"));
  settle();
  EXPECT_EQ(login->sendCodeText(), u"60秒后重试");
  EXPECT_FALSE(login->sendCodeEnabled());
  clock.advance(1s);
  EXPECT_EQ(login->sendCodeText(), u"59秒后重试");
  login->sendCode(QStringLiteral("13912345678"));  // ignored while counting down
  settle();
  EXPECT_EQ(backend.count(QStringLiteral("fetchSendCode")), 1);
  // Together with the first second this makes 59 elapsed, so 60 - 59 = 1 is left and the button is
  // still disabled.
  clock.advance(58s);
  EXPECT_EQ(login->sendCodeText(), u"1秒后重试");
  clock.advance(1s);
  EXPECT_EQ(login->sendCodeText(), u"发送验证码");
  EXPECT_TRUE(login->sendCodeEnabled());
  // The countdown timer has to stop at zero instead of ticking on. No polling timer confuses the
  // count, because start() was not called.
  EXPECT_EQ(clock.activeTimerCount(), 0);
  login->sendCode(QStringLiteral("13912345678"));
  settle();
  EXPECT_EQ(backend.count(QStringLiteral("fetchSendCode")), 2);
}

TEST_F(LoginControllerTest, SendCodeFailures) {
  backend.on(QStringLiteral("fetchSendCode"),
             [](const nlohmann::ordered_json&) { return nlohmann::ordered_json{{"code", "50007"}, {"msg", "发送过于频繁"}}; });
  login->sendCode(QStringLiteral("13912345678"));
  settle();
  EXPECT_EQ(messages.last(), u"发送过于频繁");
  // A refused request starts no countdown, so the next sendCode below goes through at once.
  EXPECT_EQ(login->countdownSeconds(), 0);
  EXPECT_EQ(tracker.events.back().properties,
            (nlohmann::ordered_json{{"vellomir_is_success", false}, {"vellomir_fail_reason", "发送过于频繁"}}));
  // A refusal given as an answer is tracked as an event alone; the raised error further down is
  // also recorded as an exception.
  EXPECT_TRUE(tracker.exceptions.empty());

  backend.on(QStringLiteral("fetchSendCode"),
             [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeTransportError("network unreachable"); });
  login->sendCode(QStringLiteral("13912345678"));
  settle();
  EXPECT_EQ(messages.last(), u"发送验证码失败: network unreachable");
  EXPECT_EQ(tracker.events.back().properties,
            (nlohmann::ordered_json{{"vellomir_is_success", false}, {"vellomir_fail_reason", "网络异常"}}));
  ASSERT_EQ(tracker.exceptions.size(), 1u);
  EXPECT_EQ(tracker.exceptions[0].type, u"发送验证码失败");
  EXPECT_EQ(tracker.exceptions[0].message, u"网络异常");
  // The busy flag must be cleared on the error path as well, or the button would stay disabled.
  EXPECT_FALSE(login->sendingCode());
}

// ---- QR code ---------------------------------------------------------------------------------------------------

TEST_F(LoginControllerTest, QrStatusesWhilePolling) {
  // Loading is already true before start(), so the screen does not begin in the state that offers
  // a retry.
  EXPECT_TRUE(login->qrLoading());
  login->start();
  settle();
  EXPECT_FALSE(login->qrLoading());
  EXPECT_EQ(login->qrImageUrl(), u"http://localhost:1/qr/q1.png");
  EXPECT_EQ(login->qrCodeId(), u"q1");
  // Receiving a code does not poll at once; the first request comes one interval of 2 s later.
  EXPECT_EQ(backend.count(kStatus), 0);

  clock.advance(2s);
  settle();
  ASSERT_EQ(backend.count(kStatus), 1);
  EXPECT_EQ(backend.callsNamed(kStatus)[0].arguments, (nlohmann::ordered_json{{"webQrCode", "q1"}}));
  EXPECT_EQ(login->qrStatusText(), u"");

  statusAnswer = status("2");
  clock.advance(2s);
  settle();
  EXPECT_EQ(login->qrStatus(), u"2");
  EXPECT_EQ(login->qrStatusText(), u"扫码成功，请在手机上确认");
  clock.advance(2s);
  settle();
  EXPECT_EQ(backend.count(kStatus), 3);  // scanned without a phone: polling goes on

  // A cancelled scan changes the text but does not end polling: the next tick still fetches status
  // "4".
  statusAnswer = status("3");
  clock.advance(2s);
  settle();
  EXPECT_EQ(login->qrStatusText(), u"已取消登录，请重新扫码");

  statusAnswer = status("4");
  clock.advance(2s);
  settle();
  EXPECT_TRUE(login->qrExpired());
  // Expiry clears the pending id but leaves the image in place.
  EXPECT_TRUE(login->qrCodeId().isEmpty());
  EXPECT_EQ(login->qrImageUrl(), u"http://localhost:1/qr/q1.png");  // the expired layer covers the last image
  clock.advance(10s);
  settle();
  // The five polls are one for status "1", two for "2" and one each for "3" and "4". The 10 s
  // after expiry would have added five more had polling continued.
  EXPECT_EQ(backend.count(kStatus), 5);

  login->reloadQrCode();
  settle();
  EXPECT_FALSE(login->qrExpired());
  EXPECT_EQ(login->qrStatus(), u"1");
  EXPECT_EQ(backend.count(kQrCode), 2);
}

// The scan login runs without the agreement being ticked; that check belongs to phone login.
TEST_F(LoginControllerTest, ConfirmedScanLogsInWithThePhoneAndTheCode) {
  login->start();
  settle();
  statusAnswer = status("2", "13700000000");
  backend.hold(QStringLiteral("allowLogin"));
  clock.advance(2s);
  settle();
  EXPECT_TRUE(login->qrLoggingIn());
  EXPECT_EQ(login->qrStatusText(), u"登录中...");
  // The id is cleared as soon as the login begins, so the code no longer counts as pending, yet
  // allowLogin must still receive q1. The login therefore needs its own copy of the id.
  EXPECT_TRUE(login->qrCodeId().isEmpty());
  // Three polling intervals pass while the answer is held. They show that no further poll is sent,
  // and they also make up the 6000 ms in the result event.
  clock.advance(6s);
  settle();
  EXPECT_EQ(backend.count(kStatus), 1);  // polling stopped
  backend.release(QStringLiteral("allowLogin"));
  settle();
  EXPECT_EQ(backend.callsNamed(QStringLiteral("allowLogin")).at(0).arguments,
            (nlohmann::ordered_json{{"userPhone", "13700000000"}, {"webQrCode", "q1"}}));
  EXPECT_EQ(backend.authTokens().at(0), std::make_pair(QStringLiteral("Bearer"), QStringLiteral("tok-2")));
  EXPECT_EQ(loginSuccesses, 1);
  EXPECT_FALSE(login->qrLoggingIn());
  EXPECT_EQ(tracker.events.front().properties, (nlohmann::ordered_json{{"vellomir_login_type", "微信"}}));
  EXPECT_EQ(tracker.events.back().properties,
            (nlohmann::ordered_json{{"vellomir_login_type", "微信"}, {"vellomir_is_success", true}, {"vellomir_duration_ms", 6000}}));
}

TEST_F(LoginControllerTest, FailedQrLoginShowsWhyAndLoadsAFreshCode) {
  login->start();
  settle();
  backend.on(QStringLiteral("allowLogin"), [](const nlohmann::ordered_json&) -> nlohmann::ordered_json {
    throw testing::FakeBusinessError("二维码未确认或已失效，请重新扫码");
  });
  statusAnswer = status("2", "13700000000");
  clock.advance(2s);
  settle();
  EXPECT_EQ(messages, QStringList{QStringLiteral("登录失败: 二维码未确认或已失效，请重新扫码")});
  // A failed scan login asks for another code by itself, without a call to reloadQrCode.
  EXPECT_EQ(backend.count(kQrCode), 2);
  // The fake gives out the same id again, so the request count above is what proves that a new
  // code was loaded.
  EXPECT_EQ(login->qrCodeId(), u"q1");
  EXPECT_EQ(preferences.operations.last(), u"set is_logged_in=false");
  EXPECT_EQ(tracker.exceptions.at(0).message, u"二维码未确认或已失效，请重新扫码");

  // The poll still reports a confirmed scan, so the next tick logs in again, this time meeting a
  // failure answer instead of a raised error. Both kinds must lead to a fresh code.
  backend.on(QStringLiteral("allowLogin"),
             [](const nlohmann::ordered_json&) { return nlohmann::ordered_json{{"code", "50006"}, {"msg", "请稍后再试"}}; });
  clock.advance(2s);
  settle();
  EXPECT_EQ(messages.last(), u"请稍后再试");
  EXPECT_EQ(backend.count(kQrCode), 3);
}

TEST_F(LoginControllerTest, FailedCodeRequestKeepsPollingThePreviousCode) {
  login->start();
  settle();
  backend.on(kQrCode, [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeTransportError("connection reset"); });
  login->reloadQrCode();
  settle();
  EXPECT_EQ(messages, QStringList{QStringLiteral("获取二维码失败: connection reset")});
  EXPECT_EQ(tracker.exceptions.at(0).type, u"获取微信二维码失败");
  // The image is emptied while the earlier id stays pending, so a phone that already scanned q1
  // can still complete the login. The poll checked below asks about q1.
  EXPECT_TRUE(login->qrImageUrl().isEmpty());  // the retry prompt
  EXPECT_FALSE(login->qrLoading());
  clock.advance(2s);
  settle();
  EXPECT_EQ(backend.callsNamed(kStatus).at(0).arguments, (nlohmann::ordered_json{{"webQrCode", "q1"}}));
}

TEST_F(LoginControllerTest, AnswerAboutAnOldCodeIsIgnored) {
  login->start();
  settle();
  backend.hold(kStatus);
  clock.advance(2s);  // a tick for q1 is in flight
  backend.answerData(kQrCode, {{"webQrCode", "q2"}, {"webQrCodeUrl", "http://localhost:1/qr/q2.png"}});
  login->reloadQrCode();
  settle();
  // The expiry belongs to q1, but q2 is pending when the answer is released. If it were applied
  // without comparing ids, the new code would be marked expired and its id cleared.
  statusAnswer = status("4");
  backend.release(kStatus);
  settle();
  EXPECT_FALSE(login->qrExpired());
  EXPECT_EQ(login->qrCodeId(), u"q2");
}

TEST_F(LoginControllerTest, EndingTheScreenReportsThePendingCodeAsExpired) {
  login->start();
  settle();
  login->toggleAgreement();
  // A phone login does not settle the QR code: q1 remains pending and must still be reported when
  // the controller ends.
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
  settle();
  login.reset();
  settle();
  EXPECT_EQ(backend.callsNamed(QStringLiteral("updateWechatStatusByExpired")).at(0).arguments,
            (nlohmann::ordered_json{{"webQrCode", "q1"}}));
  // The polling timer must end with the controller, or a later tick would reach a destroyed
  // object.
  EXPECT_EQ(clock.activeTimerCount(), 0);

  // Nothing pending: nothing reported.
  auto second = makeController();
  // This controller was never started, so it has no code to give up, and the count stays at the
  // one report made by the first.
  second.reset();
  settle();
  EXPECT_EQ(backend.count(QStringLiteral("updateWechatStatusByExpired")), 1);
}

TEST_F(LoginControllerTest, ResultArrivingAfterTheScreenEndedOnlyFinishesItsTracking) {
  login->toggleAgreement();
  backend.on(QStringLiteral("fetchAccountLogin"),
             [](const nlohmann::ordered_json&) -> nlohmann::ordered_json { throw testing::FakeBusinessError("验证码错误"); });
  backend.hold(QStringLiteral("fetchAccountLogin"));
  login->loginWithPhone(QStringLiteral("13800138000"), QStringLiteral("1"));
  // The controller is destroyed with its request still in flight. When the answer arrives, the
  // suspended coroutine resumes and must not touch the controller's members; the tracker belongs
  // to the fixture and is still alive.
  login.reset();
  backend.release(QStringLiteral("fetchAccountLogin"));
  settle();
  EXPECT_TRUE(messages.isEmpty());
  // The result event pairs with the submit event already sent, so it is expected even though there
  // is no screen left to show the error.
  EXPECT_EQ(tracker.eventsNamed(QStringLiteral("vellomir_auth_login_result")).size(), 1u);
}

TEST_F(LoginControllerTest, AgreementLink) {
  // With the opener reporting failure, the view event is still tracked and the address still tried
  // once, and the user gets a message.
  openSucceeds = false;
  login->openUserAgreement();
  settle();
  EXPECT_EQ(tracker.events.at(0).id, u"vellomir_agreement_view");
  EXPECT_EQ(opened, QStringList{backend.agreementUrl});
  EXPECT_EQ(messages, QStringList{QStringLiteral("无法打开用户协议")});
  // The agreement flips both ways, so a second call withdraws the acceptance.
  login->toggleAgreement();
  EXPECT_TRUE(login->agreementAccepted());
  login->toggleAgreement();
  EXPECT_FALSE(login->agreementAccepted());
}

}  // namespace
}  // namespace dorvane
