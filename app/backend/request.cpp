/*
 * Sends the application's POST calls and turns their answers into envelopes with a code and data.
 * post() and upload() wrap their input in a Payload and hand it to exchange(), which checks the
 * login, adds the client headers, encrypts where needed, sends, and decodes the answer;
 * _normalizeResponseData() then decides what is returned and what is thrown. Failures inside
 * exchange() pass through one hook that either starts the expired-login handler or reports to
 * tracking. Coroutines hold their own copy of alive_ and test it after a wait before touching
 * members again.
 */
#include "backend/request.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QMetaObject>

#include "backend/app_logger.h"
#include "backend/encrypted_paths.h"
#include "backend/format_error.h"
#include "backend/preferences.h"
#include "backend/tracking_device_id.h"
#include "backend/tracking_service.h"
#include "common/platform_values.h"

namespace dorvane {
namespace {

// Addresses containing one of these may go out without a login token.
constexpr const char* kTokenFreeFragments[] = {
    "checkLogin", "sendSms", "generateQrCode", "qrCodeStatus", "expired", "allowLogin",
    "vellomir/digitalUser/sendSms", "vellomir/tracking/report",
};

// Business codes that go back to the caller inside the envelope instead of being thrown as a
// RequestException.
constexpr const char* kUserVisibleCodes[] = {"50005", "50006", "50007"};
constexpr const char* kCredentialKeys[] = {"token", "accessToken", "authToken", "publicKey"};
// Failures of this address are not tracked: reporting a failed report would send another report,
// which could fail in turn.
constexpr char kTrackingReportPath[] = "/vellomir/tracking/report";
constexpr char kUploadPath[] = "/vellomir/v1/file/upload";

// Has \"status\" and no \"code\"; _normalizeResponseData() reads either and lets \"403\" through,
// so this envelope reaches the caller of post() unchanged.
Json expiredLoginEnvelope() {
  Json envelope = Json::object();
  envelope["status"] = "403";
  envelope["msg"] = "登录已过期";
  envelope["success"] = false;
  return envelope;
}

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The body of an answer as the client reads it: JSON when it says it is JSON, otherwise its text.
Json readBody(const HttpIncoming& incoming) {
  // An empty body is not given to the parser, which needs a value: it becomes JSON null under a
  // JSON content type and an empty text otherwise.
  if (incoming.body.isEmpty()) return incoming.contentType.contains("json") ? Json() : Json("");
  // Answers may carry credentials: a text that does not parse is not kept for the log.
  if (incoming.contentType.contains("json")) return parseJsonText(incoming.body, KeepSource::no);
  return Json(incoming.body.toStdString());
}

std::unique_ptr<QHttpMultiPart> buildMultipart(const MultipartForm& form) {
  auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  auto quoted = [](const QString& text) {
    QString escaped = text;
    // The backslash is escaped first, otherwise the ones added before quotes would be doubled:
    // a\"b becomes a\\\"b. Line breaks are removed because they would end the header line.
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")).remove(u'\r').remove(u'\n');
    return u'"' + escaped + u'"';
  };
  for (const MultipartForm::Field& field : form.fields) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=") + quoted(field.name));
    part.setBody(field.value.toUtf8());
    multipart->append(part);
  }
  for (const MultipartForm::File& file : form.files) {
    QHttpPart part;
    // The two-argument arg() fills both places in one pass, so a \"%2\" inside a field name is not
    // taken for the second place.
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=%1; filename=%2").arg(quoted(file.name), quoted(file.fileName)));
    part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType);
    // Content in memory wins over a path. With neither, the part is sent with an empty body.
    if (!file.content.isEmpty() || file.path.isEmpty()) {
      part.setBody(file.content);
    } else {
      // setBodyDevice() does not take ownership, and the file must stay open while the body is
      // read during sending. As a child of the multipart it lives exactly long enough, also when
      // open() fails and the exception unwinds.
      auto* device = new QFile(file.path, multipart.get());
      if (!device->open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(file.path, device->errorString()).toStdString());
      }
      part.setBodyDevice(device);
    }
    multipart->append(part);
  }
  return multipart;
}

}  // namespace

