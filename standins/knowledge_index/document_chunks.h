#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folder_files.h"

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

// The most text, in bytes, the chunks of a file of this name and size hold: a text file's size (none beyond
// 64 MiB, which is not read); a Word document's text, which a small archive can expand a thousandfold, at most
// 16 times the document's size and 16 MiB, and the rest of the document is not read.
uint64_t largestDocumentText(std::string_view fileName, uint64_t fileSize);

// The most chunks text of this many bytes is cut into: a chunk closes after about 1,200 bytes, except the one
// before and the last piece of a line or paragraph longer than that, and the last chunk.
uint64_t largestChunkCount(uint64_t textBytes);

// Reads an open regular file of an indexable kind named `fileName`, `fileSize` bytes long (nothing beyond them
// is read), into chunks of whole lines (text) or whole paragraphs (Word documents). Text that is not UTF-8, an
// unreadable file and a broken Word document are failures.
DocumentReadResult readDocumentChunks(UniqueFd file, std::string_view fileName, uint64_t fileSize);

}  // namespace pellan
