/*
 * Signs an SMS request with one keyed hash over UTF-8 text; a verifier needs the same field order
 * and separators, byte for byte.
 */
#include "backend/sms_signature.h"

#include <QMessageAuthenticationCode>

namespace dorvane {

QString signSmsRequest(const QByteArray& key, const QString& clientId, const QString& phone, qint64 timestampMs) {
  const QByteArray text = (clientId + u'|' + phone + u'|' + QString::number(timestampMs)).toUtf8();
  return QString::fromLatin1(QMessageAuthenticationCode::hash(text, key, QCryptographicHash::Sha256).toHex());
}

}  // namespace dorvane
