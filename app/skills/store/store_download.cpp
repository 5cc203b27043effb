#include "skills/store/store_download.h"

#include <algorithm>
#include <chrono>

#include "common/download_client.h"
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

std::unique_ptr<DownloadClient> createStoreDownloadClient(Clock& clock, StoreDownloadKind kind,
                                                          std::optional<qint64> declaredBytes) {
  DownloadLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.receive = std::chrono::seconds(120);
  limits.maxBytes = storeDownloadCap(kind, declaredBytes);
  return std::make_unique<DownloadClient>(clock, limits);
}

QCoro::Task<QByteArray> downloadStoreBody(Clock& clock, StoreDownloadKind kind, QString address, QString blankMessage,
                                          QString emptyMessage, std::optional<qint64> declaredBytes) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) throw StoreError(StoreError::Kind::state, blankMessage);
  const std::unique_ptr<DownloadClient> client = createStoreDownloadClient(clock, kind, declaredBytes);
  QByteArray body = co_await client->get(QUrl(trimmed, QUrl::StrictMode));
  if (body.isEmpty()) throw StoreError(StoreError::Kind::state, emptyMessage);
  co_return body;
}

}  // namespace dorvane
