/*
 * Downloads web pictures, decodes them, narrows the wide ones and keeps them in memory under
 * running numbers. request() starts a download, whose finished handler passes the bytes to
 * finish(); that fills images_ and shown_, then emits arrived(). An address is in fetching_ while
 * under way and in shown_ after success; after a failure it is in neither, so it can be requested
 * again.
 */
#include "markdown/markdown_web_pictures.h"

#include <algorithm>
#include <mutex>

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace dorvane {

MarkdownWebPictures& MarkdownWebPictures::shared() {
  static auto* pictures = new MarkdownWebPictures;  // lives as long as the process; never reached after it
  return *pictures;
}

MarkdownWebPictures::MarkdownWebPictures(QObject* parent) : QObject(parent) {}

bool MarkdownWebPictures::request(const QString& address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https")) return false;
  if (shown_.contains(address) || fetching_.contains(address)) return true;
  if (network_ == nullptr) network_ = new QNetworkAccessManager(this);
  fetching_.insert(address);
  QNetworkReply* reply = network_->get(QNetworkRequest(url));
  // Stops reading a picture that announces or grows beyond the limit.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // The total is -1 while the length is unknown, so the bytes received are checked too; abort()
    // leads to the finished handler with an error.
    if (received > kMaxBytes || total > kMaxBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
    reply->deleteLater();
    fetching_.remove(address);
    if (reply->error() != QNetworkReply::NoError) {
      qWarning().noquote() << "[Markdown] Web picture not loaded:" << reply->errorString();
      return;
    }
    finish(address, reply->readAll());
  });
  return true;
}

void MarkdownWebPictures::finish(const QString& address, const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) {
    qWarning().noquote() << "[Markdown] Web picture not readable:" << reader.errorString();
    return;
  }
  QSize size = image.size();
  // 1120x300 becomes 560x150; 2000x1 would round down to height 0, so the height is held at 1.
  if (size.width() > kMaxShownWidth) size = QSize(kMaxShownWidth, std::max(1, size.height() * kMaxShownWidth / size.width()));
  const int number = next_number_++;
  {
    // Guards images_ against image() calls from other threads; shown_ is used without this lock.
    std::lock_guard<std::mutex> lock(images_mutex_);
    images_.insert(number, image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  // Entered after the image is stored, so the number in the address already resolves.
  shown_.insert(address, MarkdownShownPicture{
                             QStringLiteral("image://%1/%2").arg(QLatin1String(kProviderName)).arg(number),
                             size});
  emit arrived(address);
}

QImage MarkdownWebPictures::image(int number) const {
  std::lock_guard<std::mutex> lock(images_mutex_);
  return images_.value(number);
}

}  // namespace dorvane
