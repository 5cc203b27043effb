#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace dorvane {

class AppTimer;
class BackendCalls;
class Clock;
class EventTracker;
class PreferenceAccess;

// Shown after a login whose credentials the keyring could not keep: they last for this run only.
inline constexpr char16_t kLoginNotRememberedText[] = u"系统密钥环不可用，本次登录不会被记住，退出后需重新登录";

// The login screen's state and rules: a WeChat QR code polled every 2 s, and a phone number with an SMS code
// (60 s before another may be sent). A successful login stores the credentials and the user information and
// then calls the application root's login-success callback. One controller lives exactly as long as its
// screen; when it ends, a QR code still pending is reported to the backend as abandoned.
class LoginController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(QString qrImageUrl READ qrImageUrl NOTIFY changed)
  Q_PROPERTY(QString qrStatus READ qrStatus NOTIFY changed)
  Q_PROPERTY(bool qrExpired READ qrExpired NOTIFY changed)
  Q_PROPERTY(bool qrLoading READ qrLoading NOTIFY changed)
  Q_PROPERTY(bool qrLoggingIn READ qrLoggingIn NOTIFY changed)
  Q_PROPERTY(QString qrStatusText READ qrStatusText NOTIFY changed)
  Q_PROPERTY(int countdownSeconds READ countdownSeconds NOTIFY changed)
  Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY changed)
  Q_PROPERTY(QString sendCodeText READ sendCodeText NOTIFY changed)
  Q_PROPERTY(bool sendCodeEnabled READ sendCodeEnabled NOTIFY changed)
  Q_PROPERTY(bool phoneLoggingIn READ phoneLoggingIn NOTIFY changed)
  Q_PROPERTY(bool agreementAccepted READ agreementAccepted NOTIFY changed)

 public:
  using LoginSuccess = std::function<QCoro::Task<void>()>;
  // Hands an address to the desktop; false when it could not.
  using UrlOpener = std::function<QCoro::Task<bool>(QUrl)>;

  struct Services {
    BackendCalls& backend;
    EventTracker& tracker;
    PreferenceAccess& preferences;
    Clock& clock;
    UrlOpener openUrl;
  };

  LoginController(Services services, LoginSuccess onLoginSuccess, QObject* parent = nullptr);
  ~LoginController() override;

  QString qrImageUrl() const { return qrImageUrl_; }
  QString qrStatus() const { return qrStatus_; }
  bool qrExpired() const { return qrExpired_; }
  bool qrLoading() const { return qrLoading_; }
  bool qrLoggingIn() const { return qrLoggingIn_; }
  // The text over the code for scan statuses "2" and "3"; empty otherwise.
  QString qrStatusText() const;
  int countdownSeconds() const { return countdownSeconds_; }
  bool sendingCode() const { return sendingCode_; }
  QString sendCodeText() const;
  bool sendCodeEnabled() const { return countdownSeconds_ <= 0 && !sendingCode_; }
  bool phoneLoggingIn() const { return phoneLoggingIn_; }
  bool agreementAccepted() const { return agreementAccepted_; }
  // The id of the code being polled; empty when none is pending.
  QString qrCodeId() const { return qrCodeId_; }

  // The screen started: load the first code.
  Q_INVOKABLE void start();
  // The retry, refresh and expired layers.
  Q_INVOKABLE void reloadQrCode();
  Q_INVOKABLE void sendCode(const QString& phone);
  Q_INVOKABLE void loginWithPhone(const QString& phone, const QString& code);
  Q_INVOKABLE void toggleAgreement();
  Q_INVOKABLE void openUserAgreement();

 signals:
  void changed();
  // One text for the snack bar.
  void message(const QString& text);

 private:
  QCoro::Task<void> loadWechatQrCode();
  QCoro::Task<void> openAgreement();
  void startPolling();
  void stopPolling();
  QCoro::Task<void> fetchWechatLoginStatus();
  QCoro::Task<void> handleWechatAllowLogin(QString phone, QString codeId);
  QCoro::Task<void> handlePhoneLogin(QString phone, QString code);
  QCoro::Task<void> handleSendCode(QString phone);
  void startCountdown();
  void countdownTick();
  void showMessage(const QString& text);

  Services services_;
  LoginSuccess onLoginSuccess_;
  QString qrCodeId_;
  QString qrImageUrl_;
  QString qrStatus_ = QStringLiteral("1");
  bool qrExpired_ = false;
  bool qrLoading_ = true;
  bool qrLoggingIn_ = false;
  int countdownSeconds_ = 0;
  bool sendingCode_ = false;
  bool phoneLoggingIn_ = false;
  bool agreementAccepted_ = false;
  std::unique_ptr<AppTimer> pollTimer_;
  std::unique_ptr<AppTimer> countdownTimer_;
};

// "^1[3-9]\d{9}$": eleven digits, the first 1, the second 3 to 9.
bool isMainlandMobileNumber(const QString& phone);

}  // namespace dorvane
