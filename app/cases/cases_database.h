#pragma once

// The cases' own SQLite database, "vellomir_cases.db" in the application's base directory, with one table:
//
//   case_entries (id TEXT NOT NULL, name TEXT NOT NULL, workspace_dir TEXT NOT NULL, tags TEXT NOT NULL DEFAULT '[]',
//                 created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, session_ids TEXT NOT NULL DEFAULT '[]',
//                 PRIMARY KEY (id))
//
// Nothing touches the disk until the first statement: it creates the base directory when missing (readable by its
// owner only), opens the file (a new one readable by its owner only, an existing one and its journals narrowed to
// their owner) and applies the schema. Every statement runs on the database's own
// thread, with bound values only; a failure fails the statement with SQLite's message (CasesStoreError). A file
// that is not a database fails its statements and is left as it is. The system's libsqlite3 is linked directly.
#include <memory>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class CasesDatabaseWorker;

// One row of case_entries: the two lists as JSON array texts, the times as milliseconds since the epoch.
struct CaseEntry {
  QString id;
  QString name;
  QString workspaceDir;
  QString tags;
  qint64 createdAt = 0;
  qint64 updatedAt = 0;
  QString sessionIds;

  bool operator==(const CaseEntry&) const = default;
};

class CasesDatabase {
 public:
  static constexpr char kFileName[] = "vellomir_cases.db";

  explicit CasesDatabase(QString baseDir);
  // Lets queued statements finish, closes the connection and joins the thread.
  ~CasesDatabase();

  QString filePath() const;

  // Every row, in no particular order. A NULL or a time that is not an integer fails the statement.
  QCoro::Task<QList<CaseEntry>> selectAll();
  // Inserts each row or overwrites every column of the row with its id, in order, in one transaction: all or
  // none are written.
  QCoro::Task<void> upsert(QList<CaseEntry> rows);
  // Deletes the row with the id (none when there is none).
  QCoro::Task<void> deleteById(QString id);
  // Closes the connection; a later statement opens it again.
  QCoro::Task<void> close();

 private:
  struct Connection;

  QString baseDir_;
  std::shared_ptr<Connection> connection_;  // used on the worker's thread only
  std::unique_ptr<CasesDatabaseWorker> worker_;
};

}  // namespace dorvane
