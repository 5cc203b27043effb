/*
 * Holds the selection, the case list and the expanded groups, and sends a signal after each real
 * change. The selected case is looked up by id at each call, not stored, so it follows a new list
 * by itself. A loaded list wins over a later failure, while a failure gives way to the next loaded
 * list.
 */
#include "cases/case_holders.h"

namespace dorvane {

void CaseHolders::setSelectedCaseId(std::optional<QString> id) {
  if (id == selectedCaseId_) return;
  const std::optional<QString> previous = std::exchange(selectedCaseId_, std::move(id));
  emit selectedCaseIdChanged(previous, selectedCaseId_);
}

std::optional<CaseInfo> CaseHolders::selectedCase() const {
  return selectedCaseId_ ? caseById(*selectedCaseId_) : std::nullopt;
}

void CaseHolders::setCases(QList<CaseInfo> cases) {
  // The state is tested too, because the first loaded list may be empty and equal to the initial
  // one, yet has to be announced.
  if (loadState_ == CasesLoadState::Loaded && cases == cases_) return;
  loadState_ = CasesLoadState::Loaded;
  loadError_.clear();
  loadFailedFile_.clear();
  cases_ = std::move(cases);
  emit casesChanged();
}

void CaseHolders::setLoadFailed(QString message, QString filePath) {
  if (loadState_ == CasesLoadState::Loaded) return;
  if (loadState_ == CasesLoadState::Failed && message == loadError_ && filePath == loadFailedFile_) return;
  loadState_ = CasesLoadState::Failed;
  loadError_ = std::move(message);
  loadFailedFile_ = std::move(filePath);
  emit casesChanged();
}

std::optional<CaseInfo> CaseHolders::caseById(const QString& id) const {
  for (const CaseInfo& info : cases_) {
    if (info.id == id) return info;
  }
  return std::nullopt;
}

std::optional<CaseInfo> CaseHolders::caseHoldingSession(const QString& sessionId) const {
  for (const CaseInfo& info : cases_) {
    if (info.sessionIds.contains(sessionId)) return info;
  }
  return std::nullopt;
}

QSet<QString> CaseHolders::caseSessionIds() const {
  QSet<QString> ids;
  for (const CaseInfo& info : cases_) {
    for (const QString& id : info.sessionIds) {
      // Only the test trims; the id goes in as stored.
      if (!id.trimmed().isEmpty()) ids.insert(id);
    }
  }
  return ids;
}

void CaseHolders::setExpandedCaseIds(QSet<QString> ids) {
  if (ids == expanded_) return;
  expanded_ = std::move(ids);
  emit expandedCaseIdsChanged();
}

}  // namespace dorvane
