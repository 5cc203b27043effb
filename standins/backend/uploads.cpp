/*
 * Keeps received files in memory in order of arrival and drops the oldest when their contents pass
 * the byte budget. Each method takes the one mutex, and bytes_ equals the summed content sizes of
 * files_, so both must change under the same lock.
 */
#include "uploads.h"

namespace dorvane::standin {

void Uploads::Add(UploadedFile file) {
  std::lock_guard lock(mutex_);
  bytes_ += file.content.size();
  files_.push_back(std::move(file));
  // The newest file stays even if it alone is over the budget, so an upload can be read back right
  // after Add.
  while (bytes_ > kByteBudget && files_.size() > 1) {
    bytes_ -= files_.front().content.size();
    files_.pop_front();
  }
}

nlohmann::json Uploads::List() const {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const UploadedFile& file : files_) {
    list.push_back({{"key", file.key},
                    {"userId", file.user_id},
                    {"filename", file.filename},
                    {"folderName", file.folder_name},
                    {"businessType", file.business_type},
                    {"size", file.content.size()}});
  }
  return {{"uploads", std::move(list)}};
}

std::optional<std::string> Uploads::Content(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const UploadedFile& file : files_) {
    if (file.key == key) return file.content;
  }
  return std::nullopt;
}

void Uploads::Clear() {
  std::lock_guard lock(mutex_);
  files_.clear();
  bytes_ = 0;
}

}  // namespace dorvane::standin