// What exchange() sends: when `form` is set the request is multipart and `json` is ignored.
struct Request::Payload {
  Json json;
  std::optional<MultipartForm> form;
};

Request::Request(EnvConfig env, Preferences& preferences, TrackingDeviceId& deviceId, Clock& clock,
                 QString clientVersion, HttpLimits limits, QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      cipher_(env_.aesKey()),
      preferences_(preferences),
      deviceId_(deviceId),
      clock_(clock),
      clientVersion_(std::move(clientVersion)),
      http_(clock, limits) {}

// The flag is shared with suspended coroutines, which outlive this object and learn from it that
// their `this` is gone.
Request::~Request() { *alive_ = false; }

// ---- envelope helpers --------------------------------------------------------------------------------------------

std::optional<QString> Request::businessCodeOf(const Json& envelope) {
  // A missing, empty or blank code gives nullopt, which successData() accepts as success.
  const QString code = textOf(firstPresent(envelope, {"code", "status"})).trimmed();
  if (code.isEmpty()) return std::nullopt;
  return code;
}

bool Request::isUserVisibleCode(const QString& code) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) return false;
  for (const char* visible : kUserVisibleCodes) {
    if (trimmed == QLatin1String(visible)) return true;
  }
  return false;
}

bool Request::isUserVisibleFailureResponse(const Json& envelope) {
  const std::optional<QString> code = businessCodeOf(envelope);
  return code && isUserVisibleCode(*code);
}

QString Request::businessFailureMessage(const Json& envelope, const QString& fallback) {
  const QString message = textOf(firstPresent(envelope, {"msg", "message"})).trimmed();
  return message.isEmpty() ? fallback : message;
}

// Throws only for a code that is present and differs from kSuccessCode. The result is a reference
// obtained from the envelope, so the envelope must outlive its use.
const Json& Request::successData(const Json& envelope, const QString& fallback) {
  const std::optional<QString> code = businessCodeOf(envelope);
  if (code && *code != QLatin1String(kSuccessCode)) throw RequestException(businessFailureMessage(envelope, fallback));
  return member(envelope, "data");
}

// ---- addresses ---------------------------------------------------------------------------------------------------

QUrl Request::urlOf(const QString& path) const {
  // Collapses repeated slashes behind the scheme only, so the \"://\" itself survives. One
  // replacement pass can leave a pair behind, hence the loop: a///b becomes a//b, then a/b.
  QString text = env_.apiBaseUrl() + path;
  const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
  const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
  QString rest = text.mid(start);
  while (rest.contains(QLatin1String("//"))) rest.replace(QLatin1String("//"), QLatin1String("/"));
  return QUrl(text.left(start) + rest);
}

// exchange() asks this for the request body and decodeAnswer() for the answer, with the same
// address text, so both directions agree.
bool Request::_needEncrypt(const QString& urlText) const {
  if (!env_.isProd()) return false;
  for (std::string_view path : kEncryptedApiPaths) {
    if (urlText.contains(QLatin1String(path.data(), qsizetype(path.size())))) return true;
  }
  return false;
}

bool Request::isTokenFree(const QString& urlText) {
  for (const char* fragment : kTokenFreeFragments) {
    if (urlText.contains(QLatin1String(fragment))) return true;
  }
  return false;
}

// Works at any depth of objects and arrays, removing keys that match exactly. It takes the body by
// value, so a caller passing an lvalue keeps its own copy intact.
Json Request::redactCredentials(Json body) {
  if (body.is_object()) {
    for (const char* key : kCredentialKeys) body.erase(key);
    for (auto& [key, value] : body.items()) value = redactCredentials(std::move(value));
  } else if (body.is_array()) {
    for (Json& item : body) item = redactCredentials(std::move(item));
  }
  return body;
}

// ---- sending -----------------------------------------------------------------------------------------------------

void Request::setAuthToken(const QString& tokenType, const QString& token) {
  // If either part is empty the default is cleared, so a bare type or a bare token is never sent.
  defaultAuthorization_ = !tokenType.isEmpty() && !token.isEmpty() ? tokenType + u' ' + token : QString();
}

