#pragma once

#include "model/message.h"
#include "model/transcript_cache.h"

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace borvik {

// The append-only JSONL transcripts of one folder, one file per session.
class MessageStore {
 public:
  // Creates `directory` with its parents; throws std::filesystem::filesystem_error when it cannot. With a `cache`,
  // a reader parses only the lines appended since the transcript was last read through it.
  MessageStore(std::filesystem::path directory, std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<TranscriptCache> cache = nullptr);

  std::filesystem::path TranscriptPath(const std::string& session_id) const;

  // Assigns the message's uuid and timestamp when empty and its parent uuid (the session's last line), then
  // appends it. An assistant message with several blocks becomes one line per block, chained by parent uuid.
  // False when the transcript could not be written; `cause`, when given, then says why (the system's words for
  // it, as "No space left on device").
  bool AppendMessage(const std::string& session_id, const std::shared_ptr<Message>& message,
                     std::string* cause = nullptr);
  // Appends a content-replacement line holding `record`; it does not become the parent of the next message.
  bool AppendContentReplacement(const std::string& session_id, const nlohmann::json& record,
                                std::string* cause = nullptr);

  // The session's messages, oldest first; a split assistant message comes back whole. `limit` > 0 keeps the
  // newest `limit` entries. Unreadable lines are logged and skipped, and so are tool results whose call is not
  // right before them (the file keeps them).
  std::vector<std::shared_ptr<Message>> GetHistory(const std::string& session_id, int32_t limit = 0) const;
  // The replacement records of the session's content-replacement lines, in file order.
  std::vector<nlohmann::json> GetContentReplacements(const std::string& session_id) const;
  // The uuid of the session's last message line, remembered after the first look-up.
  std::optional<std::string> GetLastMessageId(const std::string& session_id);

 private:
  bool AppendLines(const std::string& session_id, const std::string& lines, std::string* cause);
  // Reads `written`, just appended at byte `start` of the transcript at `path`, into the cache's copy when that
  // copy ends at `start`: a transcript this store writes is then never parsed again by its readers.
  void KeepWritten(const std::string& path, std::size_t start, std::string_view written);
  // The whole transcript into `text`; false when the id names no plain file or there is no transcript, and,
  // logged, when it could not be read. The caller holds `mutex_`.
  bool ReadTranscript(const std::string& session_id, std::string* text) const;
  enum class LinePart { kEntries, kReplacements };
  // The `part` of what the transcript's lines hold now, with the errors of that part; entries are copies, so that
  // callers may change them. False when there is no transcript (see ReadTranscript). The caller holds `mutex_`.
  bool ReadLines(const std::string& session_id, LinePart part, TranscriptLines* lines) const;

  std::filesystem::path directory_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<TranscriptCache> cache_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::string> last_message_uuid_;
};

}  // namespace borvik
