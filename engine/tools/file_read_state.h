#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/text_encoding.h"
#include "tools/lru_cache.h"

namespace borvik {

enum class TextLineEnding : int32_t {
  Lf = 0,
  CrLf = 1,
};

// What one session loop knows about a file it has read or written.
struct FileReadRecord {
  std::filesystem::file_time_type mtime{};
  // The whole text (UTF-8, no byte-order mark, no CR); only for whole-file reads and writes, and only when
  // small enough to keep.
  std::optional<std::string> content;
  // First line read (1-based); only records made by Read have it.
  std::optional<int32_t> offset;
  std::optional<int32_t> limit;
  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  TextLineEnding line_ending = TextLineEnding::Lf;
};

// The files one session loop has read or written, least recently used evicted first. Shared between the
// loop and every tool context it builds.
class FileReadState {
 public:
  static constexpr std::size_t kDefaultCapacity = 100;

  explicit FileReadState(std::size_t capacity = kDefaultCapacity) : cache(capacity) {}

  // Forgets every record.
  void Clear() {
    std::lock_guard<std::mutex> lock(cache.mutex());
    cache.ClearLocked();
    content_bytes = 0;
  }

  common::LruCache<std::string, FileReadRecord> cache;
  // Total size of the `content` texts held; guarded by cache.mutex().
  std::size_t content_bytes = 0;
};

// One record of a snapshot: the file's path and what was recorded for it.
struct FileReadStateEntry {
  std::filesystem::path path;
  std::filesystem::file_time_type mtime{};
  std::optional<std::string> content;
  std::optional<int32_t> offset;
  std::optional<int32_t> limit;
  TextEncoding encoding = TextEncoding::Utf8;
  bool has_bom = false;
  TextLineEnding line_ending = TextLineEnding::Lf;
};

namespace file_tool {

// The key of a path's record: its weakly canonical form (links of the existing part resolved), else its
// lexically normal form, so two spellings of one file share a record.
std::string FileReadStateKey(const std::filesystem::path& path);

// Forgets the record of one file; does nothing without a state or a record.
void ClearFileReadState(const std::shared_ptr<FileReadState>& state, const std::filesystem::path& path);

// Copies of all records, most recently used first; empty without a state. The state is not changed.
std::vector<FileReadStateEntry> SnapshotFileReadState(const std::shared_ptr<FileReadState>& state);

}  // namespace file_tool
}  // namespace borvik