QString Request::_readToken() const {
  const QString type = preferences_.getString(QStringLiteral("token_type")).value_or(QString());
  const QString token = preferences_.getString(QStringLiteral("token")).value_or(QString());
  return !type.isEmpty() && !token.isEmpty() ? type + u' ' + token : QString();
}

Json Request::bodyAesEncrypt(Json body, bool encrypt) const {
  return cipher_.bodyAesEncrypt(std::move(body), encrypt, clock_.now().toMSecsSinceEpoch());
}

// Resolves the device id once for concurrent requests: the first caller does the work and later
// ones wait on its Completion.
QCoro::Task<void> Request::ensureClientIdentity() {
  if (!deviceIdValue_.isEmpty()) co_return;
  if (identity_) {
    // Copied before waiting, because the first caller resets identity_ before it resolves the
    // Completion.
    const Completion<void> pending = *identity_;
    co_await pending;
    co_return;
  }
  Completion<void> done;
  identity_ = done;
  const auto alive = alive_;
  const QString id = co_await deviceId_.resolve();
  // The object may have been destroyed during the wait. Waiters are resolved below in either case,
  // otherwise they would stay suspended.
  if (*alive) {
    deviceIdValue_ = id;
    identity_.reset();
  }
  done.resolve();
}

QCoro::Task<Json> Request::post(QString path, Json body, RequestConfig config) {
  auto payload = std::make_shared<Payload>();
  payload->json = std::move(body);
  const Answer answer = co_await exchange(path, payload, config.needAuth);
  co_return _normalizeResponseData(answer.body, path, answer.status);
}

QCoro::Task<Json> Request::upload(MultipartForm form) {
  auto payload = std::make_shared<Payload>();
  payload->form = std::move(form);
  const QString path = QString::fromLatin1(kUploadPath);
  const Answer answer = co_await exchange(path, payload, true);
  co_return _normalizeResponseData(answer.body, path, answer.status);
}

