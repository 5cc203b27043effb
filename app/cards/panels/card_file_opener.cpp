#include "cards/panels/card_file_opener.h"

#include <QCoroTask>
#include <QFileInfo>

#include "cards/card_services.h"
#include "common/message_bar_service.h"
#include "common/url_opener.h"

namespace dorvane {

void CardFileOpener::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
}

void CardFileOpener::openFile(const QString& path) { QCoro::connect(openFileAsync(path), this, [] {}); }

void CardFileOpener::revealFile(const QString& path) { QCoro::connect(revealFileAsync(path), this, [] {}); }

QCoro::Task<void> CardFileOpener::openFileAsync(QString path) {
  QPointer<CardFileOpener> self(this);
  QPointer<CardServices> services = services_;
  if (!services || path.isEmpty()) co_return;
  if (!QFileInfo::exists(path)) {
    services->messages().show(QStringLiteral("文件不存在或已被移动"));
    co_return;
  }
  const bool started = co_await services->opener().openPath(path);
  if (!started && self && services) services->messages().show(QStringLiteral("无法打开文件"));
}

QCoro::Task<void> CardFileOpener::revealFileAsync(QString path) {
  QPointer<CardFileOpener> self(this);
  QPointer<CardServices> services = services_;
  if (!services || path.isEmpty()) co_return;
  // A missing file's folder is still shown when it can be.
  const bool started = co_await services->opener().revealPath(path);
  if (!started && self && services) services->messages().show(QStringLiteral("无法打开文件夹"));
}

}  // namespace dorvane
