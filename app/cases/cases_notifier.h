#pragma once

// Changes to the cases: each goes through the repository, and the list the repository answers with is published
// in the case holders, so every reader sees what the store holds. A failing operation leaves the published list
// as it was and fails with the repository's error (CasesStoreError); callers report it.
//
//   startDetached(cases.appendSession(caseId, promotedSessionId));   // the chat screen does not wait
//   const CaseInfo created = co_await cases.create(draft.name, draft.tags, draft.folder);
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "cases/case_info.h"

namespace dorvane {

class CaseHolders;
class CasesRepository;
class Clock;

class CasesNotifier {
 public:
  CasesNotifier(CasesRepository& repository, CaseHolders& holders, Clock& clock)
      : repository_(repository), holders_(holders), clock_(clock) {}

  // The first load. A failure leaves the holders' list failed (read as no cases, naming the database file) and is
  // passed on.
  QCoro::Task<QList<CaseInfo>> build();
  // A new case with the id "case_" and the current time in microseconds since the epoch, created and changed
  // at that time, without conversations; the name, tags and folder as given. Refused (CasesStoreError with
  // caseCreationRefusal's text) while the list failed to load.
  QCoro::Task<CaseInfo> create(QString name, QStringList tags, QString workspaceDir);
  // Stores the case with now as its time of change.
  QCoro::Task<void> save(CaseInfo info);
  QCoro::Task<void> deleteCase(QString caseId);
  // Appends the session id to the case when it is absent (the case's time of change becomes now). An unknown
  // case or a blank id changes nothing.
  QCoro::Task<void> appendSession(QString caseId, QString sessionId);
  // Removes the session id from the case when it holds it (the case's time of change becomes now).
  QCoro::Task<void> removeSession(QString caseId, QString sessionId);

 private:
  CasesRepository& repository_;
  CaseHolders& holders_;
  Clock& clock_;
};

}  // namespace dorvane
