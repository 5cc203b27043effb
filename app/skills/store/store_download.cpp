#include "skills/store/store_download.h"

#include <chrono>

#include "common/download_client.h"
#include "skills/store/store_error.h"

namespace dorvane {

std::unique_ptr<DownloadClient> createStoreDownloadClient(Clock& clock) {
  DownloadLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.receive = std::chrono::seconds(120);
  return std::make_unique<DownloadClient>(clock, limits);
}

QCoro::Task<QByteArray> downloadStoreBody(Clock& clock, QString address, QString blankMessage, QString emptyMessage) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) throw StoreError(StoreError::Kind::state, blankMessage);
  const std::unique_ptr<DownloadClient> client = createStoreDownloadClient(clock);
  QByteArray body = co_await client->get(QUrl(trimmed, QUrl::StrictMode));
  if (body.isEmpty()) throw StoreError(StoreError::Kind::state, emptyMessage);
  co_return body;
}

}  // namespace dorvane
