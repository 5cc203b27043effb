/*
 * Shows the cached questions or fetches them, announcing the state before and after the wait. A
 * failed first load leaves the cache empty, so a later view tries again.
 */
#include "chat/composer/draft_suggestions.h"

#include <QPointer>

#include "common/uncaught_errors.h"

namespace dorvane {

DraftSuggestions::DraftSuggestions(DraftSuggestionCache& cache, Fetch fetch, QObject* parent)
    : QObject(parent), cache_(cache), fetch_(std::move(fetch)) {
  if (cache_.value()) {
    shown_ = *cache_.value();
  } else {
    loading_ = true;
  }
}

void DraftSuggestions::start() {
  if (!cache_.value()) startDetached(load(false));
}

void DraftSuggestions::refresh() {
  if (refreshing_) return;
  startDetached(load(true));
}

QCoro::Task<void> DraftSuggestions::load(bool isRefresh) {
  // Becomes null if the object is destroyed during the fetch; no member may be touched after the
  // await until it is checked.
  QPointer<DraftSuggestions> self(this);
  if (isRefresh) {
    if (refreshing_) co_return;
    refreshing_ = true;
  } else {
    loading_ = true;
  }
  emit changed();
  std::optional<QStringList> fetched;
  try {
    auto call = fetch_();
    fetched = co_await call;
  } catch (...) {
  }
  if (!self) co_return;
  if (fetched) {
    cache_.store(*fetched);
    // A failed refresh skips this and keeps the old questions.
    shown_ = *fetched;
  } else if (!isRefresh) {
    shown_.clear();
  }
  loading_ = false;
  refreshing_ = false;
  emit changed();
}

}  // namespace dorvane
