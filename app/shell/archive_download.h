#pragma once

// Fetches one archive with a plain HTTP GET (no retries, none of the backend's headers) and streams it into a
// new file, reporting bytes received and the total (-1 when the server names none). A download that receives
// nothing for the stall limit fails; time runs on the given Clock.
#include <chrono>
#include <functional>
#include <stdexcept>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Clock;

class DownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ArchiveDownloadOptions {
  Clock* clock = nullptr;  // null: the system clock
  std::chrono::milliseconds stallLimit{60000};
};

using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Writes to `filePath`, which must not exist yet (it is created exclusively). Throws DownloadError on a
// transport failure, an HTTP status other than 2xx, a stall or a write failure; the partial file stays for
// the caller to remove with its folder.
QCoro::Task<void> downloadArchive(QUrl url, QString filePath, DownloadProgress progress,
                                  ArchiveDownloadOptions options = {});

}  // namespace dorvane
