#pragma once

// The files received on the upload path, kept so that tests can read back what the client sent (a feedback log
// bundle, an image). Bounded: the oldest files go first once the byte budget is passed.

#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dorvane::standin {

struct UploadedFile {
  std::string key;            // the storage key the answer gave
  std::string user_id;        // who uploaded it
  std::string filename;       // the form's file name
  std::string folder_name;    // the form's "folderName"
  std::string business_type;  // the form's "businessType"
  std::string content;        // the bytes
};

class Uploads {
 public:
  static constexpr size_t kByteBudget = 512 * 1024 * 1024;

  void Add(UploadedFile file);
  // Oldest first, without the bytes (their size instead).
  nlohmann::json List() const;
  std::optional<std::string> Content(const std::string& key) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<UploadedFile> files_;
  size_t bytes_ = 0;
};

}  // namespace dorvane::standin
