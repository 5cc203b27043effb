#pragma once

// The store's downloads of the absolute addresses it hands out (packages, markdown texts).
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace dorvane {

class Clock;
class DownloadClient;

// A download client with the store's limits: 30 s to connect, 120 s to receive.
std::unique_ptr<DownloadClient> createStoreDownloadClient(Clock& clock);

// The body at the trimmed `address`, fetched with a client of its own. StoreError (state) with `blankMessage`
// for a blank address and with `emptyMessage` for an absent or empty body; DownloadClientError as the client raises it.
QCoro::Task<QByteArray> downloadStoreBody(Clock& clock, QString address, QString blankMessage, QString emptyMessage);

}  // namespace dorvane
