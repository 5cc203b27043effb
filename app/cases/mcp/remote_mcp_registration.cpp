/*
 * Registers the remote MCP services with the engine, each under a URL whose query carries the
 * user, client, platform and device. A run collects the services not yet registered, resolves the
 * device id once and then takes them one after another, each with several tries and growing waits.
 * Names that succeeded are remembered until reset(), so a later run takes up only the rest. These
 * are coroutines on an object that may be destroyed while they wait, so each looks at a QPointer
 * to itself after a wait before it touches a member again.
 */
#include "cases/mcp/remote_mcp_registration.h"

#include <QPointer>

#include "backend/app_logger.h"
#include "backend/credential_store.h"
#include "backend/preferences.h"
#include "backend/tracking_device_id.h"
#include "backend/tracking_service.h"
#include "common/clock_delay.h"
#include "common/error_text.h"
#include "common/platform_values.h"
#include "engine_client/configuration_records.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

constexpr char kRemoteMcpChannel[] = "CLIENT_OFFICIAL";
constexpr std::chrono::milliseconds kRemoteMcpFirstRetryWait{2000};

// The bytes that JavaScript's encodeURIComponent leaves as they are. Bytes of 0x80 and above are
// not among them, so text beyond ASCII is escaped in full.
bool isUnreservedQueryByte(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  switch (byte) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works on UTF-8 bytes and writes a space as a plus sign, as forms do. "a b&中" becomes
// "a+b%26%E4%B8%AD", and a plus sign in the text becomes %2B, so the two stay distinct.
QString encodeRemoteMcpQueryComponent(const QString& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const QByteArray bytes = text.toUtf8();
  QString encoded;
  // Room for the longest case, in which every byte turns into three characters.
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // char may be signed; without the cast 0xE4 would be negative and its shifted value no valid
    // index into kHex. As unsigned it gives 0xE and 0x4, hence "E4".
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreservedQueryByte(byte)) {
      encoded.append(QLatin1Char(c));
    } else if (byte == ' ') {
      encoded.append(u'+');
    } else {
      encoded.append(u'%');
      encoded.append(QLatin1Char(kHex[byte >> 4]));
      encoded.append(QLatin1Char(kHex[byte & 0x0F]));
    }
  }
  return encoded;
}

QString remoteMcpServiceQuery(const QString& userId, const QString& clientVersion, const QString& deviceId) {
  QStringList parameters;
  const auto add = [&parameters](const char* key, const QString& value) {
    parameters.append(QLatin1String(key) + u'=' + encodeRemoteMcpQueryComponent(value));
  };
  // An empty user id leaves the parameter out altogether, while the others are sent even with an
  // empty value.
  if (!userId.isEmpty()) add("userId", userId);
  add("clientVersion", clientVersion);
  add("platform", QString::fromLatin1(kWirePlatform));
  add("deviceId", deviceId);
  add("channel", QString::fromLatin1(kRemoteMcpChannel));
  return parameters.join(u'&');
}

QString remoteMcpApiBase(const QString& apiBaseUrl) {
  QString base = apiBaseUrl.trimmed();
  // Takes off one slash at most, since the path appended to the base begins with its own.
  if (base.endsWith(u'/')) base.chop(1);
  return base;
}

