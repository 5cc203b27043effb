#include "account/web/web_origin.h"

namespace dorvane {
namespace {

int defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

}  // namespace

QString webOriginOf(const QUrl& url) {
  if (!url.isValid()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  // The encoded host is lower case and in its ASCII form, as the browser compares it.
  QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return {};
  if (host.contains(u':')) host = u'[' + host + u']';
  QString origin = scheme + QLatin1String("://") + host;
  const int port = url.port();
  if (port != -1 && port != defaultPort(scheme)) origin += u':' + QString::number(port);
  return origin;
}

bool isSameWebOrigin(const QUrl& a, const QUrl& b) {
  const QString origin = webOriginOf(a);
  return !origin.isEmpty() && origin == webOriginOf(b);
}

}  // namespace dorvane
