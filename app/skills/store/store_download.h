#pragma once

// The store's downloads of the absolute addresses it hands out (packages, markdown texts), each with a client of its
// own that keeps to the size cap of what it fetches.
//
// They belong to the pages of one logged-in main screen and go with it (a logout): their lifetime ends first, then
// the downloads still running end with their clients. Whoever awaits one, resumed inside that teardown or later,
// gets ServicesGoingError, and so does a download asked for once they are going; nothing of such a download is
// left on disk.
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "backend/service_lifetime.h"
#include "common/download_client.h"

namespace dorvane {

class Clock;

// What a store download fetches; each kind has its own size cap (skills/library/library_size_limits.h).
enum class StoreDownloadKind { skillPackage, pluginPackage, markdown };

// Room beyond a size the store's record declares: see storeDownloadCap.
inline constexpr qint64 kDeclaredSizeMargin = 64 * 1024;

// The most a download of `kind` may bring: the kind's cap, or, when the record declares the body's size
// (`declaredBytes`, a skill package's archive size), that size plus kDeclaredSizeMargin if that is less.
qint64 storeDownloadCap(StoreDownloadKind kind, std::optional<qint64> declaredBytes = std::nullopt);

class StoreDownloads : public QObject {
 public:
  // `clock` times the downloads: 30 s to connect, then at least 64 KiB every 120 s while the answer arrives.
  explicit StoreDownloads(Clock& clock, QObject* parent = nullptr);
  ~StoreDownloads() override;

  // The body at the trimmed `address`, held in memory. StoreError (state) with `blankMessage` for a blank address
  // and with `emptyMessage` for an absent or empty body; DownloadClientError as the client raises it.
  QCoro::Task<QByteArray> fetch(StoreDownloadKind kind, QString address, QString blankMessage, QString emptyMessage,
                                std::optional<qint64> declaredBytes = std::nullopt);
  // The same, written to a private file as it arrives (a package may be hundreds of megabytes).
  QCoro::Task<DownloadedFile> fetchFile(StoreDownloadKind kind, QString address, QString blankMessage,
                                        QString emptyMessage);

 private:
  // A client for one download, kept until it ends (or the downloads go).
  DownloadClient& startClient(StoreDownloadKind kind, std::optional<qint64> declaredBytes);
  void endClient(const DownloadClient& client);
  // The trimmed address; StoreError with `blankMessage` when it is blank.
  static QUrl addressOf(const QString& address, const QString& blankMessage);
  template <typename T>
  QCoro::Task<T> run(DownloadClient& client, QCoro::Task<T> download);

  Clock& clock_;
  ServiceLifetime lifetime_;
  std::vector<std::unique_ptr<DownloadClient>> running_;
};

}  // namespace dorvane
