#pragma once

// A paged list of the results of a search task that runs on the backend, as the case-search and the
// legal-provision panels show it: the first page is asked for until the task has finished (a one-shot repetition
// after a fixed delay, at most one pending), later pages are asked for as the list is scrolled near its end, and
// the backend's filter categories narrow the search (a toggled value starts over at page 1 with the new
// conditions). A generation number makes every reply of an earlier start, filter state or retry void: such a
// reply changes nothing and starts no repetition. The panels differ only in their Rules and in how one page is
// fetched (fetchPage).
//
// QML reads the state through the properties below; `view` says which of the panel's states is on screen and
// `footer` what stands after the last row.
#include <chrono>
#include <memory>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <qqmlintegration.h>

#include <qcoro/qcorotask.h>

#include "cards/detail/paged_items_model.h"
#include "cards/detail/result_card_detail_records.h"
#include "cards/detail/task_page_poller.h"

namespace dorvane {

class CardServices;

// One page as a panel's fetchPage hands it over.
struct TaskSearchPage {
  enum class Progress {
    kRunning,    // the task is pending or running: ask again after the poll delay
    kSucceeded,  // the page's results are taken over
    kEnded,      // failed, canceled or an unknown status: the load ends as a failure
  };
  Progress progress = Progress::kEnded;
  QVariantList items;   // the QML form of each result
  QVariantList filter;  // the categories as the filter section takes them: [{name, options: [{label, count, key}]}]
  qint64 total = 0;
  bool isEnd = false;  // read only by the end-flag rule
};

// How a page's task status continues the load.
TaskSearchPage::Progress taskSearchProgress(LargeModelTaskStatus status);

class PagedTaskSearch : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ANONYMOUS
  Q_PROPERTY(dorvane::CardServices* services READ services WRITE setServices NOTIFY servicesChanged)
  Q_PROPERTY(dorvane::PagedItemsModel* items READ items CONSTANT)
  Q_PROPERTY(QVariantList filterCategories READ filterCategories NOTIFY filterChanged)
  Q_PROPERTY(QStringList selectedKeys READ selectedKeys NOTIFY selectionChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
  Q_PROPERTY(double total READ totalAsDouble NOTIFY stateChanged)
  Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
  Q_PROPERTY(QString view READ view NOTIFY stateChanged)
  Q_PROPERTY(QString listArea READ listArea NOTIFY stateChanged)
  Q_PROPERTY(QString footer READ footer NOTIFY stateChanged)
  Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)

 public:
  static constexpr int kPageSize = 10;
  // How close to the end of the list (logical pixels) a scroll asks for the next page.
  static constexpr double kLoadMoreDistance = 120;

  enum class EndRule {
    kEndFlag,    // more pages until a page reports the end, or the items reach a total of at least 1
    kPageCount,  // the task has ceiling(total / 10) pages
  };
  struct Rules {
    std::chrono::milliseconds pollDelay;
    EndRule endRule;
    QString failureLog;  // the log line of a failed request (and the tracked exception's context)
  };

  PagedTaskSearch(Rules rules, QObject* parent = nullptr);
  ~PagedTaskSearch() override;

  CardServices* services() const { return services_; }
  void setServices(CardServices* services);
  PagedItemsModel* items() { return &items_; }
  const QVariantList& filterCategories() const { return filter_; }
  const QStringList& selectedKeys() const { return selected_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool failed() const { return failed_; }
  qint64 total() const { return total_; }
  double totalAsDouble() const { return static_cast<double>(total_); }
  int currentPage() const { return page_; }
  bool hasMore() const { return hasMore_; }
  int generation() const { return poller_.generation(); }
  bool isPolling() const;
  // "共 N 条" when the total is above 0, else empty.
  QString totalText() const;
  // "missing" (no task identifier), "failed", "firstLoading" (first page, nothing on screen) or "results".
  QString view() const;
  // Below the header and filters in the "results" view: "loading" (a new first page), "list" or "empty".
  QString listArea() const;
  // After the last row: "spinner" (loading more), "gap" (more to come, or no rows) or "done".
  QString footer() const;
  // "已加载全部 N 条数据".
  QString footerText() const;

  // A scroll of the list: `offset` from its top, `maxExtent` the largest offset it can have.
  Q_INVOKABLE void scrolled(double offset, double maxExtent);
  // A tapped filter value (category "__" value); ignored while the first page loads.
  Q_INVOKABLE void toggleFilter(const QString& key);
  // The failure view's button: page 1 again with the same selection.
  Q_INVOKABLE void retry();
  // The panel went away: no repetition and no reply changes anything any more.
  Q_INVOKABLE void close();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void servicesChanged();
  void filterChanged();
  void selectionChanged();
  void stateChanged();

 protected:
  // The panel's task identifier changed (the panels compare the text themselves): starts afresh.
  void setTaskIdentifier(const QString& id);
  const QString& taskIdentifier() const { return taskId_; }
  bool hasTaskIdentifier() const { return !taskId_.trimmed().isEmpty(); }

  // Fetches one page of the task for the selection keys in the order they were chosen; fails by throwing. The
  // returned task must not touch the panel after its first suspension.
  virtual QCoro::Task<TaskSearchPage> fetchPage(QStringList selection, int page) = 0;

 private:
  void startFresh();
  void loadPage(int page, bool replace);
  QCoro::Task<void> loadPageTask(int page, bool replace);
  void endLoad(int page);
  bool morePagesExpected() const;
  qint64 pageCount() const;
  bool ready() const { return completed_ && services_ != nullptr && !closed_; }

  Rules rules_;
  CardServices* services_ = nullptr;
  QString taskId_;
  bool completed_ = false;
  bool started_ = false;
  bool closed_ = false;
  PagedItemsModel items_;
  QVariantList filter_;
  QStringList selected_;
  bool loading_ = false;
  bool loadingMore_ = false;
  bool failed_ = false;
  bool hasMore_ = true;
  int page_ = 1;
  qint64 total_ = 0;
  // The generation of the search and its one pending repetition of a page request.
  TaskPagePoller poller_;
};

}  // namespace dorvane
