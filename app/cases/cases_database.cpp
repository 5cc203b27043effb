/*
 * Keeps case rows in one SQLite table. Each public call packs its work into a job that shares
 * ownership of the connection and hands it to the worker, so the connection is used on one thread
 * and needs no lock. The first job that needs the connection opens it, in a fixed order: folder,
 * file, access modes, SQLite handle, schema. A close only drops the handle, and the next statement
 * goes through the same steps again. SQLite errors leave a job as CasesStoreError.
 */
#include "cases/cases_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include "cases/cases_database_worker.h"
#include "cases/cases_store_error.h"
#include "common/private_files.h"

namespace dorvane {
namespace {

constexpr char kCaseEntriesSchema[] =
    "CREATE TABLE IF NOT EXISTS case_entries ("
    "id TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "workspace_dir TEXT NOT NULL, "
    "tags TEXT NOT NULL DEFAULT '[]', "
    "created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, "
    "session_ids TEXT NOT NULL DEFAULT '[]', "
    "PRIMARY KEY (id))";
constexpr int kCaseEntriesSchemaVersion = 1;

// sqlite3_errmsg describes the latest call on the connection, so this has to come before any other
// call on it.
[[noreturn]] void failCasesStatement(sqlite3* db, const char* what) {
  throw CasesStoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement, finalised when it goes.
class CasesStatement {
 public:
  // When this throws, the destructor does not run; nothing leaks, because SQLite leaves the
  // statement null if preparing fails.
  CasesStatement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) failCasesStatement(db, "prepare");
  }
  ~CasesStatement() { sqlite3_finalize(statement_); }
  CasesStatement(const CasesStatement&) = delete;
  CasesStatement& operator=(const CasesStatement&) = delete;

  void bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns.
    if (sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      failCasesStatement(db_, "bind");
    }
  }
  void bind(int index, qint64 number) {
    if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK) failCasesStatement(db_, "bind");
  }
  // True while a row is ready.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    failCasesStatement(db_, "step");
  }
  void run() {
    while (step()) {
    }
  }
  // SQLite refuses to bind to a statement that was stepped and not reset. Resetting alone would
  // keep the old values, so they are cleared too.
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  QString text(int column) const {
    // The type is checked before reading, because sqlite3_column_text would turn a number into
    // text and a NULL into a null pointer.
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) throwWrongType(column, "text");
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The length is asked for after the text, so it counts the UTF-8 bytes just returned; passing
    // it keeps text with embedded zero characters whole.
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
  }
  qint64 integer(int column) const {
    // Without this check SQLite would convert quietly: the text 'soon' would read as 0 and 2.5 as
    // 2.
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) throwWrongType(column, "an integer");
    return sqlite3_column_int64(statement_, column);
  }

 private:
  [[noreturn]] void throwWrongType(int column, const char* expected) const {
    throw CasesStoreError(std::string("case_entries.") + sqlite3_column_name(statement_, column) + " is not " +
                          expected);
  }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

void execCasesSql(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) failCasesStatement(db, sql);
}

}  // namespace

// The open connection; touched only on the worker's thread.
struct CasesDatabase::Connection {
  QString baseDir;
  QString path;
  sqlite3* db = nullptr;

  ~Connection() { closeNow(); }

  // Can be called repeatedly; the null handle is what makes the next open() start afresh.
  void closeNow() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  sqlite3* open() {
    if (db) return db;
    // The base folder is the engine's too, and like the engine's files the cases are the user's own: an older
    // base folder, file or journal left readable by others is narrowed (never through a link).
    try {
      makeOwnerOnlyFolders(baseDir, baseDir);
    } catch (const std::exception& error) {
      throw CasesStoreError(error.what());
    }
    createPrivateFile();
    // SQLite gives a new journal the database's mode; one left from an earlier run keeps its own.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      narrowOwnerOnlyFile(baseDir, path + QLatin1String(suffix));
    }
    sqlite3* opened = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // NOMUTEX leaves out SQLite's own locking of the connection, which rests on the rule that one
    // thread uses it.
    const int result =
        sqlite3_open_v2(file.constData(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
    if (result != SQLITE_OK) {
      // A failed open usually still returns a handle that must be closed. The message is copied
      // first because it belongs to that handle; without a handle only the result code can explain
      // the failure.
      const std::string message = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
      sqlite3_close_v2(opened);
      throw CasesStoreError("open " + path.toStdString() + ": " + message);
    }
    try {
      // The handle is stored only after this succeeds, so a failure leaves db null and the next
      // statement tries the whole opening again.
      applySchema(opened);
    } catch (...) {
      sqlite3_close_v2(opened);
      throw;
    }
    db = opened;
    return db;
  }

  // SQLite would create the file readable by everyone the umask allows; the cases are the user's own.
  void createPrivateFile() const {
    const QByteArray file = QFile::encodeName(path);
    // O_EXCL creates the file or fails with EEXIST, also for a symbolic link, so existing content
    // is never truncated. SQLite takes the empty file as a new database.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return;
    }
    if (errno != EEXIST) throw CasesStoreError("create " + path.toStdString() + ": " + std::strerror(errno));
  }

