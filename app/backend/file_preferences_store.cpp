/*
 * Joins two stores into one view of the preferences: ordinary values in a JSON file, credentials
 * in the CredentialStore. The file is read and written as a whole map, and nothing is cached
 * between calls. Where a call changes both, the credential store comes first, so a failure there
 * leaves the file as it was.
 */
#include "backend/file_preferences_store.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "backend/app_logger.h"
#include "backend/format_error.h"
#include "backend/json_text.h"
#include "common/build_settings.h"

namespace dorvane {

// Keeps a reference, so `credentials` must outlive this object.
FilePreferencesStore::FilePreferencesStore(QString filePath, CredentialStore& credentials)
    : filePath_(std::move(filePath)), credentials_(credentials) {}

QString FilePreferencesStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         QLatin1String(kApplicationId) + QStringLiteral("/preferences.json");
}

QVariantMap FilePreferencesStore::readFile() const {
  QFile file(filePath_);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(
        QStringLiteral("cannot read the preferences file %1: %2").arg(filePath_, file.errorString()).toStdString());
  }
  const QByteArray bytes = file.readAll();
  // A file that is empty or holds just whitespace counts as no preferences, not as damage.
  if (bytes.trimmed().isEmpty()) return {};
  // The file may hold personal data (and a planted credential): its text never goes to the log.
  const Json value = parseJsonText(bytes, KeepSource::no);
  if (!value.is_object()) throw FormatError(QStringLiteral("the preferences file does not hold a JSON object"), 0);
  return jsonToVariantValue(value).toMap();
}

void FilePreferencesStore::writeFile(const QVariantMap& values) const {
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (!QDir().mkpath(folder)) throw std::runtime_error(("cannot create " + folder).toStdString());
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QSaveFile file(filePath_);
  // The order matters: the mode is narrowed before any value is written, and commit, which puts
  // the new file in place of the old one, runs only when the earlier steps succeeded. After a
  // failed step the old file stays.
  if (!file.open(QIODevice::WriteOnly) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(dumpJson(variantToJsonValue(values))) < 0 || !file.commit()) {
    throw std::runtime_error(
        QStringLiteral("cannot write the preferences file %1: %2").arg(filePath_, file.errorString()).toStdString());
  }
}

QCoro::Task<void> FilePreferencesStore::setValue(QString key, QVariant value) {
  // Read first even for a credential: a damaged file throws here, before the credential store is
  // changed.
  QVariantMap values = readFile();
  if (isCredentialKey(key)) {
    co_await credentials_.write(key, value.toString());
    if (values.remove(key) > 0) writeFile(values);
    co_return;
  }
  values.insert(key, value);
  writeFile(values);
}

QCoro::Task<void> FilePreferencesStore::remove(QString key) {
  QVariantMap values = readFile();
  if (isCredentialKey(key)) co_await credentials_.remove(key);
  if (values.remove(key) > 0) writeFile(values);
}

QCoro::Task<void> FilePreferencesStore::clear() {
  for (const QString& key : credentialKeys()) co_await credentials_.remove(key);
  // The old content is not read, so clearing also works on a file that does not parse.
  writeFile({});
}

QCoro::Task<QVariantMap> FilePreferencesStore::getAll() {
  QVariantMap values = readFile();
  bool migrated = false;
  for (const QString& key : credentialKeys()) {
    if (values.contains(key)) {
      co_await credentials_.write(key, values.value(key).toString());
      values.remove(key);
      migrated = true;
      AppLogger::warning(QStringLiteral("[Preferences] 偏好设置文件中发现凭证 %1，已移入凭证存储").arg(key));
    }
  }
  // Written after all the moves: if a credential write throws, the file still holds its copies and
  // the next call tries again.
  if (migrated) writeFile(values);
  for (const QString& key : credentialKeys()) {
    if (const std::optional<QString> secret = co_await credentials_.read(key)) values.insert(key, *secret);
  }
  co_return values;
}

}  // namespace dorvane
