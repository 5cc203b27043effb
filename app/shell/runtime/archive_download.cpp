#include "shell/runtime/archive_download.h"

#include <memory>
#include <vector>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

// Named, not anonymous: the downloading coroutine's frame holds the transfer.
namespace archive_download_detail {

// One transfer: the reply's data goes to the file as it comes; the first failure ends it.
class ArchiveTransfer : public QObject {
 public:
  ArchiveTransfer(QNetworkReply* reply, QFile& file, DownloadProgress progress, Clock& clock,
                  std::chrono::milliseconds stallLimit)
      : reply_(reply), file_(file), progress_(std::move(progress)), stallLimit_(stallLimit), stall_(clock.createTimer()) {
    stall_->setSingleShot(true);
    connect(stall_.get(), &AppTimer::timeout, this, [this] {
      fail(QStringLiteral("No data received for %1 s").arg(stallLimit_.count() / 1000.0));
    });
    connect(reply, &QIODevice::readyRead, this, &ArchiveTransfer::take);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
      if (progress_) progress_(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &ArchiveTransfer::finish);
    stall_->start(stallLimit_);
  }

  ~ArchiveTransfer() override {
    if (cancellation_) cancellation_->remove(cancellationId_);
  }

  void cancelWith(DownloadCancellation* cancellation) {
    if (!cancellation) return;
    cancellation_ = cancellation;
    cancellationId_ = cancellation->add([this] { cancel(); });
  }

  Completion<void> done;

 private:
  void take() {
    if (failed_) return;
    stall_->start(stallLimit_);
    const QByteArray data = reply_->readAll();
    if (file_.write(data) != data.size()) fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
  }

  void finish() {
    if (failed_) return;
    stall_->stop();
    take();
    if (failed_) return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
      return fail(QStringLiteral("HTTP %1 from %2").arg(status.toInt()).arg(reply_->url().toString()));
    }
    if (reply_->error() != QNetworkReply::NoError) return fail(reply_->errorString());
    if (!file_.flush()) return fail(QStringLiteral("Cannot write %1: %2").arg(file_.fileName(), file_.errorString()));
    settleLater([done = done]() mutable { done.resolve(); });
  }

  void fail(const QString& message) {
    if (!stop()) return;
    settleLater([done = done, message]() mutable {
      done.fail(std::make_exception_ptr(DownloadError(message.toStdString())));
    });
  }

  // Settles now, also over an outcome already on its way through the event loop (which may never turn again).
  // Not from a signal of the reply: the waiter is resumed here, and its frame (with this transfer) may end
  // before fail() returns, so nothing of this object is touched after it.
  void cancel() {
    stop();
    Completion<void> settle = done;
    settle.fail(std::make_exception_ptr(DownloadError("The download was cancelled")));
  }

  // False when the transfer had ended already.
  bool stop() {
    if (failed_) return false;
    failed_ = true;
    stall_->stop();
    disconnect(reply_, nullptr, this, nullptr);
    reply_->abort();
    return true;
  }

  QNetworkReply* reply_;
  QFile& file_;
  DownloadProgress progress_;
  std::chrono::milliseconds stallLimit_;
  std::unique_ptr<AppTimer> stall_;
  bool failed_ = false;
  DownloadCancellation* cancellation_ = nullptr;
  int cancellationId_ = 0;
};

}  // namespace archive_download_detail

void DownloadCancellation::cancelAll() {
  // An ended download removes itself, and a resumed waiter may start or end others: work from the ids.
  std::vector<int> ids;
  for (const auto& [id, cancel] : cancels_) ids.push_back(id);
  for (const int id : ids) {
    const auto found = cancels_.find(id);
    if (found == cancels_.end()) continue;
    const std::function<void()> cancel = found->second;
    cancel();
  }
}

int DownloadCancellation::add(std::function<void()> cancel) {
  const int id = ++nextId_;
  cancels_.emplace(id, std::move(cancel));
  return id;
}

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
  archive_download_detail::ArchiveTransfer transfer(reply.get(), file, std::move(progress),
                                                    options.clock ? *options.clock : systemClock(), options.stallLimit);
  transfer.cancelWith(options.cancellation);
  const Completion<void> done = transfer.done;
  co_await done;
}

}  // namespace dorvane
