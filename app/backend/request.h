#pragma once

// The application's one client for the backend's REST API. Every backend call goes through post() or upload():
// the path below the API root, the login token from the preferences, the client headers, "timeStamp" added to
// every object body, the bodies of the encrypted paths sealed in production builds, the backend's envelope
// turned into a result or a RequestException, the reaction to an expired login (HTTP 403), and the tracking of
// failed calls. Runs on the GUI thread; several calls may be in flight at once.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/body_cipher.h"
#include "backend/env_config.h"
#include "backend/http_call_error.h"
#include "backend/http_client.h"
#include "backend/json_text.h"
#include "backend/multipart_form.h"
#include "backend/request_exception.h"
#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class Preferences;
class TrackingDeviceId;
class TrackingService;

struct RequestConfig {
  bool needAuth = true;
};

class Request : public QObject {
  Q_OBJECT

 public:
  using UnauthorizedHandler = std::function<QCoro::Task<void>()>;

  // The business code of success, and the codes whose envelopes reach the caller so it can show the message.
  static constexpr char kSuccessCode[] = "10000";

  Request(EnvConfig env, Preferences& preferences, TrackingDeviceId& deviceId, Clock& clock,
          QString clientVersion, HttpLimits limits = {}, QObject* parent = nullptr);
  ~Request() override;

  // Where failed calls are tracked; none until set.
  void setTracking(TrackingService* tracking) { tracking_ = tracking; }
  // The application root's logout reaction to an expired login; run as a task of its own, once at a time.
  void setOnUnauthorized(UnauthorizedHandler handler) { onUnauthorized_ = std::move(handler); }

  // POSTs `body` to `path` (beginning with "/", below the API root) and returns the envelope (always an object).
  // A {"data": payload} body sends the payload itself; "notime" is dropped. Throws RequestException for a
  // business failure and HttpCallError for a transport failure or a call refused for want of a login.
  QCoro::Task<Json> post(QString path, Json body, RequestConfig config = {});
  // POSTs a multipart form to "/vellomir/v1/file/upload" (a login is needed); fails like post().
  QCoro::Task<Json> upload(MultipartForm form);

  // The default "Authorization" header: "<type> <token>" when both are non-empty, otherwise none. The stored
  // login (preferences "token_type" and "token") still wins for every request.
  void setAuthToken(const QString& tokenType, const QString& token);
  // Ends every call still waiting for its answer (each fails as cancelled, its caller resumed inside this call).
  void endExchanges() { http_.endExchanges(); }
  // Runs the unauthorized handler unless it is running already (the chat and web pages call this).
  void triggerUnauthorized() { _triggerUnauthorizedHandler(); }
  bool isHandlingUnauthorized() const { return handlingUnauthorized_; }

  const EnvConfig& env() const { return env_; }
  const BodyCipher& cipher() const { return cipher_; }
  // `body` with "timeStamp" now, sealed when `encrypt` (the expert store's download uses it with isProd()).
  Json bodyAesEncrypt(Json body, bool encrypt) const;

  // For callers that inspect an envelope themselves.
  static std::optional<QString> businessCodeOf(const Json& envelope);
  static bool isUserVisibleCode(const QString& code);
  static bool isUserVisibleFailureResponse(const Json& envelope);
  static QString businessFailureMessage(const Json& envelope, const QString& fallback);
  // The "data" of an answer of post(). An envelope that post() lets through with a failure code (an expired
  // login, a code shown to the user) throws RequestException with its message, else `fallback`.
  static const Json& successData(const Json& envelope, const QString& fallback);

  // The full address of a path: the API root followed by it, every "//" after the scheme reduced to "/".
  QUrl urlOf(const QString& path) const;
  // Whether bodies to and from this address are encrypted: production builds, the listed paths only.
  bool _needEncrypt(const QString& urlText) const;
  // Whether the address may be called without a login token.
  static bool isTokenFree(const QString& urlText);
  // `body` without the values of credential keys ("token", "accessToken", "authToken", "publicKey") at any depth.
  static Json redactCredentials(Json body);

 signals:
  // After an HTTP 403 answer, before the handler runs (for observers such as tests).

 private:
  struct Answer {
    int status = 0;
    Json body;
  };
  struct Payload;

  QCoro::Task<Answer> exchange(QString path, std::shared_ptr<Payload> payload, bool needAuth);
  QCoro::Task<void> ensureClientIdentity();
  Answer decodeAnswer(const HttpIncoming& incoming, const QString& urlText, const QString& method, const QUrl& uri);
  Json _normalizeResponseData(Json body, const QString& path, int status);
  void _trackApiError(const QString& apiName, const QString& code, const QString& message, int status,
                      std::exception_ptr cause = nullptr);
  void _trackTransportApiError(const HttpCallError& failure, std::exception_ptr cause);
  void _triggerUnauthorizedHandler();
  QCoro::Task<void> runUnauthorizedHandler(std::shared_ptr<bool> alive);
  QString _readToken() const;

  EnvConfig env_;
  BodyCipher cipher_;
  Preferences& preferences_;
  TrackingDeviceId& deviceId_;
  Clock& clock_;
  QString clientVersion_;
  HttpClient http_;
  TrackingService* tracking_ = nullptr;
  UnauthorizedHandler onUnauthorized_;
  bool handlingUnauthorized_ = false;
  QString defaultAuthorization_;
  QString deviceIdValue_;
  std::optional<Completion<void>> identity_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
