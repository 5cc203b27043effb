#include "cases/cases_repository.h"

#include <algorithm>

namespace dorvane {

QCoro::Task<QList<CaseInfo>> CasesRepository::loadAll() {
  QList<CaseInfo> copy = cases_;  // QCoro 0.8 moves from a member named in co_return
  co_return copy;
}

QCoro::Task<void> CasesRepository::save(CaseInfo info) {
  const auto it = std::find_if(cases_.begin(), cases_.end(), [&](const CaseInfo& c) { return c.id == info.id; });
  if (it == cases_.end()) {
    cases_.append(std::move(info));
  } else {
    *it = std::move(info);
  }
  co_return;
}

QCoro::Task<void> CasesRepository::close() { co_return; }

}  // namespace dorvane
