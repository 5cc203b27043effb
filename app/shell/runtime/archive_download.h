#pragma once

// Fetches one archive with a plain HTTP GET (no retries, none of the backend's headers) and streams it into a
// new file, reporting bytes received and the total (-1 when the server names none). A download that receives
// nothing for the stall limit fails; time runs on the given Clock.
#include <chrono>
#include <functional>
#include <map>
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

// Ends the downloads started with it before they finish: each fails with DownloadError inside cancelAll(), so
// the coroutines awaiting them go on at once, without an event loop (at exit there is none to come back on).
class DownloadCancellation {
 public:
  void cancelAll();

  // For the downloads themselves: what ends one, and its removal once it has ended.
  int add(std::function<void()> cancel);
  void remove(int id) { cancels_.erase(id); }

 private:
  std::map<int, std::function<void()>> cancels_;
  int nextId_ = 0;
};

struct ArchiveDownloadOptions {
  Clock* clock = nullptr;  // null: the system clock
  std::chrono::milliseconds stallLimit{60000};
  DownloadCancellation* cancellation = nullptr;  // must outlive the download; null: never cancelled
};

using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Writes to `filePath`, which must not exist yet (it is created exclusively). Throws DownloadError on a
// transport failure, an HTTP status other than 2xx, a stall or a write failure; the partial file stays for
// the caller to remove with its folder.
QCoro::Task<void> downloadArchive(QUrl url, QString filePath, DownloadProgress progress,
                                  ArchiveDownloadOptions options = {});

}  // namespace dorvane
