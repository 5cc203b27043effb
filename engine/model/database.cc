#include "model/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <stdexcept>

#include "base/private_files.h"

namespace borvik {
namespace {

// More distinct statements than the stores run; a caller building SQL of many shapes cannot make the set grow
// without bound.
constexpr std::size_t kMaxIdleStatements = 64;

// Creates the file 0600 when missing and narrows it and the journal files beside it to their owner.
void KeepPrivate(const std::string& path) {
  if (path == ":memory:") return;
  // A new file is made here, empty, which SQLite takes as a new database; it would make it 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // SQLite gives its journal, WAL and shared-memory files the mode of the database file, so narrowing that one
  // keeps those it makes later private; ones an earlier version left behind are narrowed here.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) NarrowToOwner(path + suffix);
}

}  // namespace

void Database::StatementDeleter::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

// The statement of one call, handed back on every way out, a throwing binder or row function included.
class Database::Lease {
 public:
  Lease(Database& database, const std::string& sql, const char* what)
      : database_(database), sql_(sql), stmt_(database.TakeStatement(sql, what, &kept_)) {}
  ~Lease() {
    if (stmt_) database_.ReturnStatement(sql_, std::move(stmt_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  sqlite3_stmt* get() const { return stmt_.get(); }
  // Whether the statement was kept from an earlier call rather than prepared for this one.
  bool kept() const { return kept_; }
  void Discard() { stmt_.reset(); }

 private:
  Database& database_;
  const std::string& sql_;
  bool kept_ = false;
  StatementPtr stmt_;
};

void Database::Binder::BindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Database::Binder::BindInt64(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Database::Binder::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

Database::Database(const std::filesystem::path& path, std::shared_ptr<spdlog::logger> logger)
    : path_(path.string()), logger_(std::move(logger)) {
  if (path_.empty()) throw std::invalid_argument("Database requires a non-empty SQLite file path");
  KeepPrivate(path_);

  // Full-mutex (serialized) mode whatever the library's compile-time default, because the stores share this one
  // connection across threads.
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "unknown error";
    if (db != nullptr) sqlite3_close(db);
    logger_->error("Failed to open database {}: {}", path_, message);
    throw std::runtime_error("Failed to open SQLite database: " + message);
  }
  handle_ = db;
}

Database::~Database() {
  // SQLite refuses to close a connection that still has statements.
  idle_statements_.clear();
  sqlite3_close(handle_);
}

Database::StatementPtr Database::TakeStatement(const std::string& sql, const char* what, bool* kept) {
  {
    std::lock_guard lock(statements_mutex_);
    if (auto it = idle_statements_.find(sql); it != idle_statements_.end()) {
      StatementPtr stmt = std::move(it->second);
      idle_statements_.erase(it);
      *kept = true;
      return stmt;
    }
  }
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &raw, nullptr);
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) {
    logger_->warn("Failed to prepare {}: {} | SQL: {}", what, sqlite3_errmsg(handle_), sql);
    return nullptr;
  }
  return stmt;
}

void Database::ReturnStatement(const std::string& sql, StatementPtr stmt) {
  // Reset at once: a statement left part-way through its rows would hold its read transaction open.
  sqlite3_reset(stmt.get());
  sqlite3_clear_bindings(stmt.get());
  std::lock_guard lock(statements_mutex_);
  if (idle_statements_.size() < kMaxIdleStatements) idle_statements_.emplace(sql, std::move(stmt));
}

bool Database::FailedToPrepareAgain(Lease& stmt, const std::string& sql, const char* what) {
  if (!stmt.kept()) return false;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &raw, nullptr);
  StatementPtr fresh(raw);
  if (rc == SQLITE_OK) return false;
  logger_->warn("Failed to prepare {}: {} | SQL: {}", what, sqlite3_errmsg(handle_), sql);
  stmt.Discard();
  return true;
}

bool Database::Execute(const std::string& sql, const BinderFunction& binder) {
  Lease stmt(*this, sql, "statement");
  if (stmt.get() == nullptr) return false;
  if (binder) {
    Binder b(stmt.get());
    binder(b);
  }
  bool ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
  if (!ok) {
    const std::string error = sqlite3_errmsg(handle_);  // before preparing again replaces it
    if (!FailedToPrepareAgain(stmt, sql, "statement")) {
      logger_->warn("Failed to execute statement: {} | SQL: {}", error, sql);
    }
  }
  return ok;
}

bool Database::Query(const std::string& sql, const RowFunction& row) {
  Lease stmt(*this, sql, "query");
  if (stmt.get() == nullptr) return false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (row && !row(stmt.get())) return true;
  }
  if (rc != SQLITE_DONE) {
    const std::string error = sqlite3_errmsg(handle_);
    if (!FailedToPrepareAgain(stmt, sql, "query")) logger_->warn("Query step failed: {} | SQL: {}", error, sql);
    return false;
  }
  return true;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = sqlite3_column_text(stmt, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

}  // namespace borvik
