#include "cases/cases_notifier.h"

#include <algorithm>

#include "cases/case_holders.h"
#include "cases/cases_repository.h"
#include "common/clock.h"

namespace dorvane {

QCoro::Task<void> CasesNotifier::appendSession(QString caseId, QString sessionId) {
  const QString id = sessionId.trimmed();
  if (id.isEmpty()) co_return;
  auto loading = repository_.loadAll();
  const QList<CaseInfo> stored = co_await loading;
  const auto it = std::find_if(stored.begin(), stored.end(), [&](const CaseInfo& c) { return c.id == caseId; });
  if (it == stored.end() || it->sessionIds.contains(id)) co_return;
  CaseInfo changed = *it;
  changed.sessionIds.append(id);
  changed.updatedAt = clock_.now();
  auto saving = repository_.save(std::move(changed));
  co_await saving;
  auto reloading = repository_.loadAll();
  QList<CaseInfo> reloaded = co_await reloading;
  holders_.setCases(std::move(reloaded));
}

}  // namespace dorvane
