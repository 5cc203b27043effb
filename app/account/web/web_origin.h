#pragma once

// The origin of a web address as a browser writes `location.origin`: the scheme, the host and the port when it
// is not the scheme's default ("https://example.com", "http://127.0.0.1:8080"). Two addresses are of the same
// site when their origins are equal. Addresses without a host (about:, data:, blob:, file:) have no origin.
#include <QString>
#include <QUrl>

namespace dorvane {

// Empty when the address has no web origin (not http or https, or no host).
QString webOriginOf(const QUrl& url);

// Both have a web origin and it is the same.
bool isSameWebOrigin(const QUrl& a, const QUrl& b);

}  // namespace dorvane