QCoro::Task<Request::Answer> Request::exchange(QString path, std::shared_ptr<Payload> payload, bool needAuth) {
  // Copied into the coroutine while `this` is surely valid; after a wait, alive_ itself could not
  // be read.
  const auto alive = alive_;
  const QString method = QStringLiteral("POST");
  const QUrl uri = urlOf(path);
  const QString urlText = uri.toString();
  const HttpCallError::RequestInfo info{method, path, uri};
  AppLogger::info(QStringLiteral("[HTTP] ") + method + u' ' + urlText);

  const QString authorization = _readToken();
  // Only the token from the preferences counts here, not the default set by setAuthToken(). The
  // throw is outside the try block, so this error goes straight to the caller without the
  // expired-login handler or tracking.
  if (needAuth && authorization.isEmpty() && !isTokenFree(urlText)) {
    throw HttpCallError(HttpCallError::Kind::badResponse, QStringLiteral("登录失效"), info,
                        HttpCallError::Answer{403, expiredLoginEnvelope()});
  }

  std::exception_ptr failure;
  try {
    co_await ensureClientIdentity();
    if (!*alive) throw HttpCallError(HttpCallError::Kind::cancel, QStringLiteral("请求已取消"), info);
    HttpOutgoing outgoing;
    outgoing.method = method;
    outgoing.url = uri;
    // A multipart request needs a Content-Type naming its boundary, so the JSON header is left out
    // for it.
    if (!payload->form) outgoing.headers.emplace_back("Content-Type", "application/json");
    outgoing.headers.emplace_back("X-Client-Type", "desktop");
    // A stored token wins; the default serves calls that passed the check above without one.
    const QString effectiveAuthorization = authorization.isEmpty() ? defaultAuthorization_ : authorization;
    if (!effectiveAuthorization.isEmpty()) outgoing.headers.emplace_back("Authorization", effectiveAuthorization.toUtf8());
    outgoing.headers.emplace_back("X-Client-Version", clientVersion_.toUtf8());
    outgoing.headers.emplace_back("X-Client-Platform", kWirePlatform);
    outgoing.headers.emplace_back("X-Client-Device-Id", deviceIdValue_.toUtf8());
    outgoing.headers.emplace_back("X-Client-Channel", "CLIENT_OFFICIAL");

    if (payload->form) {
      outgoing.multipart = buildMultipart(*payload->form);
    } else {
      Json body = payload->json;
      if (body.is_object()) {
        // A body with \"data\" is replaced by what is under it: {\"notime\": 1, \"data\": {\"a\":
        // 2}} goes on as {\"a\": 2}.
        body.erase("notime");
        if (body.contains("data")) {
          // Moved through a separate value, because the source lies inside `body` and would be
          // destroyed by the assignment.
          Json inner = body["data"];
          body = std::move(inner);
        }
      }
      // Null becomes an empty object. Arrays, texts and numbers bypass the cipher.
      if (body.is_object() || body.is_null()) {
        try {
          body = bodyAesEncrypt(body.is_null() ? Json::object() : std::move(body), _needEncrypt(urlText));
        } catch (const CipherError& e) {
          throw HttpCallError(HttpCallError::Kind::unknown, QStringLiteral("请求体加密失败: ") + QString::fromUtf8(e.what()),
                              info, std::nullopt, std::current_exception());
        }
      }
      // A text goes out as its raw bytes; dumping it as JSON would add quotes and escapes.
      outgoing.body = body.is_string() ? QByteArray::fromStdString(body.get<std::string>()) : dumpJson(body);
    }

    const HttpIncoming incoming = co_await http_.send(std::move(outgoing), info);
    if (!*alive) throw HttpCallError(HttpCallError::Kind::cancel, QStringLiteral("请求已取消"), info);
    if (isSuccessStatus(incoming.status)) co_return decodeAnswer(incoming, urlText, method, uri);
    Json body;
    // An error answer labelled JSON may not parse. Keeping its text preserves the HTTP status as
    // the reported failure instead of a parse error.
    try {
      body = readBody(incoming);
    } catch (const FormatError&) {
      body = Json(incoming.body.toStdString());
    }
    throw HttpCallError(HttpCallError::Kind::badResponse, QStringLiteral("HTTP %1").arg(incoming.status), info,
                        HttpCallError::Answer{incoming.status, std::move(body)});
  } catch (const HttpCallError&) {
    failure = std::current_exception();
  } catch (...) {
    // Wraps anything else, such as a FormatError from decodeAnswer(), so that the hook below has
    // one type to handle. The original exception is kept as the cause.
    const std::exception_ptr inner = std::current_exception();
    failure = std::make_exception_ptr(
        HttpCallError(HttpCallError::Kind::unknown, errorText(inner), info, std::nullopt, inner));
  }

  // The failure hook: an expired login becomes the 403 envelope; every other failure is tracked.
  bool expired = false;
  try {
    std::rethrow_exception(failure);
  } catch (const HttpCallError& error) {
    // Here 403 comes from an answer that was actually received. It is returned rather than thrown,
    // so the caller sees an envelope while the handler runs separately.
    if (*alive && error.answer() && error.answer()->status == 403) {
      expired = true;
      AppLogger::warning(QStringLiteral("[HTTP] 403 登录已过期 ") + method + u' ' + urlText);
      _triggerUnauthorizedHandler();
    } else if (*alive) {
      _trackTransportApiError(error, failure);
    }
  }
  if (expired) co_return Answer{403, expiredLoginEnvelope()};
  std::rethrow_exception(failure);
}

Request::Answer Request::decodeAnswer(const HttpIncoming& incoming, const QString& urlText, const QString& method,
                                      const QUrl& uri) {
  AppLogger::debug(QStringLiteral("[HTTP] %1 %2").arg(incoming.status).arg(urlText));
  Json body = readBody(incoming);
  // Encrypted answers arrive as text; objects, arrays and empty texts are left as they are.
  if (_needEncrypt(urlText) && body.is_string() && !body.get<std::string>().empty()) {
    try {
      body = parseJsonText(cipher_.decryptBody(fromUtf8(body.get<std::string>())).toUtf8(), KeepSource::no);
    } catch (...) {
      AppLogger::error(QStringLiteral("[HTTP] 响应解密失败 ") + urlText, std::current_exception());
    }
  }
  AppLogger::debug(QStringLiteral("[HTTP] RESPONSE %1 %2 => %3")
                       .arg(method, uri.toString(), dumpJsonText(redactCredentials(body))));
  return Answer{incoming.status, std::move(body)};
}

