/*
 * Trims and strictly parses a link, then awaits the opener only if its scheme is allowed.
 */
#include "markdown/markdown_link.h"

#include <QUrl>

#include "backend/app_logger.h"
#include "common/url_opener.h"

namespace dorvane {

// The strings are taken by value so they outlive the suspension; `opener` is a reference and must
// live until the task ends.
QCoro::Task<void> openMarkdownLink(UrlOpener& opener, QString link, QString invalidPrefix, QString failedPrefix) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) co_return;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || !UrlOpener::isAllowedScheme(url)) {
    AppLogger::warning(invalidPrefix + link);
    co_return;
  }
  if (!co_await opener.openUrl(url)) AppLogger::warning(failedPrefix + link);
}

}  // namespace dorvane