  static void applySchema(sqlite3* db) {
    int version = 0;
    {
      // A new file reports version 0. The inner scope finalises the statement, which still stands
      // on its row, before the transaction begins.
      CasesStatement read(db, "PRAGMA user_version");
      if (read.step()) version = static_cast<int>(read.integer(0));
    }
    if (version >= kCaseEntriesSchemaVersion) return;
    // The table and the version number are committed together, so a failure cannot leave the
    // version at 1 without the table.
    execCasesSql(db, "BEGIN IMMEDIATE");
    try {
      execCasesSql(db, kCaseEntriesSchema);
      execCasesSql(db, "PRAGMA user_version = 1");
      execCasesSql(db, "COMMIT");
    } catch (...) {
      // The result is ignored on purpose: a failing ROLLBACK, for example after SQLite has already
      // rolled back by itself, must not replace the first error.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
};

CasesDatabase::CasesDatabase(QString baseDir)
    : baseDir_(std::move(baseDir)),
      connection_(std::make_shared<Connection>()),
      worker_(std::make_unique<CasesDatabaseWorker>()) {
  connection_->baseDir = baseDir_;
  connection_->path = filePath();
}

CasesDatabase::~CasesDatabase() {
  // Jobs run in posting order, so the closing comes after the statements already queued.
  worker_->post([connection = connection_] { connection->closeNow(); });
  worker_.reset();  // the queued statements and the closing finish, then the thread ends
}

QString CasesDatabase::filePath() const { return QDir(baseDir_).filePath(QString::fromLatin1(kFileName)); }

QCoro::Task<QList<CaseEntry>> CasesDatabase::selectAll() {
  std::function<QList<CaseEntry>()> job = [connection = connection_] {
    sqlite3* db = connection->open();
    CasesStatement select(
        db, "SELECT id, name, workspace_dir, tags, created_at, updated_at, session_ids FROM case_entries");
    QList<CaseEntry> rows;
    while (select.step()) {
      // The numbers follow the column list of the SELECT, not the order of columns in the table.
      rows.append(CaseEntry{.id = select.text(0),
                            .name = select.text(1),
                            .workspaceDir = select.text(2),
                            .tags = select.text(3),
                            .createdAt = select.integer(4),
                            .updatedAt = select.integer(5),
                            .sessionIds = select.text(6)});
    }
    return rows;
  };
  auto running = worker_->run(std::move(job));
  co_return co_await running;
}

QCoro::Task<void> CasesDatabase::upsert(QList<CaseEntry> rows) {
  std::function<void()> job = [connection = connection_, rows = std::move(rows)] {
    sqlite3* db = connection->open();
    // Stays outside the try block: if it fails there is no transaction to roll back.
    execCasesSql(db, "BEGIN IMMEDIATE");
    try {
      // One statement serves all rows. If an id occurs twice in the batch, the later row wins.
      // Being declared inside the try block, the statement is finalised before the ROLLBACK.
      CasesStatement insert(db,
                            "INSERT INTO case_entries (id, name, workspace_dir, tags, created_at, updated_at, "
                            "session_ids) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET "
                            "name = excluded.name, workspace_dir = excluded.workspace_dir, tags = excluded.tags, "
                            "created_at = excluded.created_at, updated_at = excluded.updated_at, "
                            "session_ids = excluded.session_ids");
      for (const CaseEntry& row : rows) {
        insert.bind(1, row.id);
        insert.bind(2, row.name);
        insert.bind(3, row.workspaceDir);
        insert.bind(4, row.tags);
        insert.bind(5, row.createdAt);
        insert.bind(6, row.updatedAt);
        insert.bind(7, row.sessionIds);
        insert.run();
        insert.reset();
      }
      execCasesSql(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  };
  auto running = worker_->run(std::move(job));
  co_await running;
}

QCoro::Task<void> CasesDatabase::deleteById(QString id) {
  std::function<void()> job = [connection = connection_, id = std::move(id)] {
    CasesStatement remove(connection->open(), "DELETE FROM case_entries WHERE id = ?1");
    remove.bind(1, id);
    remove.run();
  };
  auto running = worker_->run(std::move(job));
  co_await running;
}

QCoro::Task<void> CasesDatabase::close() {
  // Does not call open(), so closing an unused database creates nothing on disk.
  std::function<void()> job = [connection = connection_] { connection->closeNow(); };
  auto running = worker_->run(std::move(job));
  co_await running;
}

}  // namespace dorvane
