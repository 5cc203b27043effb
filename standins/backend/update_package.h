#pragma once

// The file the stand-in offers as the latest release. It is a plain text file that says what it is, so handing it
// to the desktop's opener shows a note instead of running anything.

#include <cstdint>
#include <string>

namespace dorvane::standin {

struct UpdatePackage {
  std::string version;
  std::string file_name;
  std::string content;
  std::string sha256;  // lowercase hexadecimal
};

// Exactly `size` bytes (clamped to 0 or more).
UpdatePackage BuildUpdatePackage(const std::string& version, int64_t size);
// "dorvane-update-<version>.txt" with every character outside [A-Za-z0-9._-] of the version made "_".
std::string UpdateFileName(const std::string& version);

}  // namespace dorvane::standin

#include <memory>
#include <mutex>

namespace dorvane::standin {

// The package for the current settings, built once per version and size.
class UpdatePackages {
 public:
  std::shared_ptr<const UpdatePackage> Current(const std::string& version, int64_t size);

 private:
  std::mutex mutex_;
  std::shared_ptr<const UpdatePackage> current_;
};

}  // namespace dorvane::standin
