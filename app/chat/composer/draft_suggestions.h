#pragma once

// The suggested questions of the draft home page: fetched once per run while a suggestion view is shown and
// shared by every later one; "换一换" fetches a new set.
#include <functional>
#include <optional>

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

// The application-wide cache: none until a fetch succeeds while a view is shown; never cleared.
class DraftSuggestionCache {
 public:
  const std::optional<QStringList>& value() const { return value_; }
  void store(QStringList questions) { value_ = std::move(questions); }

 private:
  std::optional<QStringList> value_;
};

class DraftSuggestions : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList questions READ questions NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

 public:
  // Fails when the request fails.
  using Fetch = std::function<QCoro::Task<QStringList>()>;

  DraftSuggestions(DraftSuggestionCache& cache, Fetch fetch, QObject* parent = nullptr);

  const QStringList& questions() const { return shown_; }
  bool loading() const { return loading_; }
  bool refreshing() const { return refreshing_; }

  // The first load when the cache is none; a view over a filled cache fetches nothing.
  void start();
  Q_INVOKABLE void refresh();
  // The marker colour index of a chip (four colours, by position).
  Q_INVOKABLE int markerIndex(int position) const { return position % 4; }

 signals:
  void changed();

 private:
  QCoro::Task<void> load(bool isRefresh);

  DraftSuggestionCache& cache_;
  Fetch fetch_;
  QStringList shown_;
  bool loading_ = false;
  bool refreshing_ = false;
};

}  // namespace dorvane
