/*
 * Passes paths to the desktop opener and shows a notice when that fails. A null services pointer
 * or an empty path ends the call silently. Services and view are held as QPointer because either
 * can be destroyed while the coroutine is suspended.
 */
#include "cards/desktop_open.h"

#include <QFileInfo>

#include "cards/card_services.h"
#include "common/message_bar_service.h"
#include "common/url_opener.h"

namespace dorvane {
namespace {

// Called after a wait, so both pointers are tested again here and not just at the start.
void tellIfStillShown(const QPointer<CardServices>& services, const QPointer<QObject>& view, const QString& text) {
  if (services && view) services->messages().show(text);
}

}  // namespace

QCoro::Task<void> openWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view) {
  if (!services || path.isEmpty()) co_return;
  const bool taken = co_await services->opener().openPath(path);
  if (!taken) tellIfStillShown(services, view, QStringLiteral("无法打开文件"));
}

QCoro::Task<void> openExistingFileWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view) {
  if (!services || path.isEmpty()) co_return;
  // Checked before the desktop is involved, so a missing file gives its own notice and not the
  // general one from openWithDesktop.
  if (!QFileInfo::exists(path)) {
    tellIfStillShown(services, view, QStringLiteral("文件不存在或已被移动"));
    co_return;
  }
  co_await openWithDesktop(services, std::move(path), std::move(view));
}

QCoro::Task<void> revealWithDesktop(QPointer<CardServices> services, QString path, QPointer<QObject> view) {
  if (!services || path.isEmpty()) co_return;
  const bool taken = co_await services->opener().revealPath(path);
  if (!taken) tellIfStillShown(services, view, QStringLiteral("无法打开文件夹"));
}

}  // namespace dorvane
