#pragma once

// What the application reads about the machine: the machine id (the hardware fingerprint's source), the DMI
// vendor and product name, and the kernel release. The file locations are parameters so tests can give their
// own.
#include <optional>

#include <QString>

namespace dorvane {

struct DeviceInfo {
  QString machineId;                 // trimmed; empty when unreadable
  QString machineIdError;            // why it could not be read; empty when read
  std::optional<QString> vendor;     // DMI sys_vendor, trimmed, when readable and non-empty
  std::optional<QString> product;    // DMI product_name, likewise
  QString osRelease;                 // the kernel release, trimmed
  QString osVersion;                 // the distribution's name and version
};

class DeviceInfoReader {
 public:
  explicit DeviceInfoReader(QString machineIdPath = QStringLiteral("/etc/machine-id"),
                            QString dmiDirectory = QStringLiteral("/sys/class/dmi/id"));
  virtual ~DeviceInfoReader() = default;

  virtual DeviceInfo read() const;

 private:
  QString machineIdPath_;
  QString dmiDirectory_;
};

}  // namespace dorvane
