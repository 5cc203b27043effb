/*
 * Exchanges the login token for model access, stores the answer and repeats this from a timer. The
 * first check and the timer's ticks go through checkAndRefresh, which asks shouldRefreshToken
 * before it fetches, saves and calls back; forceRefreshToken takes the same path without asking.
 * Both copy alive_ before their first await and test it after the fetch, since the service may be
 * destroyed meanwhile. generation_ tells a start that a later start, stop or clear has overtaken
 * it.
 */
#include "backend/sorvell_service.h"

#include <QRandomGenerator>

#include "backend/app_logger.h"
#include "backend/preferences.h"
#include "backend/request.h"
#include "backend/tracking_service.h"

namespace dorvane {
namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// Rethrows the stored exception to sort it by type: a RequestException gives its own message,
// anything else goes to errorText.
QString describeFailure(const std::exception_ptr& error) {
  // The login screen and the log show a business failure by its message.
  try {
    std::rethrow_exception(error);
  } catch (const RequestException& e) {
    return e.message();
  } catch (...) {
    return errorText(error);
  }
}

}  // namespace

SorvellService::SorvellService(Request& request, Preferences& preferences, TrackingService& tracking, Clock& clock,
                               QObject* parent)
    : QObject(parent), request_(request), preferences_(preferences), tracking_(tracking), clock_(clock) {}

SorvellService::~SorvellService() { *alive_ = false; }

QString SorvellService::_generateTraceId() {
  static const char kDigits[] = "0123456789abcdef";
  QString id;
  // The bound is exclusive, so the index runs from 0 to 15 and cannot hit the terminating zero of
  // kDigits.
  for (int i = 0; i < 16; ++i) id += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(16)]);
  return id;
}

