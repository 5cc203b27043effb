#include "common/download_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>

#include "common/clock.h"
#include "common/byte_size_text.h"
#include "common/completion.h"
#include "common/receive_progress.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

// What an answer whose body goes to a file may hold before it is read: the transfer waits for room beyond it.
constexpr qint64 kFileReadBufferBytes = 256 * 1024;
// One move of a body from its answer to its file.
constexpr qint64 kFilePieceBytes = 64 * 1024;

bool isLoopbackDownloadHost(const QString& host) {
  if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

QString limitSeconds(std::chrono::milliseconds limit) { return QString::number(limit.count() / 1000.0); }

DownloadClientError tooLargeError(qint64 maxBytes) {
  return DownloadClientError(DownloadClientError::Kind::tooLarge,
                             u"下载失败：内容超过 %1 的上限（too large）"_s.arg(megabytesText(maxBytes)));
}

DownloadClientError fileError(const QString& reason) {
  return DownloadClientError(DownloadClientError::Kind::file, u"下载失败：无法写入文件（file error）："_s + reason);
}

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect the client follows: its body is not the download's.
bool isFollowedRedirect(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() && isFollowedRedirect(status.toInt()) &&
         !reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().isEmpty();
}

}  // namespace

// Named, not anonymous: the download's coroutine frame holds a pointer to it.
namespace download_client_detail {

// The file a body goes to as it arrives; lives in the downloading coroutine's frame.
struct BodySink {
  QFile file;
  qint64 written = 0;
  // Why the last write failed.
  QString error;

  // Moves what `reply` holds to the file; false when a write fails.
  bool take(QNetworkReply& reply) {
    char piece[kFilePieceBytes];
    for (;;) {
      const qint64 count = reply.read(piece, sizeof piece);
      if (count <= 0) return true;
      if (file.write(piece, count) != count) {
        error = file.errorString();
        return false;
      }
      written += count;
    }
  }
};

// Watches one reply: the connect limit until the request has gone out, then the receive window, started again
// only by real progress, and the size cap; settles `finished` once the reply has ended (or gone away).
class DownloadWatch : public QObject {
 public:
  DownloadWatch(QNetworkReply* reply, Clock& clock, const DownloadLimits& limits, BodySink* sink,
                Completion<void> finished)
      : QObject(reply),
        reply_(reply),
        limits_(limits),
        sink_(sink),
        finished_(std::move(finished)),
        timer_(clock.createTimer()) {
    timer_->setSingleShot(true);
    connect(timer_.get(), &AppTimer::timeout, this, &DownloadWatch::limitPassed);
    connect(reply, &QNetworkReply::requestSent, this, &DownloadWatch::requestSent);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownloadWatch::headersArrived);
    // readyRead, not downloadProgress: Qt holds progress reports back for a while. Without a sink the body stays
    // in the reply until it ends, so what it holds is what arrived.
    connect(reply, &QNetworkReply::readyRead, this, &DownloadWatch::bodyArrived);
    // The waiting download goes on from the event loop, never inside the reply's own signal: it may end the
    // client, and with it the reply, at once.
    connect(reply, &QNetworkReply::finished, this, [this] {
      timer_->stop();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [finished = finished_]() mutable {
            if (!finished.isSettled()) finished.resolve();
          },
          Qt::QueuedConnection);
    });
    timer_->start(limits_.connect);
  }
  ~DownloadWatch() override {
    // The reply went away without finishing (its manager was destroyed): the waiting call must still end.
    if (!finished_.isSettled()) {
      failure_ = DownloadClientError(DownloadClientError::Kind::cancelled, u"下载已取消"_s);
      finished_.resolve();
    }
  }

  const std::optional<DownloadClientError>& failure() const { return failure_; }

 private:
  void requestSent() {
    if (!connecting_) return;
    connecting_ = false;
    timer_->start(limits_.receive);
  }
  void headersArrived() {
    const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    answerArrived(progress_.headers(declared.isValid() ? declared.toLongLong() : -1));
  }
  void bodyArrived() {
    const bool toSink = sink_ != nullptr && !isFollowedRedirect(*reply_);
    // Judged before anything is written, so that the file never passes the cap.
    answerArrived(progress_.received((toSink ? sink_->written : 0) + reply_->bytesAvailable()));
    if (!toSink || failure_) return;
    if (!sink_->take(*reply_)) {
      failure_ = fileError(sink_->error);
      timer_->stop();
      reply_->abort();
    }
  }
  void answerArrived(ReceiveProgress::Step step) {
    requestSent();
    if (failure_) return;
    switch (step) {
      case ReceiveProgress::Step::waiting:
        break;
      case ReceiveProgress::Step::progress:
        timer_->start(limits_.receive);
        break;
      case ReceiveProgress::Step::tooLarge:
        refuseSize();
        break;
    }
  }
  void refuseSize() {
    if (failure_) return;
    failure_ = tooLargeError(limits_.maxBytes);
    timer_->stop();
    reply_->abort();
  }
  void limitPassed() {
    if (connecting_) {
      failure_ = DownloadClientError(
          DownloadClientError::Kind::connectTimeout,
          u"下载超时：%1 秒内未能建立连接（connection timeout）"_s.arg(limitSeconds(limits_.connect)));
    } else {
      failure_ = DownloadClientError(
          DownloadClientError::Kind::receiveTimeout,
          u"下载超时：%1 秒内几乎未收到数据（receive timeout）"_s.arg(limitSeconds(limits_.receive)));
    }
    reply_->abort();
  }

  QNetworkReply* reply_;
  DownloadLimits limits_;
  BodySink* sink_;
  Completion<void> finished_;
  std::unique_ptr<AppTimer> timer_;
  bool connecting_ = true;
  ReceiveProgress progress_{limits_.progressBytes, limits_.maxBytes};
  std::optional<DownloadClientError> failure_;
};

}  // namespace download_client_detail

