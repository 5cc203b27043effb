/*
 * Passes text straight to and from QGuiApplication's clipboard on each call, keeping no copy.
 */
#include "common/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace dorvane {

QString SystemClipboard::text() const { return QGuiApplication::clipboard()->text(); }

void SystemClipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace dorvane
