/*
 * Puts five interfaces on one class whose only field is a reference to BackendServices, so a
 * caller holding a BackendCalls and one holding a PreferenceAccess reach the same services. The
 * methods that return a task take their arguments by value, because a coroutine may suspend and go
 * on after the caller's own strings and JSON are gone. Short synchronous ones such as the log and
 * the preference getters take references.
 */
#pragma once

// The backend client and account services as the login screen, the update views and the application root use
// them: one object over BackendServices that answers each of their narrow interfaces.

#include "backend/app_log.h"
#include "backend/backend_calls.h"
#include "backend/event_tracker.h"
#include "backend/preference_access.h"
#include "shell/engine_control/model_token_service.h"

namespace dorvane {

// A forward declaration is enough for the reference kept below; a source that calls into the
// services includes their definition itself.
class BackendServices;

// The reference member rules out assignment, and a copy would speak to the same services.
class BackendPorts final : public BackendCalls,
                           public EventTracker,
                           public AppLog,
                           public PreferenceAccess,
                           public ModelTokenService {
 public:
  // Only binds the reference. The services must outlive this object and the tasks it has started
  // that still use them.
  explicit BackendPorts(BackendServices& services) : services_(services) {}

  // ---- BackendCalls
  QCoro::Task<nlohmann::ordered_json> post(QString path, nlohmann::ordered_json body, bool needAuth) override;
  void setAuthToken(QString tokenType, QString token) override;
  QCoro::Task<nlohmann::ordered_json> fetchWechatQRCode() override;
  QCoro::Task<nlohmann::ordered_json> fetchWechatLoginStatus(QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> allowLogin(QString userPhone, QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> fetchSendCode(QString userPhone) override;
  QCoro::Task<nlohmann::ordered_json> fetchAccountLogin(QString userPhone, QString verificationCode) override;
  QCoro::Task<nlohmann::ordered_json> updateWechatStatusByExpired(QString webQrCode) override;
  QCoro::Task<nlohmann::ordered_json> getUserInfo() override;
  QCoro::Task<void> persistUserInfoResponse(nlohmann::ordered_json envelope) override;
  bool isUserVisibleFailureResponse(const nlohmann::ordered_json& envelope) const override;
  QString businessFailureMessage(const nlohmann::ordered_json& envelope, QString fallback) const override;
  BackendFailureKind failureKind(const std::exception_ptr& error) const override;
  // Hands the exception back as a pointer instead of throwing it, so the caller decides where to
  // rethrow it; failureKind takes the same type.
  std::exception_ptr businessFailure(QString message) const override;
  QString userAgreementUrl() const override;
  QString apiBaseUrl() const override;
  // The handler returns a task and so may suspend; whatever it captures has to live as long as it
  // can be called.
  void setOnUnauthorized(std::function<QCoro::Task<void>()> handler) override;

  // ---- EventTracker
  void track(QString eventId, nlohmann::ordered_json properties) override;
  void trackSystemException(QString level, QString message, QString exceptionType, std::exception_ptr cause) override;
  void trackOnPage(QString eventId, QString pageName, nlohmann::ordered_json properties) override;
  void trackPage(QString pageName) override;
  void trackSystemExceptionOnPage(QString level, QString message, QString exceptionType, QString pageName,
                                  std::exception_ptr cause) override;
  QCoro::Task<void> flush() override;

  // ---- AppLog
  void info(const QString& message) override;
  void warning(const QString& message, std::exception_ptr error) override;
  void error(const QString& message, std::exception_ptr error) override;

  // ---- PreferenceAccess
  std::optional<QString> getString(const QString& key) const override;
  // An empty optional keeps "nothing stored" apart from a stored false; a caller that wants a
  // default adds it with value_or.
  std::optional<bool> getBool(const QString& key) const override;
  QCoro::Task<void> setString(QString key, QString value) override;
  QCoro::Task<void> setBool(QString key, bool value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<void> clear() override;
  QCoro::Task<void> drain() override;
  bool credentialsRemembered() const override;

  // ---- ModelTokenService
  QCoro::Task<bool> forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                      Callback onRefreshFailed) override;
  // The failure callback comes before the success callback here, the reverse of forceRefreshToken.
  // Both have the type Callback, so a swapped pair still compiles.
  QCoro::Task<void> startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                     QString userId) override;
  void stopAutoRefresh() override;
  QCoro::Task<void> clearConfig() override;

 private:
  BackendServices& services_;
};

}  // namespace dorvane
