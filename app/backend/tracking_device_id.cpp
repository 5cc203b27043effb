/*
 * Finds the id through three levels: cached_, the stored preference, then a new hash made by
 * lookUp(). Callers that arrive while lookUp() runs wait on the Completion in pending_, so a
 * random fallback id cannot come out differently for two of them.
 */
#include "backend/tracking_device_id.h"

#include <QCryptographicHash>
#include <QUuid>

#include "backend/app_logger.h"
#include "common/platform_values.h"

namespace dorvane {
namespace {

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

TrackingDeviceId::TrackingDeviceId(Preferences& preferences, const DeviceInfoReader& device)
    : preferences_(preferences), device_(device) {}

QCoro::Task<QString> TrackingDeviceId::resolve() {
  if (!cached_.isEmpty()) co_return QString(cached_);  // a copy: co_return moves from lvalues
  if (const QString stored = preferences_.getString(QString::fromLatin1(kTrackingDeviceIdKey)).value_or(QString()).trimmed();
      !stored.isEmpty()) {
    cached_ = stored;
    co_return QString(cached_);
  }
  if (pending_) {
    // Copied because lookUp() resets pending_ before it resolves the Completion.
    const Completion<QString> pending = *pending_;
    co_return co_await pending;
  }
  const Completion<QString> done;
  // Set before the call: lookUp() starts running at once and may already reset pending_ before it
  // returns.
  pending_ = done;
  lookUp(done);
  co_return co_await done;
}

QCoro::Task<void> TrackingDeviceId::lookUp(Completion<QString> done) {
  const DeviceInfo info = device_.read();
  QString id;
  if (!info.machineId.isEmpty()) {
    id = sha256Hex(QLatin1String(kWirePlatform) + u'|' + info.machineId);
  } else {
    AppLogger::warning(QStringLiteral("采集硬件指纹失败，将降级 uuid: ") + info.machineIdError);
    id = sha256Hex(QStringLiteral("fallback|") + QUuid::createUuid().toString(QUuid::WithoutBraces));
  }
  // Set before the save is awaited, so a resolve() during the save returns from the cache.
  cached_ = id;
  pending_.reset();
  try {
    co_await preferences_.setString(QString::fromLatin1(kTrackingDeviceIdKey), id);
  } catch (...) {
    AppLogger::warning(QStringLiteral("保存设备标识失败"), std::current_exception());
  }
  done.resolve(id);
}

}  // namespace dorvane
