#pragma once

// What the expert store and the chat share about experts, one instance for the application:
// - the expert list as the backend gives it, loading, loaded or failed, keeping the last list while a refresh
//   runs or after it fails;
// - the ids of the experts used most recently, newest first (at most 20), kept in the preferences under
//   "expert_recent_summoned_v1" and read from the open preferences when the holders are made, so no addition
//   made afterwards is lost to a late load;
// - the hand-over of a prompt and an expert from the expert store to a fresh chat draft, which the draft's chat
//   screen consumes and clears.
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "account/experts/expert.h"
#include "common/async_value.h"

namespace dorvane {

class Preferences;

class ExpertHolders : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRecentLimit = 20;
  static constexpr char kRecentKey[] = "expert_recent_summoned_v1";

  struct Options {
    // The backend's expert list (ExpertApi::fetchExpertList); none: refresh() ends with an empty list.
    std::function<QCoro::Task<QList<Expert>>()> fetchExperts = nullptr;
    // The open preferences the recent list is read from and stored in; none: kept in memory only.
    Preferences* preferences = nullptr;
  };

  // Without a fetch and without preferences (screens and tests that set the list themselves).
  explicit ExpertHolders(QObject* parent = nullptr);
  explicit ExpertHolders(Options options, QObject* parent = nullptr);
  ~ExpertHolders() override;

  // ---- the expert list -------------------------------------------------------------------------------------
  // Loading until the first fetch ends.
  const AsyncValue<QList<Expert>>& expertList() const { return list_; }
  // The last list loaded; empty while none is (the chat's menu treats loading and failure as empty).
  QList<Expert> experts() const { return list_.valueOr({}); }
  // Fetches the list anew; the last list and error stay visible, marked as loading, until it ends. An earlier
  // fetch that ends later is dropped.
  void refresh();
  // The list as loaded (tests, and callers that fetched it themselves).
  void setExperts(QList<Expert> experts);

  // ---- the recently used experts ---------------------------------------------------------------------------
  const QStringList& recentIds() const { return recent_; }
  // Moves the trimmed id to the front (at most 20 kept) at once, then stores the list; completes when it is
  // stored or storing failed (which is ignored). A blank id changes and stores nothing.
  QCoro::Task<void> addRecent(QString expertId);

  // ---- the hand-over to a fresh chat draft ------------------------------------------------------------------
  const std::optional<QString>& pendingDraftPrompt() const { return pendingPrompt_; }
  void setPendingDraftPrompt(std::optional<QString> prompt);
  const std::optional<Expert>& pendingDraftExpert() const { return pendingExpert_; }
  void setPendingDraftExpert(std::optional<Expert> expert);

 signals:
  void expertListChanged();
  void recentIdsChanged();
  void pendingDraftPromptChanged();
  void pendingDraftExpertChanged();

 private:
  void loadRecent();
  void setList(AsyncValue<QList<Expert>> list);
  static QCoro::Task<void> fetch(ExpertHolders* self, int generation);

  Options options_;
  AsyncValue<QList<Expert>> list_;
  int generation_ = 0;
  QStringList recent_;
  std::optional<QString> pendingPrompt_;
  std::optional<Expert> pendingExpert_;
};

}  // namespace dorvane
