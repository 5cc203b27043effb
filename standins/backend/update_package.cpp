/*
 * Builds the text file offered as an update and keeps the latest one, so repeated requests with
 * the same version and size share a single content and digest.
 */
#include "update_package.h"

#include "digest.h"

namespace dorvane::standin {

std::string UpdateFileName(const std::string& version) {
  std::string safe;
  for (char c : version) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    safe += allowed ? c : '_';
  }
  // A version such as ".." passes the character filter, so names made only of dots are replaced
  // too.
  if (safe.empty() || safe.find_first_not_of('.') == std::string::npos) safe = "unversioned";
  return "dorvane-update-" + safe + ".txt";
}

UpdatePackage BuildUpdatePackage(const std::string& version, int64_t size) {
  UpdatePackage package;
  package.version = version;
  package.file_name = UpdateFileName(version);
  const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  std::string text = "Dorvane 本地替身服务提供的更新文件（版本 " + version + "），不是安装程序。\n";
  const std::string filler = "This file stands in for an installer; it installs nothing.\n";
  package.content.reserve(length);
  while (package.content.size() < length) {
    package.content += text;
    // The notice comes once, then filler repeats; the resize below trims the surplus.
    text = filler;
  }
  package.content.resize(length);
  package.sha256 = Sha256Hex(package.content);
  return package;
}

}  // namespace dorvane::standin

namespace dorvane::standin {

std::shared_ptr<const UpdatePackage> UpdatePackages::Current(const std::string& version, int64_t size) {
  // Building under the lock makes simultaneous callers share one package; replaced packages live
  // on while a caller holds them.
  std::lock_guard lock(mutex_);
  if (!current_ || current_->version != version || static_cast<int64_t>(current_->content.size()) != size) {
    current_ = std::make_shared<const UpdatePackage>(BuildUpdatePackage(version, size));
  }
  return current_;
}

}  // namespace dorvane::standin
