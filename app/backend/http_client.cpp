#include "backend/http_client.h"

#include <utility>

#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "common/byte_size_text.h"
#include "common/completion.h"
#include "common/receive_progress.h"

namespace dorvane {
namespace {

QString timeoutMessage(HttpCallError::Kind kind, const HttpLimits& limits) {
  switch (kind) {
    case HttpCallError::Kind::connectionTimeout:
      return QStringLiteral("连接超时（%1 秒，connection timeout）").arg(limits.connect.count() / 1000.0);
    case HttpCallError::Kind::sendTimeout:
      return QStringLiteral("发送超时（%1 秒，send timeout）").arg(limits.send.count() / 1000.0);
    case HttpCallError::Kind::receiveTimeout:
      return QStringLiteral("接收超时（%1 秒，receive timeout）").arg(limits.receive.count() / 1000.0);
    case HttpCallError::Kind::tooLarge:
      return QStringLiteral("回应内容超过 %1 的上限（response too large）").arg(megabytesText(limits.maxBodyBytes));
    default:
      return QStringLiteral("请求已取消");
  }
}

std::unique_ptr<QNetworkAccessManager> makeManager() {
  auto manager = std::make_unique<QNetworkAccessManager>();
  // Time limits are ours (on the application's clock), not the manager's real-time ones.
  manager->setTransferTimeout(0);
  return manager;
}

}  // namespace

// Named, not anonymous: the exchange's coroutine frame holds a pointer to it.
namespace http_client_detail {

// Watches one reply: moves through the connect, send and receive limits as the exchange progresses, aborts it
// when a limit passes, and settles `finished` once the reply has ended (or has gone away).
class ExchangeWatch : public QObject {
 public:
  ExchangeWatch(QNetworkReply* reply, Clock& clock, const HttpLimits& limits, Completion<void> finished)
      : QObject(reply), reply_(reply), limits_(limits), finished_(std::move(finished)), timer_(clock.createTimer()) {
    timer_->setSingleShot(true);
    connect(timer_.get(), &AppTimer::timeout, this, &ExchangeWatch::limitPassed);
    connect(reply, &QNetworkReply::uploadProgress, this, &ExchangeWatch::uploaded);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ExchangeWatch::headersArrived);
    // readyRead, not downloadProgress: Qt holds progress reports back for a while, and the body stays in the
    // reply until it ends, so what it holds is what arrived.
    connect(reply, &QNetworkReply::readyRead, this, [this] { bodyArrived(reply_->bytesAvailable()); });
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
  void headersArrived() {
    const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    answerArrived(progress_.headers(declared.isValid() ? declared.toLongLong() : -1));
  }
  void bodyArrived(qint64 received) { answerArrived(progress_.received(received)); }
  void answerArrived(ReceiveProgress::Step step) {
    if (phase_ != Phase::receiving) enter(Phase::receiving);
    switch (step) {
      case ReceiveProgress::Step::waiting:
        break;
      case ReceiveProgress::Step::progress:
        enter(Phase::receiving);
        break;
      case ReceiveProgress::Step::tooLarge:
        refuseSize();
        break;
    }
  }
  void refuseSize() {
    if (timedOut_) return;
    timedOut_ = HttpCallError::Kind::tooLarge;
    timer_->stop();
    reply_->abort();
  }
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
  ReceiveProgress progress_{limits_.progressBytes, limits_.maxBodyBytes};
  // Why the watch ended the exchange: a limit that passed or the size cap.
  std::optional<HttpCallError::Kind> timedOut_;
};

}  // namespace http_client_detail

HttpClient::HttpClient(Clock& clock, HttpLimits limits) : clock_(clock), limits_(limits), manager_(makeManager()) {}

HttpClient::~HttpClient() = default;

void HttpClient::endExchanges() {
  // The manager takes its replies with it; a caller resumed meanwhile that sends again finds the new one.
  const std::unique_ptr<QNetworkAccessManager> ended = std::exchange(manager_, makeManager());
}

QCoro::Task<HttpIncoming> HttpClient::send(HttpOutgoing outgoing, HttpCallError::RequestInfo request) {
  QNetworkRequest networkRequest(outgoing.url);
  for (const auto& [name, value] : outgoing.headers) networkRequest.setRawHeader(name, value);
  QNetworkReply* reply = outgoing.multipart
                             ? manager_->sendCustomRequest(networkRequest, outgoing.method.toLatin1(),
                                                           outgoing.multipart.get())
                             : manager_->sendCustomRequest(networkRequest, outgoing.method.toLatin1(), outgoing.body);
  QPointer<QNetworkReply> guard(reply);
  Completion<void> finished;
  auto* watch = new http_client_detail::ExchangeWatch(reply, clock_, limits_, finished);
  QPointer<http_client_detail::ExchangeWatch> watchGuard(watch);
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
  if (ReceiveProgress(0, limits_.maxBodyBytes).tooLarge(incoming.body.size())) {
    throw HttpCallError(HttpCallError::Kind::tooLarge, timeoutMessage(HttpCallError::Kind::tooLarge, limits_), request);
  }
  co_return incoming;
}

}  // namespace dorvane
