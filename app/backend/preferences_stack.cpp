/*
 * Puts the preference stores together as one chain and brings it to a loadable state at start.
 * Loading goes through preferences_, while the repair of data that does not parse works directly
 * on file_ and credentials_, since loading the same data again would fail again. After the purge
 * the chain is loaded and cleared, which leaves it empty.
 */
#include "backend/preferences_stack.h"

#include <QFile>

#include "backend/app_logger.h"
#include "backend/format_error.h"
#include "backend/secret_service_credential_store.h"
#include "common/build_settings.h"

namespace dorvane {
namespace {

std::unique_ptr<CredentialStore> orSecretService(std::unique_ptr<CredentialStore> credentials) {
  if (credentials) return credentials;
  return std::make_unique<SecretServiceCredentialStore>(QString::fromLatin1(kApplicationId));
}

}  // namespace

// credentials_ is declared before file_, so *credentials_ already exists when file_ is built with
// it.
PreferencesStack::PreferencesStack(QString filePath, std::unique_ptr<CredentialStore> credentials)
    : credentials_(orSecretService(std::move(credentials))),
      file_(filePath.isEmpty() ? FilePreferencesStore::defaultFilePath() : std::move(filePath), *credentials_),
      safe_(file_),
      preferences_(safe_) {}

QCoro::Task<void> PreferencesStack::ensureHealthy() {
  try {
    co_await preferences_.load();
    co_return;
  } catch (const FormatError&) {
    AppLogger::error(QStringLiteral("读取偏好设置失败，数据已损坏，将删除偏好设置文件和登录凭证后重建"),
                     std::current_exception());
  }
  // co_await is not allowed inside a catch handler, so the purge stands after it; a good load has
  // already returned above.
  co_await purgeCorruptedPreferences();
  try {
    co_await preferences_.load();
    co_await preferences_.clear();
    AppLogger::warning(QStringLiteral("偏好设置数据已损坏，已清除并重建"));
  } catch (...) {
    AppLogger::error(QStringLiteral("清除后仍无法打开偏好设置"), std::current_exception());
  }
}

QCoro::Task<void> PreferencesStack::purgeCorruptedPreferences() {
  const QString path = file_.filePath();
  if (!QFile::exists(path)) {
    AppLogger::warning(QStringLiteral("偏好设置已损坏，但文件不存在: ") + path);
  } else if (QFile file(path); file.remove()) {
    AppLogger::warning(QStringLiteral("已删除损坏的偏好设置文件: ") + path);
  } else {
    AppLogger::error(QStringLiteral("删除偏好设置文件失败: %1: %2").arg(path, file.errorString()));
  }
  // The try block is inside the loop, so a failed removal does not keep the next key from being
  // removed.
  for (const QString& key : credentialKeys()) {
    try {
      co_await credentials_->remove(key);
      AppLogger::warning(QStringLiteral("已清除凭证存储中的 ") + key);
    } catch (...) {
      AppLogger::warning(QStringLiteral("清除凭证存储中的 %1 失败").arg(key), std::current_exception());
    }
  }
}

}  // namespace dorvane
