/*
 * Serves sessions from maps in memory and mirrors the top-level ones to SQLite. Construction
 * creates or migrates the table, loads the live rows and opens a transcript store for each. From
 * then on a change to a top-level record is made on a copy, written to the table and taken into
 * the map only if the write succeeded; a status is taken regardless and its id set aside, to be
 * written again before a later table write or in the destructor. Messages go to per-session
 * stores. `mutex_` guards the records and is not recursive, so helpers that run under it must not
 * lock it.
 */
#include "model/session_manager.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "base/random_util.h"
#include "base/string_util.h"
#include "base/time_util.h"
#include "model/message.h"
#include "model/message_store.h"
#include "model/transcript_cache.h"

namespace borvik {
namespace {

// IF NOT EXISTS leaves an older table as it is, so a column added here must also be added to the
// migration in InitSessionsDatabase.
constexpr const char* kCreateSessionsTable =
    "CREATE TABLE IF NOT EXISTS sessions ("
    "id TEXT PRIMARY KEY, "
    "cwd TEXT NOT NULL, "
    "title TEXT, "
    "status TEXT NOT NULL DEFAULT 'pending', "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, "
    "deleted_at INTEGER, "
    "model TEXT, "
    "expert_id TEXT)";

// The column order here, the placeholders in kSessionRow and the bind offsets in
// SaveSessionsToDatabase have to change together.
constexpr const char* kInsertSessions =
    "INSERT INTO sessions (id, cwd, title, status, created_at, updated_at, deleted_at, model, expert_id) VALUES ";
constexpr const char* kSessionRow = "(?, ?, ?, ?, ?, ?, NULL, ?, ?)";
// An id that is already in the table has its row overwritten. Clearing deleted_at means that
// saving a record also brings a soft-deleted row back to life.
constexpr const char* kOnConflictUpdate =
    " ON CONFLICT(id) DO UPDATE SET cwd = excluded.cwd, title = excluded.title, status = excluded.status, "
    "created_at = excluded.created_at, updated_at = excluded.updated_at, deleted_at = NULL, "
    "model = excluded.model, expert_id = excluded.expert_id";
// Counts the question marks in kSessionRow, not its nine values: deleted_at is a literal NULL and
// takes no parameter.
constexpr int kSessionRowParameters = 8;
// Rows per statement, far below SQLite's limit on bound parameters.
constexpr size_t kMaxRowsPerSave = 100;

// The transcript folder below "projects" for a working folder. "." and ".." are refused as well as an empty name:
// they would put transcripts into "projects" itself or into the base directory.
std::string ProjectFolderName(const std::filesystem::path& cwd) {
  // Normalising works on the text alone and reads no disk: "/w/x/../beta" gives "beta". A trailing
  // slash leaves an empty last part, so "/w/acme/" gives "default". Working folders with the same
  // last name share one transcript folder.
  std::string name = cwd.lexically_normal().filename().string();
  if (name.empty() || name == "." || name == "..") return "default";
  return name;
}

}  // namespace

SessionManager::SessionManager(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<Database> database,
                               std::filesystem::path base_dir)
    : logger_(std::move(logger)),
      database_(std::move(database)),
      base_dir_(std::move(base_dir)),
      transcripts_(std::make_shared<TranscriptCache>()) {
  // The table comes first: loading selects model and expert_id, which an older file gets only from
  // the migration.
  InitSessionsDatabase();
  LoadSessionsFromDatabase();
}

SessionManager::~SessionManager() {
  std::unique_lock lock(mutex_);
  SaveUnsavedStatuses();
}

// For the schema statements, without which the manager cannot work: a failure leaves the
// constructor as an exception.
void SessionManager::ExecOrThrow(const std::string& sql, const std::string& failure) {
  char* error = nullptr;
  if (sqlite3_exec(database_->handle(), sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return;
  logger_->warn("SQL execution failed: {} | SQL: {}", error != nullptr ? error : "unknown error", sql);
  // SQLite allocated the message, so it is released here, after the log line has read it;
  // sqlite3_free accepts null.
  sqlite3_free(error);
  throw std::runtime_error(failure);
}

void SessionManager::InitSessionsDatabase() {
  ExecOrThrow(kCreateSessionsTable, "Failed to initialize sessions table");
  // Files written before these columns existed are migrated in place, expert_id first.
  for (const std::string column : {"expert_id", "model"}) {
    // Each row of table_info describes one column, with its name at index 1. Returning false on a
    // match ends the query early.
    bool present = false;
    database_->Query("PRAGMA table_info(sessions)", [&](sqlite3_stmt* stmt) {
      present = ColumnText(stmt, 1) == column;
      return !present;
    });
    // SQLite's ADD COLUMN fails on a column that exists, hence the check above. The name is joined
    // into the text because identifiers cannot be bound.
    if (!present) ExecOrThrow("ALTER TABLE sessions ADD COLUMN " + column + " TEXT", "Failed to migrate sessions table");
  }
}

void SessionManager::LoadSessionsFromDatabase() {
  std::vector<SessionInfo> rows;
  // The columns are named because their order differs: a new table has model before expert_id, a
  // migrated one has them the other way round.
  database_->Query(
      "SELECT id, cwd, title, status, created_at, updated_at, model, expert_id FROM sessions "
      "WHERE deleted_at IS NULL",
      [&](sqlite3_stmt* stmt) {
        SessionInfo info;
        info.id = ColumnText(stmt, 0);
        info.cwd = ColumnText(stmt, 1);
        info.title = ColumnText(stmt, 2);
        info.status = ColumnText(stmt, 3);
        if (info.status.empty()) info.status = "pending";
        info.created_at = sqlite3_column_int64(stmt, 4);
        info.updated_at = sqlite3_column_int64(stmt, 5);
        info.model = ColumnText(stmt, 6);
        info.expert_id = ColumnText(stmt, 7);
        rows.push_back(std::move(info));
        return true;
      });

  std::vector<std::string> ids;
  {
    std::unique_lock lock(mutex_);
    // The id is read as the key before the assignment moves the record's contents away; std::move
    // itself is only a cast.
    for (auto& info : rows) sessions_[info.id] = std::move(info);
    ids.reserve(sessions_.size());
    for (const auto& [id, info] : sessions_) ids.push_back(id);
  }
  // Primes each store's last-message cache, so the first message after a restart names the file's last message.
  for (const auto& id : ids) {
    // `mutex_` is not held here, which is sound only because no other thread can reach the object
    // while it is being constructed.
    if (auto store = GetMessageStoreUnsafe(id)) store->GetLastMessageId(id);
  }
  logger_->info("Loaded {} sessions from SQLite", ids.size());
}

std::filesystem::path SessionManager::TopLevelFolder(const std::filesystem::path& cwd) const {
  return base_dir_ / "projects" / ProjectFolderName(cwd);
}

std::shared_ptr<MessageStore> SessionManager::GetMessageStoreUnsafe(const std::string& id) const {
  std::lock_guard stores_lock(stores_mutex_);
  // Sub-agent stores are found only by this lookup. Their records do not keep the parent's id, so
  // the code below, which knows top-level folders alone, could not rebuild one.
  if (auto it = stores_.find(id); it != stores_.end()) return it->second;
  auto session = sessions_.find(id);
  if (session == sessions_.end()) return nullptr;
  auto store = std::make_shared<MessageStore>(TopLevelFolder(session->second.cwd), logger_, transcripts_);
  stores_[id] = store;
  return store;
}

// The pointer stays valid when the map grows, but not once the record is erased, so it must not be
// used after the lock is released.
SessionInfo* SessionManager::FindSessionUnsafe(const std::string& id) {
  if (auto it = sessions_.find(id); it != sessions_.end()) return &it->second;
  if (auto it = subagent_sessions_.find(id); it != subagent_sessions_.end()) return &it->second;
  return nullptr;
}

void SessionManager::DropStore(const std::string& id) {
  std::lock_guard stores_lock(stores_mutex_);
  stores_.erase(id);
}

bool SessionManager::SaveSessionToDatabase(const SessionInfo& info) { return SaveSessionsToDatabase({info}) == 1; }

// Each statement is one commit, and a commit waits for the disk: many records go in a few statements.
size_t SessionManager::SaveSessionsToDatabase(const std::vector<SessionInfo>& infos) {
  size_t saved = 0;
  // Takes up to 100 records a round: 250 records go as 100, 100 and 50. An empty list runs no
  // statement and gives 0.
  while (saved < infos.size()) {
    const size_t count = std::min(kMaxRowsPerSave, infos.size() - saved);
    std::string sql = kInsertSessions;
    for (size_t i = 0; i < count; ++i) sql += i == 0 ? kSessionRow : std::string(", ") + kSessionRow;
    sql += kOnConflictUpdate;
    const bool ok = database_->Execute(sql, [&](Database::Binder& b) {
      for (size_t i = 0; i < count; ++i) {
        const SessionInfo& info = infos[saved + i];
        // SQLite numbers parameters from 1, so the third row (i = 2) has offset 16 and fills
        // parameters 17 to 24.
        const int at = static_cast<int>(i) * kSessionRowParameters;
        b.BindText(at + 1, info.id);
        b.BindText(at + 2, info.cwd.string());
        b.BindText(at + 3, info.title);
        b.BindText(at + 4, info.status);
        b.BindInt64(at + 5, info.created_at);
        b.BindInt64(at + 6, info.updated_at);
        b.BindText(at + 7, info.model);
        b.BindText(at + 8, info.expert_id);
      }
    });
    // A refused statement keeps none of its rows, and stopping here makes the result a prefix
    // length. If the second of three batches fails, 100 is returned and callers treat the records
    // from index 100 on as unsaved.
    if (!ok) break;
    saved += count;
  }
  return saved;
}

// `record` must be the entry in sessions_, because SaveUnsavedStatuses looks the id up there and
// writes what it then finds. A second failure for the same session therefore adds no entry, and
// the latest status is the one saved.
void SessionManager::KeepUnsavedStatus(SessionInfo& record, const std::string& status, int64_t updated_at) {
  record.status = status;
  record.updated_at = updated_at;
  unsaved_statuses_.insert(record.id);
  logger_->warn("Session {} is {}; the database did not take that yet", record.id, PrintablePeerText(status));
}

void SessionManager::SaveUnsavedStatuses() {
  if (unsaved_statuses_.empty()) return;
  // Whole records are copied, since the upsert replaces the full row.
  std::vector<SessionInfo> records;
  for (const std::string& id : unsaved_statuses_) {
    if (auto it = sessions_.find(id); it != sessions_.end()) records.push_back(it->second);
  }
  const size_t saved = SaveSessionsToDatabase(records);
  if (saved == records.size()) {
    unsaved_statuses_.clear();
    return;
  }
  // Only the saved prefix is unmarked. With 150 waiting and the second statement refused, the
  // first 100 are forgotten and 50 wait for another try.
  for (size_t i = 0; i < saved; ++i) unsaved_statuses_.erase(records[i].id);
}

bool SessionManager::SoftDeleteSessionInDatabase(const std::string& id, int64_t now) {
  return database_->Execute("UPDATE sessions SET deleted_at = ?, updated_at = ? WHERE id = ?",
                            [&](Database::Binder& b) {
                              b.BindInt64(1, now);
                              b.BindInt64(2, now);
                              b.BindText(3, id);
                            });
}

SessionInfo SessionManager::CreateSession(const std::string& display_name, const std::filesystem::path& cwd) {
  std::unique_lock lock(mutex_);
  SessionInfo info;
  info.id = common::RandomUtil::GenerateUuid();
  info.created_at = info.updated_at = common::NowMs();
  info.title = display_name;
  info.cwd = cwd;
  info.status = "pending";

  // A failure here does not stop the creation; the statuses stay marked.
  SaveUnsavedStatuses();
  // Store and row come first, so that a failure leaves no session behind that a restart would not bring back.
  auto store = std::make_shared<MessageStore>(TopLevelFolder(cwd), logger_, transcripts_);
  // Nothing has to be undone on this throw, as neither map has been touched yet.
  if (!SaveSessionToDatabase(info)) throw std::runtime_error("Failed to save session: " + info.id);
  sessions_[info.id] = info;
  {
    std::lock_guard stores_lock(stores_mutex_);
    stores_[info.id] = std::move(store);
  }
  logger_->info("Created new session: {}", info.id);
  return info;
}

SessionInfo SessionManager::CreateSubagentSession(const std::string& parent_id, const std::string& display_name,
                                                  const std::filesystem::path& cwd) {
  std::unique_lock lock(mutex_);
  // Looking in sessions_ alone means that a sub-agent cannot be the parent of another one.
  if (sessions_.find(parent_id) == sessions_.end()) {
    logger_->error("Cannot create subagent session: parent session '{}' not found", PrintablePeerText(parent_id));
    return SessionInfo{};
  }
  SessionInfo info;
  info.id = "agent-" + common::RandomUtil::GenerateHexString(8);
  info.created_at = info.updated_at = common::NowMs();
  info.title = display_name;
  info.cwd = cwd;
  info.status = "running";

  // Built from the sub-agent's own working folder: "/w/acme" gives
  // projects/acme/<parent_id>/subagents. It lies in the parent's artifact folder only if both
  // working folders map to the same name.
  auto dir = TopLevelFolder(cwd) / parent_id / "subagents";
  auto store = std::make_shared<MessageStore>(dir, logger_, transcripts_);
  subagent_sessions_[info.id] = info;
  {
    std::lock_guard stores_lock(stores_mutex_);
    // The store has to be registered now, because GetMessageStoreUnsafe cannot create it later.
    stores_[info.id] = std::move(store);
  }
  logger_->info("Created subagent session: {} (parent={}, dir={})", info.id, parent_id, dir.string());
  return info;
}

std::optional<SessionInfo> SessionManager::GetSession(const std::string& id) const {
  std::shared_lock lock(mutex_);
  if (auto it = sessions_.find(id); it != sessions_.end()) return it->second;
  if (auto it = subagent_sessions_.find(id); it != subagent_sessions_.end()) return it->second;
  return std::nullopt;
}

std::vector<SessionInfo> SessionManager::ListSessions() const {
  std::vector<SessionInfo> list;
  {
    // The lock covers only the copying; sorting works on the copy and holds up no writer.
    std::shared_lock lock(mutex_);
    list.reserve(sessions_.size());
    for (const auto& [id, info] : sessions_) list.push_back(info);
  }
  std::sort(list.begin(), list.end(),
            [](const SessionInfo& a, const SessionInfo& b) { return a.updated_at > b.updated_at; });
  return list;
}

bool SessionManager::DeleteSession(const std::string& id) {
  std::unique_lock lock(mutex_);
  if (sessions_.count(id) != 0) {
    SaveUnsavedStatuses();
    // The row is marked first: a session that stayed live in the table must stay live here too.
    if (!SoftDeleteSessionInDatabase(id, common::NowMs())) return false;
    DropStore(id);
    sessions_.erase(id);
    // A waiting status goes with its record, since writing it through the upsert would clear the
    // deleted_at just set.
    unsaved_statuses_.erase(id);
    logger_->info("Deleted session: {}", id);
    return true;
  }
  if (subagent_sessions_.count(id) != 0) {
    DropStore(id);
    subagent_sessions_.erase(id);
    logger_->info("Deleted subagent session: {}", id);
    return true;
  }
  logger_->warn("Cannot delete non-existent session: {}", PrintablePeerText(id));
  return false;
}

bool SessionManager::UpdateSession(const std::string& id, const SessionChanges& changes) {
  // The time moves on even when no field is given.
  auto apply = [&changes](SessionInfo& info) {
    if (changes.title) info.title = *changes.title;
    if (changes.status) info.status = *changes.status;
    if (changes.expert_id) info.expert_id = *changes.expert_id;
    if (changes.model) info.model = *changes.model;
    info.updated_at = common::NowMs();
  };
  std::unique_lock lock(mutex_);
  if (auto it = sessions_.find(id); it != sessions_.end()) {
    SaveUnsavedStatuses();
    // The copy starts from memory, so it also carries a status the table refused earlier; a
    // successful save below settles both.
    SessionInfo changed = it->second;
    apply(changed);
    if (!SaveSessionToDatabase(changed)) {
      if (changes.status) KeepUnsavedStatus(it->second, *changes.status, changed.updated_at);
      return false;
    }
    it->second = std::move(changed);
    unsaved_statuses_.erase(id);
    return true;
  }
  if (auto it = subagent_sessions_.find(id); it != subagent_sessions_.end()) {
    apply(it->second);
    return true;
  }
  return false;
}

// The designated initialiser leaves the other optionals empty, and UpdateSession skips those.
bool SessionManager::UpdateDisplayName(const std::string& id, const std::string& title) {
  return UpdateSession(id, {.title = title});
}

bool SessionManager::UpdateStatus(const std::string& id, const std::string& status) {
  return UpdateSession(id, {.status = status});
}

size_t SessionManager::UpdateStatuses(const std::vector<std::string>& ids, const std::string& status) {
  std::unique_lock lock(mutex_);
  // One time for the whole call, so all the records it changes sort as equally recent.
  const int64_t now = common::NowMs();
  size_t updated = 0;
  std::vector<SessionInfo> changed;
  // One statement may not change a row twice.
  std::unordered_set<std::string> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    if (auto it = sessions_.find(id); it != sessions_.end()) {
      SessionInfo record = it->second;
      record.status = status;
      record.updated_at = now;
      changed.push_back(std::move(record));
    } else if (auto sub = subagent_sessions_.find(id); sub != subagent_sessions_.end()) {
      sub->second.status = status;
      sub->second.updated_at = now;
      ++updated;
    }
  }
  // Runs before the new statuses are written, so that an older waiting status cannot overwrite one
  // of them.
  SaveUnsavedStatuses();
  const size_t saved = SaveSessionsToDatabase(changed);
  for (size_t i = 0; i < changed.size(); ++i) {
    // The entry exists: the id was found above under the same lock.
    SessionInfo& record = sessions_[changed[i].id];
    // `saved` is a prefix length. With 150 records and the second statement refused, indexes 0 to
    // 99 are taken over whole and 100 to 149 keep only the status and time.
    if (i < saved) {
      record = std::move(changed[i]);
      // The id is read from the map's record because the one in `changed` has been moved from.
      unsaved_statuses_.erase(record.id);
    } else {
      KeepUnsavedStatus(record, status, now);
    }
  }
  return updated + saved;
}

bool SessionManager::UpdateExpertId(const std::string& id, const std::string& expert_id) {
  return UpdateSession(id, {.expert_id = expert_id});
}

bool SessionManager::UpdateModel(const std::string& id, const std::string& model) {
  return UpdateSession(id, {.model = model});
}

void SessionManager::AppendMessage(const std::string& id, const std::shared_ptr<Message>& message) {
  // Exclusive although the line goes to a file, because the record's update time is written below.
  std::unique_lock lock(mutex_);
  SessionInfo* info = FindSessionUnsafe(id);
  if (info == nullptr) {
    logger_->error("Session not found: {}", PrintablePeerText(id));
    return;
  }
  auto store = GetMessageStoreUnsafe(id);
  if (!store) return;
  std::string cause;
  if (!store->AppendMessage(id, message, &cause)) throw TranscriptWriteError(cause);
  // Reached only after the line was written, so a failed append leaves the time alone. This
  // changes memory only; the row gets the new time when the record is next saved.
  info->updated_at = common::NowMs();
}

void SessionManager::AppendContentReplacement(const std::string& id, const nlohmann::json& record) {
  std::unique_lock lock(mutex_);
  SessionInfo* info = FindSessionUnsafe(id);
  if (info == nullptr) {
    logger_->error("Session not found: {}", PrintablePeerText(id));
    return;
  }
  auto store = GetMessageStoreUnsafe(id);
  if (!store) return;
  std::string cause;
  if (!store->AppendContentReplacement(id, record, &cause)) {
    logger_->error("Failed to append content replacement to session: {}", id);
    throw TranscriptWriteError(cause);
  }
  info->updated_at = common::NowMs();
}

std::vector<std::shared_ptr<Message>> SessionManager::GetHistory(const std::string& id, int32_t limit) const {
  // Shared is enough even if a store has to be created, as `stores_mutex_` guards that map. An
  // unknown id gives an empty history, the same as a session without messages.
  std::shared_lock lock(mutex_);
  auto store = GetMessageStoreUnsafe(id);
  if (!store) return {};
  return store->GetHistory(id, limit);
}

std::vector<nlohmann::json> SessionManager::GetContentReplacements(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto store = GetMessageStoreUnsafe(id);
  if (!store) return {};
  return store->GetContentReplacements(id);
}

std::optional<std::filesystem::path> SessionManager::GetSessionArtifactDir(const std::string& id) {
  std::unique_lock lock(mutex_);
  auto store = GetMessageStoreUnsafe(id);
  if (!store) return std::nullopt;
  // For a transcript at projects/acme/<id>.jsonl this gives projects/acme/<id>, beside the file.
  return store->TranscriptPath(id).parent_path() / id;
}

}  // namespace borvik
