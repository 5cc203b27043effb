#pragma once

// The cases' store. Every change answers with the freshly loaded list, newest change first; a failing operation
// fails with CasesStoreError. The in-memory form here starts with no cases (the cases database replaces it).
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "cases/case_info.h"

namespace dorvane {

class Clock;

class CasesRepository {
 public:
  explicit CasesRepository(Clock& clock);

  QCoro::Task<QList<CaseInfo>> loadAll();
  // Writes the case, replacing the one with its id.
  QCoro::Task<QList<CaseInfo>> upsert(CaseInfo info);
  // Deletes the case with the id (nothing when there is none).
  QCoro::Task<QList<CaseInfo>> deleteCase(QString caseId);
  // Adds the session id at the end of the case's sessions and makes now its time of change; nothing when the
  // case is unknown or already holds the id (exact comparison).
  QCoro::Task<QList<CaseInfo>> appendSessionId(QString caseId, QString sessionId);
  // Removes the first occurrence of the session id and makes now the case's time of change; nothing when the
  // case is unknown or does not hold the id.
  QCoro::Task<QList<CaseInfo>> removeSessionId(QString caseId, QString sessionId);
  QCoro::Task<void> close();

 private:
  QList<CaseInfo> sorted() const;

  Clock& clock_;
  QList<CaseInfo> cases_;
};

}  // namespace dorvane
