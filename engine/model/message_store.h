#pragma once

#include "model/message.h"

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace borvik {

// The append-only JSONL transcripts of one folder, one file per session.
class MessageStore {
 public:
  // Creates `directory` with its parents; throws std::filesystem::filesystem_error when it cannot.
  MessageStore(std::filesystem::path directory, std::shared_ptr<spdlog::logger> logger);

  std::filesystem::path TranscriptPath(const std::string& session_id) const;

  // Assigns the message's uuid and timestamp when empty and its parent uuid (the session's last line), then
  // appends it. An assistant message with several blocks becomes one line per block, chained by parent uuid.
  // False when the transcript could not be written.
  bool AppendMessage(const std::string& session_id, const std::shared_ptr<Message>& message);
  // Appends a content-replacement line holding `record`; it does not become the parent of the next message.
  bool AppendContentReplacement(const std::string& session_id, const nlohmann::json& record);

  // The session's messages, oldest first; a split assistant message comes back whole. `limit` > 0 keeps the
  // newest `limit` entries. Unreadable lines are logged and skipped.
  std::vector<std::shared_ptr<Message>> GetHistory(const std::string& session_id, int32_t limit = 0) const;
  // The replacement records of the session's content-replacement lines, in file order.
  std::vector<nlohmann::json> GetContentReplacements(const std::string& session_id) const;
  // The uuid of the session's last message line, remembered after the first look-up.
  std::optional<std::string> GetLastMessageId(const std::string& session_id);

 private:
  bool AppendLines(const std::string& session_id, const std::string& lines);
  // The whole transcript into `text`; false when the id names no plain file or there is no transcript, and,
  // logged, when it could not be read. The caller holds `mutex_`.
  bool ReadTranscript(const std::string& session_id, std::string* text) const;

  std::filesystem::path directory_;
  std::shared_ptr<spdlog::logger> logger_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::string> last_message_uuid_;
};

}  // namespace borvik
