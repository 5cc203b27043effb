/*
 * Reads the machine's identity from small system files and from Qt's system information, anew at
 * each call. A source that cannot be read leaves its field empty instead of failing the whole.
 */
#include "backend/device_info.h"

#include <QFile>
#include <QSysInfo>

namespace dorvane {
namespace {

std::optional<QString> readTrimmed(const QString& path, QString* error = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
  }
  // Takes at most 4096 bytes. A file of white space alone counts as empty below.
  const QString text = QString::fromUtf8(file.read(4096)).trimmed();
  if (text.isEmpty()) {
    if (error) *error = path + QStringLiteral(" is empty");
    return std::nullopt;
  }
  return text;
}

}  // namespace

DeviceInfoReader::DeviceInfoReader(QString machineIdPath, QString dmiDirectory)
    : machineIdPath_(std::move(machineIdPath)), dmiDirectory_(std::move(dmiDirectory)) {}

DeviceInfo DeviceInfoReader::read() const {
  DeviceInfo info;
  // The error text is written only on failure, so it stays empty beside a machine id that was
  // read.
  info.machineId = readTrimmed(machineIdPath_, &info.machineIdError).value_or(QString());
  // No error is asked for: vendor and product may be missing.
  info.vendor = readTrimmed(dmiDirectory_ + QStringLiteral("/sys_vendor"));
  info.product = readTrimmed(dmiDirectory_ + QStringLiteral("/product_name"));
  info.osRelease = QSysInfo::kernelVersion().trimmed();
  info.osVersion = QSysInfo::prettyProductName().trimmed();
  return info;
}

}  // namespace dorvane
