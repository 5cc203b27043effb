/*
 * Fetches one installer over the given network manager and hashes the bytes as they are written,
 * so no second read of the file is needed to check it. downloadInstallerFile settles the address
 * and digest before it touches the disk, and has its folder and file ready before it sends the
 * request. While it waits, the reply's signal handlers feed the transfer that the coroutine's
 * frame owns. Once the reply ends, the file is closed, the transfer is judged and the digest is
 * compared, in that order.
 */
#include "backend/installer_download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include "backend/app_log.h"

namespace dorvane {

using namespace Qt::StringLiterals;
namespace {

// Longest file name kept from an address, in UTF-8 bytes (file systems allow 255).
constexpr qsizetype kMaxNameBytes = 200;

// A folder only this user can enter, made for one download.
std::optional<QString> makePrivateFolder() {
  // mkdtemp overwrites the six X in this buffer with the name it chose, so the buffer must be
  // writable and is read back below. The folder is created with mode 0700.
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + u"/dorvane-update-XXXXXX"_s);
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return QFile::decodeName(pattern);
}

// The file goes first because rmdir removes only an empty folder. A file that was never created
// does not stop the folder from going.
void removeFileAndFolder(const QString& path) {
  QFile::remove(path);
  QDir().rmdir(QFileInfo(path).absolutePath());
}

}  // namespace

// Named, not anonymous: the downloading coroutine's frame holds these.
namespace installer_download_detail {

// The file and digest of one transfer; lives in the downloading coroutine's frame.
struct InstallerTransfer {
  QFile file;
  QCryptographicHash hash{QCryptographicHash::Sha256};
  bool writeFailed = false;

  // After the first failed write all further bytes are ignored, so the file's error text stays
  // that of the original failure.
  void append(const QByteArray& bytes) {
    if (writeFailed || bytes.isEmpty()) return;
    hash.addData(bytes);
    writeFailed = file.write(bytes) != bytes.size();
  }
};

// Gives an empty string for success. The write failure is asked first: it makes the reader abort
// the reply, whose own error would then only say that the operation was cancelled. An answer
// without an HTTP status reads as 0 and fails too.
QString transferFailure(QNetworkReply& reply, const InstallerTransfer& transfer) {
  if (transfer.writeFailed) return u"写入文件失败: "_s + transfer.file.errorString();
  if (reply.error() != QNetworkReply::NoError) return reply.errorString();
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) return u"HTTP "_s + QString::number(status);
  return {};
}

}  // namespace installer_download_detail

QString installerFileName(const QUrl& url) {
  const QString fallback = QString::fromUtf16(kDefaultInstallerName);
  if (!url.isValid()) return fallback;
  // Segments are split before decoding, so an encoded "/" cannot make a folder part of its own.
  const QString encodedPath = url.path(QUrl::FullyEncoded);
  const QString lastSegment = encodedPath.section(u'/', -1);
  QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
  // Decoding may have brought separators back: "..%2F..%2Fevil.sh" is now "../../evil.sh" and is
  // cut to "evil.sh".
  name = name.section(u'/', -1).section(u'\\', -1);
  // This must come before the dot check below: ".%00." turns into ".." only once the control
  // character is gone.
  name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
  name = name.trimmed();
  // An overlong name is replaced, not shortened, so a name never loses its extension. The size
  // counts UTF-8 bytes: "安装包.deb" has 7 characters but 13 bytes.
  if (name.isEmpty() || name == u"." || name == u".." || name.toUtf8().size() > kMaxNameBytes) return fallback;
  return name;
}

bool isSha256Hex(const QString& digest) {
  static const QRegularExpression pattern(u"^[0-9a-fA-F]{64}$"_s);
  return pattern.match(digest.trimmed()).hasMatch();
}

