#pragma once

#include <QByteArray>
#include <QString>

namespace dorvane {

inline constexpr char kSmsClientId[] = "vellomir-desktop";

// HMAC-SHA256 of "<clientId>|<phone>|<timestamp>" keyed with the SMS signing key, as 64 lowercase hex digits.
QString signSmsRequest(const QByteArray& key, const QString& clientId, const QString& phone, qint64 timestampMs);

}  // namespace dorvane
