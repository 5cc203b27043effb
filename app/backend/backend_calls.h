#pragma once

// What the login screen, the update service and the application root need of the backend client and the
// account services: the calls they make, each as the request client answers it (the normalised envelope, or an
// exception: a business failure or a transport failure), and how to tell those failures apart. The backend
// services satisfy it through a thin adapter; tests give scripted answers.

#include <exception>
#include <functional>
#include <optional>

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace dorvane {

// What kind of failure a raised error of a backend call is.
enum class BackendFailureKind {
  business,   // the backend answered with a failure code (its message is for the user)
  transport,  // the HTTP client failed: connection, time-out, unexpected status, a refused request
  other,      // anything else
};

class BackendCalls {
 public:
  virtual ~BackendCalls() = default;

  // A POST of the request client to `path` below the API root; `body` as callers wrap it ({"data": payload}).
  virtual QCoro::Task<nlohmann::ordered_json> post(QString path, nlohmann::ordered_json body, bool needAuth) = 0;
  // The default Authorization header (both empty: removed).
  virtual void setAuthToken(QString tokenType, QString token) = 0;

  // ---- account calls (each without the login requirement) ---------------------------------------------------
  virtual QCoro::Task<nlohmann::ordered_json> fetchWechatQRCode() = 0;
  virtual QCoro::Task<nlohmann::ordered_json> fetchWechatLoginStatus(QString webQrCode) = 0;
  // The QR code goes along so the backend can tell that this phone confirmed this code.
  virtual QCoro::Task<nlohmann::ordered_json> allowLogin(QString userPhone, QString webQrCode) = 0;
  // The signed SMS-code request.
  virtual QCoro::Task<nlohmann::ordered_json> fetchSendCode(QString userPhone) = 0;
  virtual QCoro::Task<nlohmann::ordered_json> fetchAccountLogin(QString userPhone, QString verificationCode) = 0;
  virtual QCoro::Task<nlohmann::ordered_json> updateWechatStatusByExpired(QString webQrCode) = 0;
  virtual QCoro::Task<nlohmann::ordered_json> getUserInfo() = 0;
  // Stores the user information of an envelope of getUserInfo in the preferences.
  virtual QCoro::Task<void> persistUserInfoResponse(nlohmann::ordered_json envelope) = 0;

  // ---- the request client's envelope rules ---------------------------------------------------------------
  // The envelope carries one of the codes shown to the user instead of failing.
  virtual bool isUserVisibleFailureResponse(const nlohmann::ordered_json& envelope) const = 0;
  // The envelope's message, else `fallback`.
  virtual QString businessFailureMessage(const nlohmann::ordered_json& envelope, QString fallback) const = 0;
  virtual BackendFailureKind failureKind(const std::exception_ptr& error) const = 0;
  // A business failure carrying `message`, as the request client raises one (for callers that turn a
  // failure envelope into an error cause).
  virtual std::exception_ptr businessFailure(QString message) const = 0;

  // The address of the user agreement page.
  virtual QString userAgreementUrl() const = 0;
  // The backend's API root ("…/lawyer/").
  virtual QString apiBaseUrl() const = 0;
  // The application root's reaction to an expired login (HTTP 403), run once at a time.
  virtual void setOnUnauthorized(std::function<QCoro::Task<void>()> handler) = 0;
};

}  // namespace dorvane
