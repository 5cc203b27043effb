#include "cases/cases_repository.h"

#include <algorithm>

#include "common/clock.h"

namespace dorvane {

CasesRepository::CasesRepository(Clock& clock) : clock_(clock) {}

QList<CaseInfo> CasesRepository::sorted() const {
  QList<CaseInfo> out = cases_;
  std::stable_sort(out.begin(), out.end(),
                   [](const CaseInfo& a, const CaseInfo& b) { return a.updatedAt > b.updatedAt; });
  return out;
}

QCoro::Task<QList<CaseInfo>> CasesRepository::loadAll() { co_return sorted(); }

QCoro::Task<QList<CaseInfo>> CasesRepository::upsert(CaseInfo info) {
  const auto it = std::find_if(cases_.begin(), cases_.end(), [&](const CaseInfo& c) { return c.id == info.id; });
  if (it == cases_.end()) {
    cases_.append(std::move(info));
  } else {
    *it = std::move(info);
  }
  co_return sorted();
}

QCoro::Task<QList<CaseInfo>> CasesRepository::deleteCase(QString caseId) {
  cases_.removeIf([&](const CaseInfo& c) { return c.id == caseId; });
  co_return sorted();
}

QCoro::Task<QList<CaseInfo>> CasesRepository::appendSessionId(QString caseId, QString sessionId) {
  for (CaseInfo& info : cases_) {
    if (info.id != caseId) continue;
    if (info.sessionIds.contains(sessionId)) break;
    info.sessionIds.append(sessionId);
    info.updatedAt = clock_.now();
    break;
  }
  co_return sorted();
}

QCoro::Task<QList<CaseInfo>> CasesRepository::removeSessionId(QString caseId, QString sessionId) {
  for (CaseInfo& info : cases_) {
    if (info.id != caseId) continue;
    if (info.sessionIds.removeOne(sessionId)) info.updatedAt = clock_.now();
    break;
  }
  co_return sorted();
}

QCoro::Task<void> CasesRepository::close() { co_return; }

}  // namespace dorvane
