#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pellan {

// A piece of a document that search results show: its place in the document ("lines 3-9", "paragraphs 2-4") and
// its text.
struct DocumentChunk {
  std::string location;
  std::string text;
};

struct DocumentReadResult {
  bool ok = false;
  std::string error;
  std::vector<DocumentChunk> chunks;
};

// Whether a file of this name is indexed at all: UTF-8 text (.txt .md .csv .json) or a Word document (.docx).
bool isIndexableFileName(std::string_view fileName);

// Reads a file of an indexable kind into chunks of whole lines (text) or whole paragraphs (Word documents). Text
// that is not UTF-8, an unreadable file and a broken Word document are failures.
DocumentReadResult readDocumentChunks(const std::filesystem::path& path);

// The paragraphs of a Word document's main part (word/document.xml), entities decoded, tabs and breaks kept;
// empty paragraphs stay as empty texts so that numbering follows the document.
std::vector<std::string> wordDocumentParagraphs(std::string_view documentXml);

}  // namespace pellan
