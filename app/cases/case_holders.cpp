#include "cases/case_holders.h"

namespace dorvane {

void CaseHolders::setSelectedCaseId(std::optional<QString> id) {
  if (id == selectedCaseId_) return;
  const std::optional<QString> previous = std::exchange(selectedCaseId_, std::move(id));
  emit selectedCaseIdChanged(previous, selectedCaseId_);
}

void CaseHolders::setCases(QList<CaseInfo> cases) {
  if (cases == cases_) return;
  cases_ = std::move(cases);
  emit casesChanged();
}

std::optional<CaseInfo> CaseHolders::caseById(const QString& id) const {
  for (const CaseInfo& info : cases_) {
    if (info.id == id) return info;
  }
  return std::nullopt;
}

void CaseHolders::setExpandedCaseIds(QSet<QString> ids) {
  if (ids == expanded_) return;
  expanded_ = std::move(ids);
  emit expandedCaseIdsChanged();
}

}  // namespace dorvane
