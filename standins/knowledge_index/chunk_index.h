#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document_chunks.h"

namespace pellan {

// What the index knows of one file: the size and modification time it was read at (a file whose both are
// unchanged is not read again) and its chunks; a file that could not be read is kept as failed, without chunks.
struct FileSnapshot {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  bool failed = false;
  std::vector<DocumentChunk> chunks;
};

struct SearchHit {
  std::string path;
  std::string location;
  std::string text;
  double score = 0;
};

// The chunks of a folder's files, keyed by relative path ("/" separators), with a BM25 ranking over the terms of
// tokenizeText. Not thread-safe: its owner serialises access.
class ChunkIndex {
 public:
  void putFile(const std::string& path, FileSnapshot snapshot);
  // Removes the file, or every file below the folder of that name; the removed paths, sorted.
  std::vector<std::string> removePath(const std::string& path);
  void clear();

  const FileSnapshot* find(const std::string& path) const;
  const std::map<std::string, FileSnapshot>& files() const { return files_; }
  int64_t indexedFileCount() const { return indexedFiles_; }
  int64_t chunkCount() const { return static_cast<int64_t>(totalChunks_); }
  int64_t failedFileCount() const { return static_cast<int64_t>(files_.size()) - indexedFiles_; }

  // The best `limit` chunks for the query among the files whose path starts with `pathPrefix`, best first.
  std::vector<SearchHit> search(std::string_view query, size_t limit, std::string_view pathPrefix) const;

 private:
  // Term ids with their counts in one chunk, sorted by id.
  struct ChunkTerms {
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    uint32_t length = 0;
  };

  ChunkTerms countTerms(std::string_view text);
  void forget(const std::string& path);

  std::map<std::string, FileSnapshot> files_;
  std::unordered_map<std::string, std::vector<ChunkTerms>> terms_;
  std::unordered_map<std::string, uint32_t> termIds_;
  std::vector<uint32_t> documentFrequency_;
  uint64_t totalChunks_ = 0;
  uint64_t totalLength_ = 0;
  int64_t indexedFiles_ = 0;
};

}  // namespace pellan
