#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// As SQLite declares them; its header stays with the files that read rows.
struct sqlite3;
struct sqlite3_stmt;

namespace borvik {

// The engine's one connection to its SQLite file, shared by the stores that keep tables in it. It knows nothing of
// the tables: each store creates and migrates its own, some through the raw handle. The connection is opened in
// serialized mode, so it may be used from several threads at once. Statements stay prepared between calls (every
// turn runs the same few); a call has its statement to itself while it runs.
class Database {
 public:
  // Binds the parameters of the statement of one `Execute` call; parameters are numbered from 1.
  class Binder {
   public:
    explicit Binder(sqlite3_stmt* stmt) : stmt_(stmt) {}

    // Text is copied by SQLite (transient binding); the whole string is bound, embedded NULs included.
    void BindText(int index, std::string_view text);
    void BindInt64(int index, int64_t value);
    void BindNull(int index);

    sqlite3_stmt* statement() const { return stmt_; }

   private:
    sqlite3_stmt* stmt_;
  };

  using BinderFunction = std::function<void(Binder&)>;
  // Reads the current row through the statement's column calls; returning false stops the query.
  using RowFunction = std::function<bool(sqlite3_stmt*)>;

  // Opens (creating when missing) the file. It holds the user's data: a new file is created 0600, and an existing
  // one, with the journal files beside it, loses the permissions of group and others. Throws
  // std::invalid_argument for an empty path and std::runtime_error when SQLite cannot open the file.
  Database(const std::filesystem::path& path, std::shared_ptr<spdlog::logger> logger);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement that returns no rows. True only when it ran to completion; a statement that yields a row
  // counts as a failure.
  bool Execute(const std::string& sql, const BinderFunction& binder = nullptr);

  // Runs one statement and hands every row to `row` until it returns false. True unless preparing or stepping
  // failed; rows delivered before a failure stay delivered.
  bool Query(const std::string& sql, const RowFunction& row = nullptr);

  sqlite3* handle() const { return handle_; }
  const std::string& path() const { return path_; }

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const;
  };
  using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  class Lease;

  // A kept statement for `sql` (setting `*kept`) or a newly prepared one; null (logged with `what`) when it cannot
  // be prepared.
  StatementPtr TakeStatement(const std::string& sql, const char* what, bool* kept);
  // Resets the statement and keeps it for the next call with `sql`, unless enough are kept already.
  void ReturnStatement(const std::string& sql, StatementPtr stmt);
  // SQLite prepares a kept statement again when the schema changed since; when that fails (a table was dropped),
  // logs the failure as preparing the statement afresh would have and gives true.
  bool FailedToPrepareAgain(Lease& stmt, const std::string& sql, const char* what);

  sqlite3* handle_ = nullptr;
  std::string path_;
  std::shared_ptr<spdlog::logger> logger_;
  std::mutex statements_mutex_;
  std::unordered_multimap<std::string, StatementPtr> idle_statements_;
};

// A text column of the current row; NULL reads as empty.
std::string ColumnText(sqlite3_stmt* stmt, int column);

}  // namespace borvik
