#include "account/experts/expert_holders.h"

namespace dorvane {

void ExpertHolders::setExperts(QList<Expert> experts) {
  experts_ = std::move(experts);
}

void ExpertHolders::addRecent(const QString& expertId) {
  const QString id = expertId.trimmed();
  if (id.isEmpty()) return;
  QStringList next = recent_;
  next.removeAll(id);
  next.prepend(id);
  while (next.size() > kRecentLimit) next.removeLast();
  recent_ = next;
}

void ExpertHolders::setPendingDraftPrompt(std::optional<QString> prompt) {
  pendingPrompt_ = std::move(prompt);
}

void ExpertHolders::setPendingDraftExpert(std::optional<Expert> expert) {
  if (expert == pendingExpert_) return;
  pendingExpert_ = std::move(expert);
  emit pendingDraftExpertChanged();
}

}  // namespace dorvane
