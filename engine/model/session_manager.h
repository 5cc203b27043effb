#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/database.h"
#include "model/session_info.h"

namespace borvik {

class Message;
class MessageStore;
class TranscriptCache;

// A line of a session's transcript could not be written (a full disk, a folder that refuses it). Nothing of the
// line is left in the file; what() says so with the system's reason.
class TranscriptWriteError : public std::runtime_error {
 public:
  explicit TranscriptWriteError(const std::string& cause)
      : std::runtime_error("The conversation could not be saved: " + cause) {}
};

// Keeps the engine's sessions: every live record in memory, top-level records mirrored in the `sessions` table,
// sub-agent records in memory only, and one transcript store per session in the folder chosen for it.
// Every operation may be called from any thread.
//
// A write to the table that fails is reported to the caller and leaves memory as it was, so that what the caller
// is told matches what the next start-up will load; a status is the exception. A status is no request that a
// refusal could answer but what became of the session's turn, so memory takes it all the same, and the table
// with the next write that succeeds (or, failing that, when the manager goes).
class SessionManager {
 public:
  // Creates or migrates the `sessions` table and loads every live session. Throws std::runtime_error when the
  // table cannot be created or migrated, and passes through the errors of creating transcript folders.
  SessionManager(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                 std::filesystem::path base_dir);
  // Tries once more to save the statuses the table could not take.
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // A new top-level session with status "pending", saved to the table. Throws std::runtime_error when its row
  // cannot be saved (the session then does not exist), or the error of creating its transcript folder.
  SessionInfo CreateSession(const std::string& display_name, const std::filesystem::path& cwd);

  // A sub-agent session with status "running", kept in memory only, its transcript below the parent's folder.
  // Gives a record with an empty id (and logs) when the parent is not a live top-level session.
  SessionInfo CreateSubagentSession(const std::string& parent_id, const std::string& display_name,
                                    const std::filesystem::path& cwd);

  std::optional<SessionInfo> GetSession(const std::string& id) const;
  // Live top-level sessions, most recently updated first.
  std::vector<SessionInfo> ListSessions() const;

  // Soft-deletes a top-level session (its row keeps a `deleted_at`) or forgets a sub-agent session; files stay on
  // disk. False when the id is unknown or the deletion could not be saved (the session then stays live).
  bool DeleteSession(const std::string& id);

  // Fields to set together; those left empty keep their values.
  struct SessionChanges {
    std::optional<std::string> title{};
    std::optional<std::string> status{};
    std::optional<std::string> expert_id{};
    std::optional<std::string> model{};
  };
  // Sets the given fields and the update time with one table write (each write waits for the disk). False when
  // the id is unknown (nothing is logged) or the changed record of a top-level session could not be saved: the
  // record then keeps its previous values but for a new status, which it takes with the update time (logged as a
  // warning) and which is saved with the next write that succeeds.
  bool UpdateSession(const std::string& id, const SessionChanges& changes);
  // Each sets one field and the update time, as UpdateSession does.
  bool UpdateDisplayName(const std::string& id, const std::string& title);
  bool UpdateStatus(const std::string& id, const std::string& status);
  bool UpdateExpertId(const std::string& id, const std::string& expert_id);
  bool UpdateModel(const std::string& id, const std::string& model);
  // Sets the status of many sessions with as few table writes as it takes (each write waits for the disk).
  // Unknown ids are skipped; gives the number of records changed and saved (sub-agent records need no saving).
  // Records whose write failed take the status all the same, as UpdateSession says.
  size_t UpdateStatuses(const std::vector<std::string>& ids, const std::string& status);

  // Appends to the session's transcript, filling the message's uuid, timestamp and parent uuid in place. An unknown
  // id is logged and nothing is written. Throws TranscriptWriteError when the line could not be written, so that
  // no caller goes on as if it were kept: a history with a gap in it is one a model service refuses.
  void AppendMessage(const std::string& id, const std::shared_ptr<Message>& message);
  void AppendContentReplacement(const std::string& id, const nlohmann::json& record);

  // The session's history, oldest first; `limit` <= 0 gives all of it.
  std::vector<std::shared_ptr<Message>> GetHistory(const std::string& id, int32_t limit = -1) const;
  std::vector<nlohmann::json> GetContentReplacements(const std::string& id) const;

  // The folder of the session's transcript joined with its id; not created here.
  std::optional<std::filesystem::path> GetSessionArtifactDir(const std::string& id);

 private:
  void InitSessionsDatabase();
  void LoadSessionsFromDatabase();
  // The caller holds `mutex_` (shared is enough); creating a store is serialised by `stores_mutex_`.
  std::shared_ptr<MessageStore> GetMessageStoreUnsafe(const std::string& id) const;
  bool SaveSessionToDatabase(const SessionInfo& info);
  // Saves in order, a batch of records per statement; gives how many of the first records were saved.
  size_t SaveSessionsToDatabase(const std::vector<SessionInfo>& infos);
  bool SoftDeleteSessionInDatabase(const std::string& id, int64_t now);
  // The caller holds `mutex_` exclusively. Gives a top-level record the status its failed save carried and marks it
  // for saving later.
  void KeepUnsavedStatus(SessionInfo& record, const std::string& status, int64_t updated_at);
  // The caller holds `mutex_` exclusively. Saves the records whose status the table has not taken yet.
  void SaveUnsavedStatuses();
  void ExecOrThrow(const std::string& sql, const std::string& failure);
  void DropStore(const std::string& id);
  // A live top-level or sub-agent record; the caller holds `mutex_` exclusively.
  SessionInfo* FindSessionUnsafe(const std::string& id);

  std::filesystem::path TopLevelFolder(const std::filesystem::path& cwd) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Database> database_;
  std::filesystem::path base_dir_;
  // Shared by every session's store: each turn reads the whole history, and parses only what is new since.
  std::shared_ptr<TranscriptCache> transcripts_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, SessionInfo> sessions_;
  std::unordered_map<std::string, SessionInfo> subagent_sessions_;
  // Top-level sessions whose status in memory the table has not taken yet; guarded by `mutex_`.
  std::unordered_set<std::string> unsaved_statuses_;
  // Readers under the shared lock may add stores, so the map has a mutex of its own, taken after `mutex_`.
  mutable std::mutex stores_mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<MessageStore>> stores_;
};

}  // namespace borvik
