#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A temporary working folder for the library's tests, removed with everything in it at the end.
class PellanTestFolder {
 public:
  PellanTestFolder();
  ~PellanTestFolder();
  PellanTestFolder(const PellanTestFolder&) = delete;
  PellanTestFolder& operator=(const PellanTestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder, making its folders.
  void write(const std::string& relativePath, const std::string& content) const;
  // Writes a Word document whose body holds these paragraphs.
  void writeWordDocument(const std::string& relativePath, const std::vector<std::string>& paragraphs) const;
  // Writes a Word document whose main part is this markup, compressed.
  void writeWordDocumentXml(const std::string& relativePath, const std::string& documentXml) const;

 private:
  std::filesystem::path path_;
};
