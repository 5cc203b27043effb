#pragma once

// The application-wide expert holders: the expert list (empty while loading or failed), the recently summoned
// ids, and the hand-off of a prompt and an expert from the expert store to the home draft.
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "account/experts/expert.h"

namespace dorvane {

class ExpertHolders : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRecentLimit = 20;
  using QObject::QObject;

  const QList<Expert>& experts() const { return experts_; }  // empty while loading or failed
  void setExperts(QList<Expert> experts);
  const QStringList& recentIds() const { return recent_; }
  // Moves the trimmed id to the front (at most 20); blank ids do nothing.
  void addRecent(const QString& expertId);

  const std::optional<QString>& pendingDraftPrompt() const { return pendingPrompt_; }
  void setPendingDraftPrompt(std::optional<QString> prompt);
  const std::optional<Expert>& pendingDraftExpert() const { return pendingExpert_; }
  void setPendingDraftExpert(std::optional<Expert> expert);

 signals:
  void pendingDraftExpertChanged();

 private:
  QList<Expert> experts_;
  QStringList recent_;
  std::optional<QString> pendingPrompt_;
  std::optional<Expert> pendingExpert_;
};

}  // namespace dorvane
