#pragma once

// Opening a link of rendered markdown: only http, https and mailto addresses reach the desktop. A blank link does
// nothing; any other (no such scheme, unreadable) is logged as `invalidPrefix` followed by the link; a link the
// desktop fails to open as `failedPrefix` and the link. Nothing is shown to the user.
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class UrlOpener;

QCoro::Task<void> openMarkdownLink(UrlOpener& opener, QString link,
                                   QString invalidPrefix = QStringLiteral("Invalid link: "),
                                   QString failedPrefix = QStringLiteral("Unable to open link: "));

}  // namespace dorvane