RemoteMcpRegistration::RemoteMcpRegistration(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Only the names are forgotten; a run in progress keeps its list of services and goes on.
void RemoteMcpRegistration::reset() { registered_.clear(); }

// A call during a run returns at once and does not wait for it. The client is held by reference
// across all the waits and so must outlive the run, while the user id is copied into the
// coroutine.
QCoro::Task<void> RemoteMcpRegistration::run(EngineClient& client, QString userId) {
  if (running_) co_return;
  const QString token = services_.preferences.getString(QString::fromLatin1(kLoginTokenKey)).value_or(QString());
  if (token.isEmpty()) {
    AppLogger::warning(QStringLiteral("[MCP] 跳过远程 MCP 注册：未登录或缺少 token"));
    co_return;
  }
  std::vector<RemoteMcpServiceEntry> pending;
  for (const RemoteMcpServiceEntry& service : kRemoteMcpServices) {
    if (!registered_.contains(QString::fromLatin1(service.name))) pending.push_back(service);
  }
  if (pending.empty()) co_return;

  QPointer<RemoteMcpRegistration> alive(this);
  // Set before the first wait, so a second call cannot slip in between the check above and this
  // line.
  running_ = true;
  // However the run ends (an error passes on), it is no longer in progress.
  try {
    co_await registerPending(client, std::move(userId), token, std::move(pending));
  } catch (...) {
    if (alive) running_ = false;
    throw;
  }
  if (alive) running_ = false;
}

QCoro::Task<void> RemoteMcpRegistration::registerPending(EngineClient& client, QString userId, QString token,
                                                         std::vector<RemoteMcpServiceEntry> pending) {
  QPointer<RemoteMcpRegistration> alive(this);
  // Resolved once for the whole run, so all services get the same query.
  const QString deviceId = co_await services_.deviceId.resolve();
  if (!alive) co_return;
  const QString base = remoteMcpApiBase(services_.apiBaseUrl) + QStringLiteral("/vellomir/mcp/");
  const QString query = remoteMcpServiceQuery(userId, services_.clientVersion, deviceId);
  for (const RemoteMcpServiceEntry& service : pending) {
    const QString url = base + QString::fromLatin1(service.name) + u'?' + query;
    const bool done = co_await registerOne(client, service, url, token);
    // Checked before the result is used: registerOne also returns false when this object is gone,
    // and that must not be reported as a failed registration through services_.
    if (!alive) co_return;
    // A service that fails is reported below, and the loop goes on with the next.
    if (done) continue;
    services_.tracking.trackSystemException(QString(kErrorLevelError),
                                            QStringLiteral("远程 MCP 服务 %1 注册失败（已重试 %2 次）")
                                                .arg(QString::fromLatin1(service.name))
                                                .arg(kRemoteMcpTries),
                                            QStringLiteral("MCP服务注册失败"));
  }
}

// Tries up to kRemoteMcpTries times, waiting 2 s after the first failure and twice as long after
// each further one: 2, 4, 8 s. Returns true once the engine accepts the service. An exception
// counts as a failed try like a plain false and does not leave this function.
QCoro::Task<bool> RemoteMcpRegistration::registerOne(EngineClient& client, RemoteMcpServiceEntry service, QString url,
                                                     QString token) {
  QPointer<RemoteMcpRegistration> alive(this);
  const QString name = QString::fromLatin1(service.name);
  std::chrono::milliseconds wait = kRemoteMcpFirstRetryWait;
  for (int attempt = 1; attempt <= kRemoteMcpTries; ++attempt) {
    bool registered = false;
    try {
      registered = co_await client.registerMcpService(
          BorvikMcpHttpService(name, url, service.timeoutSeconds, /*deferTools=*/false, token));
    } catch (...) {
      AppLogger::error(QStringLiteral("[MCP] 注册远程服务 %1 异常（第 %2/%3 次）: %4")
                           .arg(name)
                           .arg(attempt)
                           .arg(kRemoteMcpTries)
                           .arg(errorText(std::current_exception())));
    }
    // Stands after the handler, so it covers both ways the call can end; the handler itself uses
    // only locals.
    if (!alive) co_return false;
    if (registered) {
      // Recorded at once and not at the end of the run, so a success is kept even if a later
      // service fails.
      registered_.insert(name);
      AppLogger::info(QStringLiteral("[MCP] 注册远程服务 %1 => 成功（第 %2 次）").arg(name).arg(attempt));
      co_return true;
    }
    AppLogger::warning(
        QStringLiteral("[MCP] 注册远程服务 %1 => 失败（第 %2/%3 次）").arg(name).arg(attempt).arg(kRemoteMcpTries));
    // No wait after the last try, as nothing would follow it.
    if (attempt == kRemoteMcpTries) break;
    co_await delayFor(services_.clock, wait, this);
    if (!alive) co_return false;
    wait *= 2;
  }
  co_return false;
}

}  // namespace dorvane
