/*
 * Fetches the expert list, reports that an expert was summoned, and downloads role files as text.
 * A role file's address decides its path: web addresses are fetched directly, and anything else is
 * sent as a storage key to the backend's proxy. List and download calls check the service lifetime
 * before starting and wait under it, whereas the summon report gives up silently. Role files from
 * either path share the same limits and the same check for an empty body.
 */
#include "account/experts/expert_api.h"

#include <chrono>

#include <QUrl>

#include "backend/app_logger.h"
#include "backend/http_client.h"
#include "backend/json_text.h"
#include "backend/preferences.h"
#include "backend/request.h"
#include "common/download_client.h"
#include "common/receive_progress.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

// A role file may be large and the storage proxy slow.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kReceiveLimit{120};

// The body as text: UTF-8, invalid bytes replaced; an empty one is a failure of its own.
QString roleText(const QByteArray& body) {
  if (body.isEmpty()) throw ExpertRoleFileError(u"角色文件内容为空"_s);
  return QString::fromUtf8(body);
}

// Path and body are taken by value so the coroutine owns them while it waits. The request is a
// plain pointer and must outlive the post.
QCoro::Task<void> postIgnoringFailure(Request* request, QString path, Json body) {
  try {
    auto posting = request->post(std::move(path), std::move(body));
    co_await posting;
  } catch (...) {
    // The backend's use count is not worth a message.
  }
}

}  // namespace

// Both clients get the same time and size limits, so a role file is bounded alike on either path.
// Only the proxy client has a send limit, as it posts a body.
ExpertApi::ExpertApi(Request& request, Preferences& preferences, Clock& clock, ServiceLifetime::Token services)
    : request_(request),
      preferences_(preferences),
      clock_(clock),
      services_(std::move(services)),
      addressClient_(std::make_unique<DownloadClient>(
          clock, DownloadLimits{.connect = kConnectLimit, .receive = kReceiveLimit, .maxBytes = kMaxRoleFileBytes})),
      proxyClient_(std::make_unique<HttpClient>(clock, HttpLimits{.connect = kConnectLimit,
                                                                  .send = kConnectLimit,
                                                                  .receive = kReceiveLimit,
                                                                  .progressBytes = kDownloadProgressBytes,
                                                                  .maxBodyBytes = kMaxRoleFileBytes})) {}

// Defined here, where both client types are complete, which their unique_ptr members need for
// deletion.
ExpertApi::~ExpertApi() = default;

// A failed reply surfaces as an error from successData, but a successful one whose data is not an
// array gives an empty list. Entries that Expert::tryParse refuses are skipped one by one, so a
// bad record does not cost the others.
QCoro::Task<QList<Expert>> ExpertApi::fetchExpertList() {
  services_.throwIfGoing();
  auto posting = request_.post(QString::fromLatin1(kListPath), Json::object());
  const Json reply = co_await whileServing(services_, std::move(posting));
  // The reply stays in a named variable because data may refer into it.
  const Json& data = Request::successData(reply, u"请求失败"_s);
  QList<Expert> experts;
  if (!data.is_array()) co_return experts;
  for (const Json& entry : data) {
    if (std::optional<Expert> expert = Expert::tryParse(entry)) experts.append(std::move(*expert));
  }
  co_return experts;
}

// Best effort: a blank id or services already going end it without an error, and a failed post is
// swallowed.
QCoro::Task<void> ExpertApi::summon(QString expertId) {
  const QString id = expertId.trimmed();
  if (id.isEmpty() || services_.going()) co_return;
  Json body = Json::object();
  body["expertId"] = utf8(id);
  auto posting = postIgnoringFailure(&request_, QString::fromLatin1(kSummonPath), std::move(body));
  co_await posting;
}

QCoro::Task<QString> ExpertApi::downloadRoleMarkdown(QString address) {
  services_.throwIfGoing();
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) throw ExpertRoleFileError(u"角色文件地址为空"_s);
  const QString lower = trimmed.toLower();
  const bool plainHttp = lower.startsWith(u"http://"_s);
  if (plainHttp || lower.startsWith(u"https://"_s)) {
    // A production build fetches nothing in the clear: the text becomes the agent's instructions.
    if (plainHttp && request_.env().isProd()) throw ExpertRoleFileError(u"角色文件地址不安全"_s);
    AppLogger::info(u"[Expert] 角色文件按 URL 直连下载: "_s + trimmed);
    auto downloading = _downloadFromUrl(trimmed);
    co_return co_await downloading;
  }
  AppLogger::info(u"[Expert] 角色文件按 S3 key 走后端代理下载: "_s + trimmed);
  auto downloading = _downloadFromS3Key(trimmed);
  co_return co_await downloading;
}

QCoro::Task<QString> ExpertApi::_downloadFromUrl(QString address) {
  services_.throwIfGoing();
  // Strict parsing makes a malformed address an invalid URL instead of letting QUrl repair it into
  // a different one.
  auto getting = addressClient_->get(QUrl(address, QUrl::StrictMode));
  const QByteArray body = co_await whileServing(services_, std::move(getting));
  const QString text = roleText(body);
  AppLogger::info(u"[Expert] 角色文件下载成功(URL)，长度: "_s + QString::number(text.size()));
  co_return text;
}

QCoro::Task<QString> ExpertApi::_downloadFromS3Key(QString key) {
  services_.throwIfGoing();
  // Read from the preferences at each download, so a changed login takes effect at once. Both
  // parts are needed: type "Bearer" and token "abc" give "Bearer abc", and if either is empty no
  // Authorization header is sent.
  const QString tokenType = preferences_.getString(u"token_type"_s).value_or(QString());
  const QString token = preferences_.getString(u"token"_s).value_or(QString());
  const QString authorization = !tokenType.isEmpty() && !token.isEmpty() ? tokenType + u' ' + token : QString();

  Json body = Json::object();
  body["key"] = utf8(key);
  HttpOutgoing outgoing;
  outgoing.method = u"POST"_s;
  outgoing.url = request_.urlOf(QString::fromLatin1(kStorageDownloadPath));
  // Only these headers: the proxy is not called like the backend's other paths.
  outgoing.headers.emplace_back("Content-Type", "application/json");
  outgoing.headers.emplace_back("X-Client-Type", "desktop");
  if (!authorization.isEmpty()) outgoing.headers.emplace_back("Authorization", authorization.toUtf8());
  outgoing.body = dumpJson(request_.bodyAesEncrypt(std::move(body), request_.env().isProd()));

  // Copies the URL into the error details before outgoing is moved into the send below; swapping
  // the two lines would leave the details reading a moved-from object.
  const HttpCallError::RequestInfo info{u"POST"_s, QString::fromLatin1(kStorageDownloadPath), outgoing.url};
  auto sending = proxyClient_->send(std::move(outgoing), info);
  const HttpIncoming incoming = co_await whileServing(services_, std::move(sending));
  // Statuses 200 to 399 pass, so a 3xx reply that reaches this point counts as an answer, and an
  // empty body then fails in roleText. Others throw with the status and the body as a JSON string,
  // not parsed.
  if (incoming.status < 200 || incoming.status > 399) {
    throw HttpCallError(HttpCallError::Kind::badResponse, u"HTTP %1"_s.arg(incoming.status), info,
                        HttpCallError::Answer{incoming.status, Json(QString::fromUtf8(incoming.body).toStdString())});
  }
  const QString text = roleText(incoming.body);
  AppLogger::info(u"[Expert] 角色文件下载成功(S3代理)，长度: "_s + QString::number(text.size()));
  co_return text;
}

}  // namespace dorvane
