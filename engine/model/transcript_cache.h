#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/sha256.h"
#include "model/message.h"

namespace borvik {

// What the lines of a transcript hold, in file order, and what could not be read from them.
struct TranscriptLines {
  std::vector<std::shared_ptr<Message>> entries;  // split assistant messages joined; no limit applied
  std::vector<nlohmann::json> replacements;       // the records of the content-replacement lines
  std::vector<std::string> entry_errors;          // why a line gave no entry
  std::vector<std::string> replacement_errors;    // why a line could not be checked for a replacement
};

// What a transcript's complete lines (each ended by "\n") hold, with what recognises those lines: their length and
// digest. No copy of the text is kept, so a kept transcript costs about what its entries do.
struct ParsedTranscript {
  std::size_t length = 0;
  Sha256 digest;
  TranscriptLines lines;

  // Counts `bytes`, the complete lines that follow those read so far, as read.
  void Read(std::string_view bytes) {
    length += bytes.size();
    digest.Update(bytes);
  }
};

// The parsed transcripts of the sessions read last, shared by every transcript store of one session manager, so
// that a turn parses only the lines written since the session was last read instead of the whole conversation.
// A reader compares the length and digest of the file's first bytes with those kept before trusting the rest, so
// a transcript changed by anyone is parsed again. Holds at most `max_transcripts` transcripts and `max_bytes`
// bytes of their text (their entries cost about as much), the least recently used going first; a transcript
// larger than that is never kept. Safe to use from any thread.
class TranscriptCache {
 public:
  static constexpr std::size_t kDefaultMaxBytes = 32 << 20;
  static constexpr std::size_t kDefaultMaxTranscripts = 16;

  explicit TranscriptCache(std::size_t max_bytes = kDefaultMaxBytes,
                           std::size_t max_transcripts = kDefaultMaxTranscripts);

  // Hands out what is kept for `path` and forgets it, so that readers never share one copy; null when nothing is.
  std::unique_ptr<ParsedTranscript> Take(const std::string& path);
  // Whether a transcript of `text_bytes` would be kept: a writer asks before it parses what it wrote.
  bool Keeps(std::size_t text_bytes) const { return text_bytes <= max_bytes_ && max_transcripts_ > 0; }
  // Keeps `parsed` for `path`, making room when needed.
  void Keep(const std::string& path, std::unique_ptr<ParsedTranscript> parsed);

 private:
  struct Kept {
    std::unique_ptr<ParsedTranscript> parsed;
    uint64_t last_use = 0;
  };

  void EvictOldest();

  const std::size_t max_bytes_;
  const std::size_t max_transcripts_;
  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;
  std::size_t bytes_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace borvik
