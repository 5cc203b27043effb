#pragma once

#include <filesystem>
#include <string>

namespace borvik::testing {

// A fresh directory under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes `content` to `rel` (creating parent folders) and returns the absolute path.
  std::filesystem::path WriteFile(const std::filesystem::path& rel, const std::string& content) const;
  // Reads a whole file as bytes; empty when it cannot be opened.
  static std::string ReadFile(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

}  // namespace borvik::testing
