/*
 * Hands a card's file path to the shared desktop helpers; the invokable methods start the async
 * ones without waiting for them.
 */
#include "cards/panels/card_file_opener.h"

#include "cards/card_services.h"
#include "cards/desktop_open.h"

namespace dorvane {

void CardFileOpener::setServices(CardServices* services) {
  if (services_ == services) return;
  services_ = services;
  emit servicesChanged();
}

void CardFileOpener::openFile(const QString& path) { QCoro::connect(openFileAsync(path), this, [] {}); }

void CardFileOpener::revealFile(const QString& path) { QCoro::connect(revealFileAsync(path), this, [] {}); }

// Not a coroutine itself: it returns the helper's task, passing this object along so the helper
// can tell whether the asker still exists.
QCoro::Task<void> CardFileOpener::openFileAsync(QString path) {
  return openExistingFileWithDesktop(services_, std::move(path), this);
}

QCoro::Task<void> CardFileOpener::revealFileAsync(QString path) {
  // A missing file's folder is still shown when it can be.
  return revealWithDesktop(services_, std::move(path), this);
}

}  // namespace dorvane
