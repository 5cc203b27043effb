#include "pellan_test_folder.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

PellanTestFolder::PellanTestFolder() {
  std::string pattern = (fs::temp_directory_path() / "pellan-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

PellanTestFolder::~PellanTestFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void PellanTestFolder::write(const std::string& relativePath, const std::string& content) const {
  const fs::path file = path_ / relativePath;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

void PellanTestFolder::writeWordDocument(const std::string& relativePath,
                                         const std::vector<std::string>& paragraphs) const {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (const std::string& paragraph : paragraphs) {
    xml += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" + paragraph +
           "</w:t></w:r></w:p>";
  }
  xml += "</w:body></w:document>";
  writeWordDocumentXml(relativePath, xml);
}

void PellanTestFolder::writeWordDocumentXml(const std::string& relativePath, const std::string& xml) const {
  const fs::path file = path_ / relativePath;
  fs::create_directories(file.parent_path());
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  const std::string types = "<?xml version=\"1.0\"?><Types/>";
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
                                   std::pair<const char*, const std::string*>{"word/document.xml", &xml}}) {
    zip_source_t* source = zip_source_buffer(archive, text->data(), text->size(), 0);
    if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}