// Sorts answers into three kinds: a body that is not an object is wrapped, so [1, 2] becomes the
// \"data\" of a success envelope; an object with no code, success, 403 or a user-visible code is
// returned as it is; other codes are tracked and thrown.
Json Request::_normalizeResponseData(Json body, const QString& path, int status) {
  if (!body.is_object()) {
    Json wrapped = Json::object();
    wrapped["code"] = kSuccessCode;
    wrapped["data"] = std::move(body);
    return wrapped;
  }
  const Json& codeValue = firstPresent(body, {"code", "status"});
  const QString code = textOf(codeValue);
  if (codeValue.is_null() || code.isEmpty() || code == QLatin1String("403") || isUserVisibleCode(code) ||
      code == QLatin1String(kSuccessCode)) {
    return body;
  }
  const Json& messageValue = firstPresent(body, {"msg", "message"});
  const QString message = messageValue.is_null() ? QStringLiteral("请求失败") : textOf(messageValue);
  _trackApiError(path, code, message, status);
  throw RequestException(message);
}

// ---- tracking ----------------------------------------------------------------------------------------------------

void Request::_trackApiError(const QString& apiName, const QString& code, const QString& message, int status,
                             std::exception_ptr cause) {
  // Does nothing while no tracking service is set.
  if (apiName.contains(QLatin1String(kTrackingReportPath)) || !tracking_) return;
  tracking_->trackSystemApiError(apiName, std::move(cause), code, message, status);
}

// Prefers the code and message of the answer's envelope, then the failure's own message, then
// what(). The status is 0 when there was no answer.
void Request::_trackTransportApiError(const HttpCallError& failure, std::exception_ptr cause) {
  const QString trackingPath = QString::fromLatin1(kTrackingReportPath);
  if (failure.request().uri.toString().contains(trackingPath) || failure.request().path.contains(trackingPath)) return;
  QString code;
  QString message;
  if (failure.answer() && failure.answer()->body.is_object()) {
    code = textOf(firstPresent(failure.answer()->body, {"code", "status"}));
    message = textOf(firstPresent(failure.answer()->body, {"msg", "message"}));
  }
  if (message.isEmpty()) message = failure.message().isEmpty() ? QString::fromUtf8(failure.what()) : failure.message();
  const int status = failure.answer() ? failure.answer()->status : 0;
  // Gives tracking one form of name: \" a/b \" becomes \"/a/b\", and a blank path falls back to
  // the path of the address.
  QString apiName = failure.request().path.trimmed();
  if (apiName.isEmpty()) {
    apiName = failure.request().uri.path();
  } else if (!apiName.startsWith(u'/')) {
    apiName.prepend(u'/');
  }
  _trackApiError(apiName, code, message, status, std::move(cause));
}

// ---- expired login -----------------------------------------------------------------------------------------------

void Request::_triggerUnauthorizedHandler() {
  // Several requests can meet a 403 together; the flag makes them share one run of the handler.
  // The queued call is bound to this object, so Qt drops it if the object is destroyed first.
  if (handlingUnauthorized_) return;
  handlingUnauthorized_ = true;
  // A task of its own, not in the caller's turn.
  QMetaObject::invokeMethod(this, [this] { runUnauthorizedHandler(alive_); }, Qt::QueuedConnection);
}

// Takes the flag as a parameter so that the coroutine owns a copy, readable after the object is
// gone.
QCoro::Task<void> Request::runUnauthorizedHandler(std::shared_ptr<bool> alive) {
  try {
    if (onUnauthorized_) {
      // A copy keeps the callable and its captures alive during the wait, even if onUnauthorized_
      // is replaced or destroyed meanwhile.
      const UnauthorizedHandler handler = onUnauthorized_;
      co_await handler();
    }
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Auth] 登录过期处理失败"), std::current_exception());
  }
  // Reached after a failed handler too, since the exception is caught above, so a later 403 can
  // start the handler again.
  if (*alive) handlingUnauthorized_ = false;
}

}  // namespace dorvane
