#pragma once

// Changes to the cases: each is stored through the repository, then the reloaded list is published in the
// case holders, so every reader sees what the store holds.
//
//   startDetached(cases.appendSession(caseId, promotedSessionId));   // the chat screen does not wait
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class CaseHolders;
class CasesRepository;
class Clock;

class CasesNotifier {
 public:
  CasesNotifier(CasesRepository& repository, CaseHolders& holders, Clock& clock)
      : repository_(repository), holders_(holders), clock_(clock) {}

  // Appends the session id to the case when it is absent (the case's time of change becomes now), stores
  // the case and publishes the reloaded list. An unknown case or a blank id changes nothing.
  QCoro::Task<void> appendSession(QString caseId, QString sessionId);

 private:
  CasesRepository& repository_;
  CaseHolders& holders_;
  Clock& clock_;
};

}  // namespace dorvane
