/*
 * Stores the expert list, recent ids and pending draft values, and signals a change only when the
 * new value differs from the old.
 */
#include "experts/expert_holders.h"

namespace dorvane {

void ExpertHolders::setExperts(QList<Expert> experts) {
  if (experts == experts_) return;
  experts_ = std::move(experts);
  emit expertsChanged();
}

void ExpertHolders::addRecent(const QString& expertId) {
  const QString id = expertId.trimmed();
  if (id.isEmpty()) return;
  QStringList next = recent_;
  // Removing before prepending keeps the id unique and moves it to the front: b, a plus a gives a,
  // b.
  next.removeAll(id);
  next.prepend(id);
  while (next.size() > kRecentLimit) next.removeLast();
  if (next == recent_) return;
  recent_ = next;
  emit recentIdsChanged();
}

void ExpertHolders::setPendingDraftPrompt(std::optional<QString> prompt) {
  if (prompt == pendingPrompt_) return;
  pendingPrompt_ = std::move(prompt);
  emit pendingDraftPromptChanged();
}

void ExpertHolders::setPendingDraftExpert(std::optional<Expert> expert) {
  // An empty optional clears the pending expert; clearing again emits nothing.
  if (expert == pendingExpert_) return;
  pendingExpert_ = std::move(expert);
  emit pendingDraftExpertChanged();
}

}  // namespace dorvane
