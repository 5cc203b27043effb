#include "backend/http_client.h"

#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "common/completion.h"

namespace dorvane {
namespace {

// Watches one reply: moves through the connect, send and receive limits as the exchange progresses, aborts it
// when a limit passes, and settles `finished` once the reply has ended (or has gone away).
class ExchangeWatch : public QObject {
 public:
  ExchangeWatch(QNetworkReply* reply, Clock& clock, const HttpLimits& limits, Completion<void> finished)
      : QObject(reply), reply_(reply), limits_(limits), finished_(std::move(finished)), timer_(clock.createTimer()) {
    timer_->setSingleShot(true);
    connect(timer_.get(), &AppTimer::timeout, this, &ExchangeWatch::limitPassed);
    connect(reply, &QNetworkReply::uploadProgress, this, &ExchangeWatch::uploaded);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ExchangeWatch::received);
    connect(reply, &QNetworkReply::downloadProgress, this, &ExchangeWatch::received);
    connect(reply, &QNetworkReply::finished, this, [this] {
      timer_->stop();
      finished_.resolve();
    });
    enter(Phase::connecting);
  }
  ~ExchangeWatch() override {
    // The reply went away without finishing (its manager was destroyed): the waiting call must still end.
    if (!finished_.isSettled()) {
      timedOut_ = HttpCallError::Kind::cancel;
      finished_.resolve();
    }
  }

  std::optional<HttpCallError::Kind> timedOut() const { return timedOut_; }

 private:
  enum class Phase { connecting, sending, receiving };

  void enter(Phase phase) {
    phase_ = phase;
    switch (phase) {
      case Phase::connecting:
        timer_->start(limits_.connect);
        break;
      case Phase::sending:
        timer_->start(limits_.send);
        break;
      case Phase::receiving:
        timer_->start(limits_.receive);
        break;
    }
  }
  void uploaded(qint64 sent, qint64 total) {
    if (phase_ == Phase::receiving) return;
    if (total > 0 && sent >= total) {
      enter(Phase::receiving);
    } else if (sent > 0) {
      enter(Phase::sending);
    }
  }
  void received() { enter(Phase::receiving); }
  void limitPassed() {
    switch (phase_) {
      case Phase::connecting:
        timedOut_ = HttpCallError::Kind::connectionTimeout;
        break;
      case Phase::sending:
        timedOut_ = HttpCallError::Kind::sendTimeout;
        break;
      case Phase::receiving:
        timedOut_ = HttpCallError::Kind::receiveTimeout;
        break;
    }
    reply_->abort();
  }

  QNetworkReply* reply_;
  HttpLimits limits_;
  Completion<void> finished_;
  std::unique_ptr<AppTimer> timer_;
  Phase phase_ = Phase::connecting;
  std::optional<HttpCallError::Kind> timedOut_;
};

QString timeoutMessage(HttpCallError::Kind kind, const HttpLimits& limits) {
  switch (kind) {
    case HttpCallError::Kind::connectionTimeout:
      return QStringLiteral("连接超时（%1 秒，connection timeout）").arg(limits.connect.count() / 1000.0);
    case HttpCallError::Kind::sendTimeout:
      return QStringLiteral("发送超时（%1 秒，send timeout）").arg(limits.send.count() / 1000.0);
    case HttpCallError::Kind::receiveTimeout:
      return QStringLiteral("接收超时（%1 秒，receive timeout）").arg(limits.receive.count() / 1000.0);
    default:
      return QStringLiteral("请求已取消");
  }
}

}  // namespace

HttpClient::HttpClient(Clock& clock, HttpLimits limits)
    : clock_(clock), limits_(limits), manager_(std::make_unique<QNetworkAccessManager>()) {
  // Time limits are ours (on the application's clock), not the manager's real-time ones.
  manager_->setTransferTimeout(0);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpIncoming> HttpClient::send(HttpOutgoing outgoing, HttpCallError::RequestInfo request) {
  QNetworkRequest networkRequest(outgoing.url);
  for (const auto& [name, value] : outgoing.headers) networkRequest.setRawHeader(name, value);
  QNetworkReply* reply = outgoing.multipart
                             ? manager_->sendCustomRequest(networkRequest, outgoing.method.toLatin1(),
                                                           outgoing.multipart.get())
                             : manager_->sendCustomRequest(networkRequest, outgoing.method.toLatin1(), outgoing.body);
  QPointer<QNetworkReply> guard(reply);
  Completion<void> finished;
  auto* watch = new ExchangeWatch(reply, clock_, limits_, finished);
  QPointer<ExchangeWatch> watchGuard(watch);
  co_await finished;

  if (!guard) throw HttpCallError(HttpCallError::Kind::cancel, timeoutMessage(HttpCallError::Kind::cancel, limits_), request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) { r->deleteLater(); });
  if (watchGuard && watchGuard->timedOut()) {
    const HttpCallError::Kind kind = *watchGuard->timedOut();
    throw HttpCallError(kind, timeoutMessage(kind, limits_), request);
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    const auto kind = reply->error() == QNetworkReply::OperationCanceledError ? HttpCallError::Kind::cancel
                                                                             : HttpCallError::Kind::connectionError;
    // The text names the network, so that the failure-reason rules of the pages read it as one.
    const QString message = kind == HttpCallError::Kind::connectionError
                                ? QStringLiteral("网络连接失败（network connection error）：") + reply->errorString()
                                : reply->errorString();
    throw HttpCallError(kind, message, request);
  }
  HttpIncoming incoming;
  incoming.status = status.toInt();
  incoming.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  incoming.body = reply->readAll();
  co_return incoming;
}

}  // namespace dorvane
