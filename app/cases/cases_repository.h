#pragma once

// The only door to the cases database. Every change answers with the freshly loaded list, newest change first;
// a failing statement fails the operation with CasesStoreError and nothing is retried. The operations run one
// after another on one queue, so two changes of one case never overlap (two sessions appended together both
// stay). Before its first access in a process the repository copies the cases an older version kept in the
// preferences ("vellomir_cases_v1") into the database, once per installation; a failure of that copy is
// reported and passed over.
#include <exception>
#include <functional>
#include <memory>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/serial_task_queue.h"
#include "cases/case_info.h"
#include "cases/cases_database.h"

namespace dorvane {

class Clock;
class Preferences;

class CasesRepository {
 public:
  // Reports a system exception: level, message, exception type, cause.
  using ReportException = std::function<void(QString, QString, QString, std::exception_ptr)>;

  struct Options {
    QString baseDir;  // where the database file lives
    Preferences& preferences;
    Clock& clock;
    ReportException reportException = nullptr;
  };

  explicit CasesRepository(Options options);
  ~CasesRepository();

  // The database file.
  QString filePath() const { return database_.filePath(); }

  QCoro::Task<QList<CaseInfo>> loadAll();
  // Writes the case, overwriting the one with its id; a list (tags, sessions) whose stored text reads as the
  // case's list keeps that text.
  QCoro::Task<QList<CaseInfo>> upsert(CaseInfo info);
  // Deletes the case with the id (nothing when there is none).
  QCoro::Task<QList<CaseInfo>> deleteCase(QString caseId);
  // Adds the session id at the end of the case's sessions and makes now its time of change; nothing is written
  // when the case is unknown or already holds the id (exact comparison).
  QCoro::Task<QList<CaseInfo>> appendSessionId(QString caseId, QString sessionId);
  // Removes the first occurrence of the session id and makes now the case's time of change; nothing is written
  // when the case is unknown or does not hold the id.
  QCoro::Task<QList<CaseInfo>> removeSessionId(QString caseId, QString sessionId);
  // Closes the database connection (at exit, after everything else).
  QCoro::Task<void> close();

 private:
  QCoro::Task<QList<CaseInfo>> loadNow();
  QCoro::Task<QList<CaseInfo>> upsertNow(CaseInfo info);
  QCoro::Task<QList<CaseInfo>> deleteNow(QString caseId);
  QCoro::Task<QList<CaseInfo>> changeSessionsNow(QString caseId, QString sessionId, bool append);
  QCoro::Task<void> ensureMigrated();
  QCoro::Task<void> migrate();
  QCoro::Task<QList<CaseInfo>> queued(std::function<QCoro::Task<QList<CaseInfo>>()> operation);

  Options options_;
  CasesDatabase database_;
  SerialTaskQueue queue_;
  bool migrationChecked_ = false;
};

}  // namespace dorvane
