#pragma once

// The store's downloads of the absolute addresses it hands out (packages, markdown texts).
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace dorvane {

class Clock;
class DownloadClient;

// What a store download fetches; each kind has its own size cap (skills/library/library_size_limits.h).
enum class StoreDownloadKind { skillPackage, pluginPackage, markdown };

// Room beyond a size the store's record declares: see storeDownloadCap.
inline constexpr qint64 kDeclaredSizeMargin = 64 * 1024;

// The most a download of `kind` may bring: the kind's cap, or, when the record declares the body's size
// (`declaredBytes`, a skill package's archive size), that size plus kDeclaredSizeMargin if that is less.
qint64 storeDownloadCap(StoreDownloadKind kind, std::optional<qint64> declaredBytes = std::nullopt);

// A download client with the store's limits: 30 s to connect, at least 64 KiB every 120 s while the answer
// arrives, and the size cap of storeDownloadCap.
std::unique_ptr<DownloadClient> createStoreDownloadClient(Clock& clock, StoreDownloadKind kind,
                                                          std::optional<qint64> declaredBytes = std::nullopt);

// The body at the trimmed `address`, fetched with a client of its own. StoreError (state) with `blankMessage`
// for a blank address and with `emptyMessage` for an absent or empty body; DownloadClientError as the client raises it.
QCoro::Task<QByteArray> downloadStoreBody(Clock& clock, StoreDownloadKind kind, QString address, QString blankMessage,
                                          QString emptyMessage, std::optional<qint64> declaredBytes = std::nullopt);

}  // namespace dorvane
