#pragma once

// Fetching a release's installer: the address must be https (or http to this machine), the file lands under a
// safe base name in a private temporary folder made for it, created exclusively, and it is kept only when its
// SHA-256 matches the digest the latest-version answer carried.

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "common/download_client.h"

class QNetworkAccessManager;

namespace dorvane {

class AppLog;

// Name of the installer when the address gives none that can be used.
inline constexpr char16_t kDefaultInstallerName[] = u"Dorvane-Setup.exe";

// The last segment of the address's path, percent-decoded and reduced to a plain file name (no folder part, no
// control characters, not "." or ".."); kDefaultInstallerName when nothing usable is left.
QString installerFileName(const QUrl& url);

// A SHA-256 digest written as 64 hexadecimal digits (either case, blanks around it allowed).
bool isSha256Hex(const QString& digest);

struct InstallerDownloadRequest {
  QString address;
  QString sha256;
  // A fraction from 0 to 1, for answers that announce their length.
  std::function<void(double)> onProgress;
  std::function<void(QString)> onStatus;
};

// Downloads the installer with `network` (no backend headers, base address or time limits). The path of the
// verified file, or none when the address or digest is refused, the transfer fails or the digest differs; the
// reason is logged and nothing is left behind.
QCoro::Task<std::optional<QString>> downloadInstallerFile(QNetworkAccessManager& network, AppLog& log,
                                                          InstallerDownloadRequest request);

// Deletes a downloaded installer and its private folder (a download whose result nobody wants any more).
void discardInstallerFile(const QString& path);

}  // namespace dorvane