bool isAllowedDownloadAddress(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == u"https" || (scheme == u"http" && isLoopbackDownloadHost(url.host()));
}

bool isAllowedDownloadRedirect(const QUrl& from, const QUrl& to) {
  if (!isAllowedDownloadAddress(to)) return false;
  return !(from.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 &&
           to.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0);
}

DownloadClientError::DownloadClientError(Kind kind, QString message, std::optional<int> status)
    : std::runtime_error(message.toStdString()), kind_(kind), message_(std::move(message)), status_(status) {}

DownloadClient::DownloadClient(Clock& clock, DownloadLimits limits)
    : clock_(clock), limits_(limits), manager_(std::make_unique<QNetworkAccessManager>()) {
  // Time limits are ours (on the application's clock), not the manager's real-time ones.
  manager_->setTransferTimeout(0);
}

DownloadClient::~DownloadClient() = default;

struct DownloadClient::Answer {
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply;
};

QCoro::Task<DownloadClient::Answer> DownloadClient::fetch(QUrl url, download_client_detail::BodySink* sink) {
  if (!isAllowedDownloadAddress(url)) {
    throw DownloadClientError(
        DownloadClientError::Kind::refusedAddress,
        u"下载失败：下载地址不安全（仅允许 https 或本机 http）："_s + url.toString(QUrl::RemoveUserInfo));
  }
  // Redirects are followed here, each checked before its request goes out (Qt's own checked following loses its
  // way after the second redirect).
  for (int redirects = 0;; ++redirects) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    if (sink != nullptr) reply->setReadBufferSize(kFileReadBufferBytes);
    QPointer<QNetworkReply> guard(reply);
    Completion<void> finished;
    auto* watch = new download_client_detail::DownloadWatch(reply, clock_, limits_, sink, finished);
    QPointer<download_client_detail::DownloadWatch> watchGuard(watch);
    co_await finished;

    if (!guard) throw DownloadClientError(DownloadClientError::Kind::cancelled, u"下载已取消"_s);
    Answer answer{{reply, [](QNetworkReply* r) { r->deleteLater(); }}};
    if (watchGuard && watchGuard->failure()) throw *watchGuard->failure();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      throw DownloadClientError(DownloadClientError::Kind::connection,
                                u"下载失败：网络连接错误（network connection error）："_s + reply->errorString());
    }
    const int code = status.toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (isFollowedRedirect(code) && !location.isEmpty()) {
      const QUrl target = url.resolved(location);
      if (redirects >= limits_.maxRedirects) {
        throw DownloadClientError(
            DownloadClientError::Kind::tooManyRedirects,
            u"下载失败：重定向次数过多（超过 %1 次，too many redirects）"_s.arg(limits_.maxRedirects));
      }
      if (!isAllowedDownloadRedirect(url, target)) {
        throw DownloadClientError(
            DownloadClientError::Kind::refusedAddress,
            u"下载失败：重定向地址不安全（仅允许 https 或本机 http，且不得从 https 转到 http）："_s +
                target.toString(QUrl::RemoveUserInfo));
      }
      url = target;
      continue;
    }
    if (code < 200 || code > 399) {
      throw DownloadClientError(DownloadClientError::Kind::badStatus, u"下载失败：HTTP %1 状态异常"_s.arg(code), code);
    }
    co_return answer;
  }
}

QCoro::Task<QByteArray> DownloadClient::get(QUrl url) {
  const Answer answer = co_await fetch(std::move(url), nullptr);
  QByteArray body = answer.reply->readAll();
  // A body the transfer grew beyond its progress reports (a decoded one) is held to the same cap.
  if (body.size() > limits_.maxBytes) throw tooLargeError(limits_.maxBytes);
  co_return body;
}

QCoro::Task<DownloadedFile> DownloadClient::getToFile(QUrl url) {
  auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + u"/dorvane-download-XXXXXX"_s);
  if (!folder->isValid()) throw fileError(folder->errorString());
  const QString path = folder->filePath(u"download"_s);
  download_client_detail::BodySink sink;
  const int descriptor = ::open(QFile::encodeName(path).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0 || !sink.file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    if (descriptor >= 0) ::close(descriptor);
    throw fileError(path);
  }
  const Answer answer = co_await fetch(std::move(url), &sink);
  // The rest, which came with the end of the answer.
  if (sink.written + answer.reply->bytesAvailable() > limits_.maxBytes) throw tooLargeError(limits_.maxBytes);
  if (!sink.take(*answer.reply)) throw fileError(sink.error);
  if (!sink.file.flush()) throw fileError(sink.file.errorString());
  sink.file.close();
  co_return DownloadedFile(std::move(folder), path, sink.written);
}

}  // namespace dorvane
