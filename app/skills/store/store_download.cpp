#include "skills/store/store_download.h"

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

std::unique_ptr<DownloadClient> createStoreDownloadClient(Clock& clock, StoreDownloadKind kind) {
  DownloadLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.receive = std::chrono::seconds(120);
  limits.maxBytes = maxBytesOf(kind);
  return std::make_unique<DownloadClient>(clock, limits);
}

QCoro::Task<QByteArray> downloadStoreBody(Clock& clock, StoreDownloadKind kind, QString address, QString blankMessage,
                                          QString emptyMessage) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) throw StoreError(StoreError::Kind::state, blankMessage);
  const std::unique_ptr<DownloadClient> client = createStoreDownloadClient(clock, kind);
  QByteArray body = co_await client->get(QUrl(trimmed, QUrl::StrictMode));
  if (body.isEmpty()) throw StoreError(StoreError::Kind::state, emptyMessage);
  co_return body;
}

}  // namespace dorvane
