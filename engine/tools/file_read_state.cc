/*
 * Keys the per-file read records by resolved path, and removes or copies them under the cache's
 * mutex.
 */
#include "tools/file_read_state.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace borvik::file_tool {

std::string FileReadStateKey(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  // When the path cannot be resolved, the key is cleaned up as text only, so symbolic links stay
  // unresolved.
  if (ec) key = path.lexically_normal();
  return key.native();
}

void ClearFileReadState(const std::shared_ptr<FileReadState>& state, const std::filesystem::path& path) {
  if (!state) return;
  // Computed before locking, because resolving a path goes to the file system.
  const std::string key = FileReadStateKey(path);
  std::lock_guard<std::mutex> lock(state->cache.mutex());
  if (const FileReadRecord* record = state->cache.FindLocked(key)) {
    const std::size_t size = record->content ? record->content->size() : 0;
    // Clamped so the unsigned total cannot wrap: with 10 counted and a size of 12, it drops to 0.
    // The size is read before the erase, while the record still exists.
    state->content_bytes -= std::min(size, state->content_bytes);
    state->cache.EraseLocked(key);
  }
}

std::vector<FileReadStateEntry> SnapshotFileReadState(const std::shared_ptr<FileReadState>& state) {
  if (!state) return {};
  // Records are only copied under the lock, most recent first; the entries are built after it is
  // released.
  std::vector<std::pair<std::string, FileReadRecord>> copies;
  {
    std::lock_guard<std::mutex> lock(state->cache.mutex());
    copies.reserve(state->cache.SizeLocked());
    state->cache.ForEachMostRecentFirstLocked(
        [&](const std::string& key, const FileReadRecord& record) { copies.emplace_back(key, record); });
  }
  std::vector<FileReadStateEntry> entries;
  entries.reserve(copies.size());
  for (auto& [key, record] : copies) {
    entries.push_back(FileReadStateEntry{std::filesystem::path(key), record.mtime, std::move(record.content),
                                         record.offset, record.limit, record.encoding, record.has_bom,
                                         record.line_ending});
  }
  return entries;
}

}  // namespace borvik::file_tool