// The request is taken by value so that its strings and callbacks outlast the suspension; the
// network manager and the log are references and must outlive the task.
QCoro::Task<std::optional<QString>> downloadInstallerFile(QNetworkAccessManager& network, AppLog& log,
                                                          InstallerDownloadRequest request) {
  const QUrl url(request.address, QUrl::StrictMode);
  if (!isAllowedDownloadAddress(url)) {
    log.error(u"更新包下载失败: 下载地址不安全（仅允许 https 或本机 http）: "_s + request.address);
    co_return std::nullopt;
  }
  if (!isSha256Hex(request.sha256)) {
    log.error(u"更新包下载失败: 版本信息缺少有效的 SHA-256 校验值"_s);
    co_return std::nullopt;
  }
  const std::optional<QString> folder = makePrivateFolder();
  if (!folder) {
    log.error(u"更新包下载失败: 无法创建临时目录 "_s + QDir::tempPath());
    co_return std::nullopt;
  }
  const QString path = *folder + u'/' + installerFileName(url);
  auto transfer = std::make_unique<installer_download_detail::InstallerTransfer>();
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600);
  // Once open succeeds, the QFile owns the descriptor and closes it; until then it has to be
  // closed here.
  if (fd < 0 || !transfer->file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    log.error(u"更新包下载失败: 无法创建文件 "_s + path);
    removeFileAndFolder(path);
    co_return std::nullopt;
  }
  if (request.onStatus) request.onStatus(u"正在下载更新..."_s);

  QNetworkRequest get(url);
  // With this policy Qt holds each redirect until redirectAllowed is emitted, which gives the
  // handler below its say.
  get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Declared after the transfer and so destroyed before it: the handlers keep a bare pointer into
  // the transfer.
  std::unique_ptr<QNetworkReply> reply(network.get(get));
  QNetworkReply* raw = reply.get();
  installer_download_detail::InstallerTransfer* sink = transfer.get();
  // A redirect must satisfy the same address rule as the address itself, and never go from https to http.
  QObject::connect(raw, &QNetworkReply::redirected, raw, [raw](const QUrl& target) {
    if (isAllowedDownloadRedirect(raw->url(), target)) {
      emit raw->redirectAllowed();
    } else {
      raw->abort();
    }
  });
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, sink] {
    sink->append(raw->readAll());
    if (sink->writeFailed) raw->abort();
  });
  const auto onProgress = request.onProgress;
  // Only an announced length makes a fraction; Qt also reports (received, received) at the end of an answer
  // without one, which must not read as 100 %.
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, onProgress](qint64 received, qint64 total) {
    if (!onProgress || total <= 0 || !raw->header(QNetworkRequest::ContentLengthHeader).isValid()) return;
    onProgress(static_cast<double>(received) / static_cast<double>(total));
  });

  // The finished signal is not repeated, so waiting on a reply that has already ended would never
  // resume.
  if (!raw->isFinished()) {
    auto finished = qCoro(raw, &QNetworkReply::finished);
    co_await std::move(finished);
  }
  // Picks up bytes that no readyRead delivered. An aborted reply is closed and has nothing to
  // read.
  if (raw->isOpen()) sink->append(raw->readAll());
  transfer->file.close();
  if (const QString failure = installer_download_detail::transferFailure(*raw, *transfer); !failure.isEmpty()) {
    log.error(u"更新包下载失败: "_s + failure);
    removeFileAndFolder(path);
    co_return std::nullopt;
  }
  const QString actual = QString::fromLatin1(transfer->hash.result().toHex());
  if (actual.compare(request.sha256.trimmed(), Qt::CaseInsensitive) != 0) {
    log.error(u"更新包校验失败: SHA-256 不一致，期望 "_s + request.sha256.trimmed() +
              u"，实际 "_s + actual);
    removeFileAndFolder(path);
    co_return std::nullopt;
  }
  if (request.onStatus) request.onStatus(u"下载完成"_s);
  log.info(u"更新包下载完成: "_s + path);
  co_return path;
}

// Removes the parent folder as well if that leaves it empty, so pass only paths that
// downloadInstallerFile returned.
void discardInstallerFile(const QString& path) {
  if (!path.isEmpty()) removeFileAndFolder(path);
}

}  // namespace dorvane
