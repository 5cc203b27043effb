/*
 * Keeps parsed transcripts by path under a count limit and a byte limit. Take moves an entry out
 * and Keep puts one in, so a reader has to keep it again for the next one to find it. Both hold
 * mutex_ while they touch the map, and bytes_ stays the sum of the kept lengths.
 */
#include "model/transcript_cache.h"

#include <algorithm>
#include <utility>

namespace borvik {

TranscriptCache::TranscriptCache(std::size_t max_bytes, std::size_t max_transcripts)
    : max_bytes_(max_bytes), max_transcripts_(max_transcripts) {}

std::unique_ptr<ParsedTranscript> TranscriptCache::Take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(path);
  if (it == kept_.end()) return nullptr;
  std::unique_ptr<ParsedTranscript> parsed = std::move(it->second.parsed);
  bytes_ -= parsed->length;
  kept_.erase(it);
  return parsed;
}

void TranscriptCache::Keep(const std::string& path, std::unique_ptr<ParsedTranscript> parsed) {
  if (!parsed || !Keeps(parsed->length)) return;
  std::lock_guard lock(mutex_);
  if (auto it = kept_.find(path); it != kept_.end()) {
    // Another reader kept the same transcript meanwhile; the newer reading replaces it.
    bytes_ -= it->second.parsed->length;
    kept_.erase(it);
  }
  // Ends because Keeps has shown that this transcript fits alone. With a limit of 25 bytes and two
  // of 10 kept, a third makes 30, so one goes and the total becomes 20.
  while (!kept_.empty() && (kept_.size() >= max_transcripts_ || bytes_ + parsed->length > max_bytes_)) {
    EvictOldest();
  }
  bytes_ += parsed->length;
  kept_.emplace(path, Kept{std::move(parsed), ++clock_});
}

// The caller must hold mutex_ and the map must not be empty, as the iterator found is dereferenced
// unchecked.
void TranscriptCache::EvictOldest() {
  auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                 [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
  bytes_ -= oldest->second.parsed->length;
  kept_.erase(oldest);
}

}  // namespace borvik