std::optional<QDateTime> SorvellService::_parseExpiredAt(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QString iso = text;
  // Only the first blank changes: "2026-01-05 12:00:00" becomes "2026-01-05T12:00:00", and text
  // that already has the "T" and no blank passes through as it is.
  if (const qsizetype blank = iso.indexOf(u' '); blank >= 0) iso[blank] = u'T';
  const QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

QCoro::Task<SorvellTokenResponse> SorvellService::fetchToken(QString loginToken, QString userId) {
  try {
    AppLogger::info(QStringLiteral("[Sorvell] 请求 token, userId: ") + userId);
    Json body = Json::object();
    body["userId"] = utf8(userId);
    Json authInfo = Json::object();
    authInfo["token"] = utf8(loginToken);
    body["auth_info"] = std::move(authInfo);
    body["traceId"] = utf8(_generateTraceId());
    const Json envelope = co_await request_.post(QStringLiteral("/vellomir/v1/auth/token"), std::move(body));
    // The envelope carries the model token, so it is redacted before it becomes log text.
    AppLogger::info(QStringLiteral("[Sorvell] Token 响应: ") + dumpJsonText(Request::redactCredentials(envelope)));
    co_return SorvellTokenResponse::fromJson(envelope);
  } catch (...) {
    AppLogger::error(QStringLiteral("[Sorvell] 获取 token 失败: ") + describeFailure(std::current_exception()));
    // Logged here, then passed on: the callers still have to track the failure and run their
    // callback.
    throw;
  }
}

QCoro::Task<void> SorvellService::saveModelConfig(SorvellTokenResponse response) {
  // Read before the writes below and trimmed, so a stored " m2 " still matches the offered id
  // "m2".
  const QString previous = preferences_.getString(key(kSorvellSelectedModelIdKey)).value_or(QString()).trimmed();
  co_await preferences_.setString(key(kSorvellAuthTokenKey), response.authToken);
  co_await preferences_.setString(key(kSorvellExpiredAtKey), response.expiredAt);
  co_await preferences_.setString(key(kSorvellExpireDurationKey), response.expireDuration);
  co_await preferences_.setString(key(kSorvellModelListKey), dumpJsonText(response.storedModelEntries()));
  QString selection = previous;
  const bool offered = std::any_of(response.models.begin(), response.models.end(),
                                   [&](const BorvikModelDefinition& model) { return model.id == previous; });
  // With m1 and m2 on offer, a previous "gone" becomes m1. An empty list gives an empty selection,
  // which removes the key below instead of storing an empty id.
  if (!offered) selection = response.models.isEmpty() ? QString() : response.models.first().id;
  if (!selection.isEmpty()) {
    co_await preferences_.setString(key(kSorvellSelectedModelIdKey), selection);
  } else {
    co_await preferences_.remove(key(kSorvellSelectedModelIdKey));
  }
  co_await preferences_.setString(key(kSorvellPublicKeyKey), response.publicKey);
  AppLogger::info(QStringLiteral("[Sorvell] 模型配置已保存，过期时间: ") + response.expiredAt);
}

bool SorvellService::shouldRefreshToken() const {
  const std::optional<QDateTime> expiry =
      _parseExpiredAt(preferences_.getString(key(kSorvellExpiredAtKey)).value_or(QString()));
  // Nothing stored yet and unreadable text both count as due, so a bad expiry leads to a fetch at
  // every check.
  if (!expiry) return true;
  // The comparison is strict: for an expiry at 12:00:00, 11:00:00 sharp is not yet due and one
  // millisecond later is.
  return clock_.now() > expiry->addSecs(-kRefreshMarginSeconds);
}

QCoro::Task<void> SorvellService::checkAndRefresh(Refresh refresh) {
  const auto alive = alive_;
  if (!shouldRefreshToken()) co_return;
  // Carries the exception out of the handler, because C++ allows no co_await inside a catch block
  // and the failure callback has to be awaited.
  std::exception_ptr failure;
  try {
    AppLogger::info(QStringLiteral("[Sorvell] 检测到需要刷新 token"));
    const SorvellTokenResponse response = co_await fetchToken(refresh.loginToken, refresh.userId);
    if (!*alive) co_return;
    // Some refusals come back as an ordinary answer with another code, so the absence of an
    // exception does not yet mean success.
    if (response.code == 10000) {
      co_await saveModelConfig(response);
      if (refresh.onRefreshed) co_await refresh.onRefreshed();
      AppLogger::info(QStringLiteral("[Sorvell] Token 刷新成功"));
    } else {
      AppLogger::error(QStringLiteral("[Sorvell] Token 刷新失败: ") + response.message);
      _trackTokenRefreshFailure(response.message, response.code);
      if (refresh.onFailed) co_await refresh.onFailed();
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // With the service gone, neither its members nor the failure callback are used.
  if (!*alive) co_return;
  const QString text = describeFailure(failure);
  AppLogger::error(QStringLiteral("[Sorvell] Token 刷新异常: ") + text);
  _trackTokenRefreshFailure(text);
  // The timer's slot drops the task it starts, so nobody there would receive a callback's error;
  // and during the first check an escaping error would keep startAutoRefresh from creating its
  // timer.
  try {
    if (refresh.onFailed) co_await refresh.onFailed();
  } catch (...) {
    AppLogger::error(QStringLiteral("[Sorvell] Token 刷新失败回调异常: ") + describeFailure(std::current_exception()));
  }
}

QCoro::Task<bool> SorvellService::forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                                    Callback onRefreshFailed) {
  const auto alive = alive_;
  AppLogger::info(QStringLiteral("[Sorvell] 强制刷新 token, userId: ") + userId);
  std::exception_ptr failure;
  try {
    const SorvellTokenResponse response = co_await fetchToken(loginToken, userId);
    if (!*alive) co_return false;
    if (response.code == 10000) {
      co_await saveModelConfig(response);
      if (onRefreshed) co_await onRefreshed();
      AppLogger::info(QStringLiteral("[Sorvell] 强制刷新 token 成功"));
      co_return true;
    }
    AppLogger::error(QStringLiteral("[Sorvell] 强制刷新 token 失败: ") + response.message);
    _trackTokenRefreshFailure(response.message, response.code);
    if (onRefreshFailed) co_await onRefreshFailed();
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return false;
  const QString text = describeFailure(failure);
  AppLogger::error(QStringLiteral("[Sorvell] 强制刷新 token 异常: ") + text);
  _trackTokenRefreshFailure(text);
  if (onRefreshFailed) co_await onRefreshFailed();
  co_return false;
}

QCoro::Task<void> SorvellService::startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                                   QString userId) {
  const auto alive = alive_;
  // Must come before the copy of generation_ below, since it raises the counter itself.
  cancelTimer();
  const quint64 generation = generation_;
  const Refresh refresh{loginToken, onFailed, onRefreshed, userId};
  co_await checkAndRefresh(refresh);
  // If the counter was 1 when this start copied it, a stop during the check made it 2; the
  // mismatch ends the start before it creates a timer.
  if (!*alive || generation != generation_) co_return;
  timer_ = clock_.createTimer();
  timer_->setSingleShot(false);
  // The slot holds its own copy of the tokens and callbacks for later ticks, and `this` as context
  // ends the connection with the service.
  connect(timer_.get(), &AppTimer::timeout, this, [this, refresh] { checkAndRefresh(refresh); });
  timer_->start(kCheckInterval);
  AppLogger::info(QStringLiteral("[Sorvell] 自动刷新已启动"));
}

void SorvellService::cancelTimer() {
  // Raised even when there is no timer, which is how a start still waiting for its first check
  // learns that it was stopped.
  ++generation_;
  if (timer_) timer_->stop();
  timer_.reset();
}

void SorvellService::stopAutoRefresh() {
  cancelTimer();
  AppLogger::info(QStringLiteral("[Sorvell] 自动刷新已停止"));
}

QCoro::Task<void> SorvellService::clearConfig() {
  const auto alive = alive_;
  // A new "sorvell_" preference has to be added to this list, or it survives the clearing.
  for (const char* name : {kSorvellAuthTokenKey, kSorvellExpiredAtKey, kSorvellExpireDurationKey, kSorvellModelListKey,
                           kSorvellSelectedModelIdKey, kSorvellPublicKeyKey, kSorvellModelThinkingOverridesKey}) {
    co_await preferences_.remove(key(name));
  }
  if (!*alive) co_return;
  cancelTimer();
  AppLogger::info(QStringLiteral("[Sorvell] 配置已清除"));
}

void SorvellService::_trackTokenRefreshFailure(const QString& message, std::optional<qint64> code) {
  tracking_.track(QStringLiteral("vellomir_sorvell_token_refresh_result"), std::nullopt,
                  Json{{"vellomir_is_success", false}});
  // An expired login is an expected end of a session: the result event above is still sent, but no
  // system exception. Failures that arrive as exceptions bring no code, so their message text
  // decides.
  if (code == 403) return;
  for (const char* expired : {"登录失效", "登录已过期", "登录态失效"}) {
    if (message.contains(QString::fromUtf8(expired))) return;
  }
  tracking_.trackSystemException(QString::fromUtf8(kErrorLevelError), message, QStringLiteral("Sorvell Token刷新失败"));
}

}  // namespace dorvane
