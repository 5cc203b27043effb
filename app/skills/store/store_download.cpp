#include "skills/store/store_download.h"

#include <algorithm>
#include <chrono>

#include "skills/library/library_size_limits.h"
#include "skills/store/store_error.h"

namespace dorvane {
namespace {

qint64 maxBytesOf(StoreDownloadKind kind) {
  switch (kind) {
    case StoreDownloadKind::skillPackage:
      return kSkillPackageMaxBytes;
    case StoreDownloadKind::pluginPackage:
      return kPluginPackageMaxBytes;
    case StoreDownloadKind::markdown:
      break;
  }
  return kSkillMarkdownMaxBytes;
}

}  // namespace

// A body that differs from the declared size fails its size check anyway, so reading on far beyond it only spends
// the user's time and memory (up to 128 MiB for a skill package). The margin lets a body a little off still reach
// that check, whose message names both sizes, while one far larger stops as soon as it passes the bound.
qint64 storeDownloadCap(StoreDownloadKind kind, std::optional<qint64> declaredBytes) {
  const qint64 cap = maxBytesOf(kind);
  if (!declaredBytes) return cap;
  return std::min(cap, std::max<qint64>(*declaredBytes, 0) + kDeclaredSizeMargin);
}

StoreDownloads::StoreDownloads(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

StoreDownloads::~StoreDownloads() {
  // The clients resume their waiters while they go, inside this destructor: those see the downloads going before
  // they could reach this object again.
  lifetime_.end();
  const std::vector<std::unique_ptr<DownloadClient>> ending = std::move(running_);
}

DownloadClient& StoreDownloads::startClient(StoreDownloadKind kind, std::optional<qint64> declaredBytes) {
  DownloadLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.receive = std::chrono::seconds(120);
  limits.maxBytes = storeDownloadCap(kind, declaredBytes);
  running_.push_back(std::make_unique<DownloadClient>(clock_, limits));
  return *running_.back();
}

void StoreDownloads::endClient(const DownloadClient& client) {
  std::erase_if(running_, [&client](const std::unique_ptr<DownloadClient>& held) { return held.get() == &client; });
}

QUrl StoreDownloads::addressOf(const QString& address, const QString& blankMessage) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) throw StoreError(StoreError::Kind::state, blankMessage);
  return QUrl(trimmed, QUrl::StrictMode);
}

template <typename T>
QCoro::Task<T> StoreDownloads::run(DownloadClient& client, QCoro::Task<T> download) {
  const ServiceLifetime::Token services = lifetime_.token();
  std::optional<T> value;
  try {
    value = co_await whileServing(services, std::move(download));
  } catch (const ServicesGoingError&) {
    // This object is going or gone: nothing of it is touched.
    throw;
  } catch (...) {
    endClient(client);
    throw;
  }
  endClient(client);
  co_return std::move(*value);
}

QCoro::Task<QByteArray> StoreDownloads::fetch(StoreDownloadKind kind, QString address, QString blankMessage,
                                              QString emptyMessage, std::optional<qint64> declaredBytes) {
  lifetime_.token().throwIfGoing();
  const QUrl url = addressOf(address, blankMessage);
  DownloadClient& client = startClient(kind, declaredBytes);
  QByteArray body = co_await run(client, client.get(url));
  if (body.isEmpty()) throw StoreError(StoreError::Kind::state, emptyMessage);
  co_return body;
}

QCoro::Task<DownloadedFile> StoreDownloads::fetchFile(StoreDownloadKind kind, QString address, QString blankMessage,
                                                      QString emptyMessage) {
  lifetime_.token().throwIfGoing();
  const QUrl url = addressOf(address, blankMessage);
  DownloadClient& client = startClient(kind, std::nullopt);
  DownloadedFile file = co_await run(client, client.getToFile(url));
  if (file.size() == 0) throw StoreError(StoreError::Kind::state, emptyMessage);
  co_return file;
}

}  // namespace dorvane
