#pragma once

// Plain HTTP GETs of absolute addresses that the backend hands out (packages, markdown texts), with no backend
// headers, base address or login. One set of rules for every caller:
// - the address is https, or http to a loopback host (localhost, 127.0.0.0/8, ::1); anything else is refused
//   before a request goes out;
// - at most 5 redirects, each to an allowed address, and never from https to http;
// - time limits on the application's Clock: 30 s until the request has gone out (connecting); then the answer
//   must make progress: at least 64 KiB within every 120 s (a trickle of a few bytes does not keep it alive);
// - a size cap the caller chooses by what it fetches: a larger answer (declared or received) ends at once;
// - statuses from 200 to 399 are answers (a 3xx that is not followed gives its body, often empty); any other
//   status is a failure.
// Failures are DownloadClientError, whose text names what happened in words the failure-reason rules read ("timeout",
// "connection", "network", "HTTP <status>").
//
// A body is either handed over whole (`get`, for what is used in memory anyway) or written to a private file as it
// arrives (`getToFile`, for packages up to hundreds of megabytes): then the answer holds no more than a small read
// buffer at any time, and the size cap stops the file before it passes it.
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/receive_progress.h"

class QNetworkAccessManager;
class QTemporaryDir;

namespace dorvane {

namespace download_client_detail {
struct BodySink;
}  // namespace download_client_detail

class Clock;

// https with a host, or http to a loopback host.
bool isAllowedDownloadAddress(const QUrl& url);
// A redirect from `from` to `to`: `to` is an allowed address and the step does not go from https to http.
bool isAllowedDownloadRedirect(const QUrl& from, const QUrl& to);

struct DownloadLimits {
  std::chrono::milliseconds connect{30000};
  // The receive window: it starts when the request has gone out and starts again each time at least
  // `progressBytes` more have arrived; a window that passes without them ends the download.
  std::chrono::milliseconds receive{120000};
  qint64 progressBytes = kDownloadProgressBytes;
  // The most the answer's body may hold (each caller sets it for what it fetches).
  qint64 maxBytes = 16 * 1024 * 1024;
  int maxRedirects = 5;
};

class DownloadClientError : public std::runtime_error {
 public:
  enum class Kind {
    refusedAddress,    // the address (or a redirect's) breaks the address rule
    tooManyRedirects,  // more than the allowed number of redirects
    connectTimeout,    // the request did not go out within the connect limit
    receiveTimeout,    // the answer made no progress within the receive window
    tooLarge,          // the answer declares or brings more than the size cap
    connection,        // the connection failed (refused, reset, host not found, TLS)
    badStatus,         // a status outside 200–399
    cancelled,         // the client went away while the download ran
    file,              // the file the body goes to could not be made or written
  };

  DownloadClientError(Kind kind, QString message, std::optional<int> status = std::nullopt);

  Kind kind() const { return kind_; }
  // The same text as what().
  const QString& message() const { return message_; }
  // The HTTP status of a badStatus failure.
  std::optional<int> status() const { return status_; }

 private:
  Kind kind_;
  QString message_;
  std::optional<int> status_;
};

// A body downloaded to a file: the file (0600, made exclusively) in a folder made for it alone (0700) below the
// system's temporary folder. Both are removed when the last copy goes.
class DownloadedFile {
 public:
  // `path` (of `size` bytes) is in `folder`, which goes with the last copy.
  DownloadedFile(std::shared_ptr<const QTemporaryDir> folder, QString path, qint64 size)
      : folder_(std::move(folder)), path_(std::move(path)), size_(size) {}

  const QString& path() const { return path_; }
  qint64 size() const { return size_; }

 private:
  std::shared_ptr<const QTemporaryDir> folder_;
  QString path_;
  qint64 size_ = 0;
};

class DownloadClient {
 public:
  explicit DownloadClient(Clock& clock, DownloadLimits limits = {});
  ~DownloadClient();
  DownloadClient(const DownloadClient&) = delete;
  DownloadClient& operator=(const DownloadClient&) = delete;

  const DownloadLimits& limits() const { return limits_; }

  // The body of the answer as bytes (empty when the answer had none). Throws DownloadClientError.
  QCoro::Task<QByteArray> get(QUrl url);
  // The body of the answer written to a file of its own as it arrives (an empty file when the answer had none).
  // Throws DownloadClientError; nothing of the file is left then.
  QCoro::Task<DownloadedFile> getToFile(QUrl url);

 private:
  struct Answer;
  // The answer at the end of the redirects, its status checked; with `sink`, its body went there as it arrived.
  QCoro::Task<Answer> fetch(QUrl url, download_client_detail::BodySink* sink);

  Clock& clock_;
  DownloadLimits limits_;
  std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace dorvane
