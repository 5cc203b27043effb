#pragma once

#include <stdexcept>

#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

// A field of the latest-version answer that is present with the wrong type.
class VersionInfoFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backend's description of the newest release of this platform and architecture.
struct LatestVersionInfo {
  QString version;      // empty when the backend sent none
  QString downloadUrl;  // absolute address of the installer; empty when the backend sent none
  QString sha256;       // the installer's digest as the backend sent it (hexadecimal); empty when absent

  // Both the version and the address are there (untrimmed). The digest is checked when the file arrives.
  bool isValid() const { return !version.isEmpty() && !downloadUrl.isEmpty(); }

  // From the answer's "data" object. Every key may be absent or null; "sysid" and "orderSort" must otherwise be
  // integers and "version", "downloadUrl", "sha256", "creator", "createTime", "platform" and "arch" texts, else
  // VersionInfoFormatError, as is a `data` that is not an object.
  static LatestVersionInfo fromJson(const nlohmann::ordered_json& data);

  bool operator==(const LatestVersionInfo&) const = default;
};

}  // namespace dorvane
