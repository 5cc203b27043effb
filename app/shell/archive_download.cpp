/*
 * Streams the body of one HTTP GET into a newly created file. The coroutine owns the file, the
 * network manager, the reply and a Transfer, then simply awaits the Transfer's completion. Data
 * goes from the reply's signals through take() to the file, while finish() or fail() settles the
 * completion and so resumes the coroutine.
 */
#include "shell/archive_download.h"

#include <memory>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {
namespace {

// One transfer: the reply's data goes to the file as it comes; the first failure ends it.
class Transfer : public QObject {
 public:
  Transfer(QNetworkReply* reply, QFile& file, DownloadProgress progress, Clock& clock,
           std::chrono::milliseconds stallLimit)
      : reply_(reply), file_(file), progress_(std::move(progress)), stallLimit_(stallLimit), stall_(clock.createTimer()) {
    stall_->setSingleShot(true);
    connect(stall_.get(), &AppTimer::timeout, this, [this] {
      fail(QStringLiteral("No data received for %1 s").arg(stallLimit_.count() / 1000.0));
    });
    connect(reply, &QIODevice::readyRead, this, &Transfer::take);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
      if (progress_) progress_(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &Transfer::finish);
    stall_->start(stallLimit_);
  }

  Completion<void> done;

 private:
  void take() {
    if (failed_) return;
    // Restarts the countdown with every chunk, so the limit bounds the gap between chunks, not the
    // whole download: at 60 s, a ten-minute transfer passes if data keeps arriving.
    stall_->start(stallLimit_);
    const QByteArray data = reply_->readAll();
    if (file_.write(data) != data.size()) fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
  }

  void finish() {
    if (failed_) return;
    stall_->stop();
    // Picks up bytes still buffered when the reply finishes; this write can fail too, hence the
    // second check of failed_.
    take();
    if (failed_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before the reply's own error, so a 404 reads "HTTP 404 from ..." instead of Qt's
    // text. Without an HTTP status only the reply's error decides.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
      return fail(QStringLiteral("HTTP %1 from %2").arg(status.toInt()).arg(reply_->url().toString()));
    }
    if (reply_->error() != QNetworkReply::NoError) return fail(reply_->errorString());
    if (!file_.flush()) return fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
    // Not resolved in place: the resumed coroutine destroys this object and the reply, whose
    // signal is still being delivered.
    settleLater([done = done]() mutable { done.resolve(); });
  }

  void fail(const QString& message) {
    if (failed_) return;
    failed_ = true;
    stall_->stop();
    // abort() emits finished, so the signals are cut first.
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
    settleLater([done = done, message]() mutable {
      done.fail(std::make_exception_ptr(DownloadError(message.toStdString())));
    });
  }

  QNetworkReply* reply_;
  QFile& file_;
  DownloadProgress progress_;
  std::chrono::milliseconds stallLimit_;
  std::unique_ptr<AppTimer> stall_;
  bool failed_ = false;
};

}  // namespace

QCoro::Task<void> downloadArchive(QUrl url, QString filePath, DownloadProgress progress,
                                  ArchiveDownloadOptions options) {
  QFile file(filePath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    throw DownloadError(QStringLiteral("Cannot create %1: %2").arg(filePath, file.errorString()).toStdString());
  }
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  // Declared after the file and the reply, so it is destroyed before them.
  Transfer transfer(reply.get(), file, std::move(progress), options.clock ? *options.clock : systemClock(),
                    options.stallLimit);
  const Completion<void> done = transfer.done;
  co_await done;
}

}  // namespace dorvane
